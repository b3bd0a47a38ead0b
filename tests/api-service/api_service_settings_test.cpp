// The api-service's personal-settings and statistics methods as a client
// meets them: a token needed, the refusals the client tells apart, the
// daily counts as days ending today.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "api_service_process.h"
#include "grpc-zstd/zstd_codec.h"
#include "ServiceProcess.h"
#include "h2_client.h"
#include "test_protos.h"

namespace {

using Reply = std::pair<std::string, std::unique_ptr<google::protobuf::Message>>;

// One call to the service at port: the status and, for 0, the reply of
// type reply_type.
Reply unary(int port, TestProtos& protos, const std::string& method, const std::string& type, const std::string& text,
            const std::string& reply_type, const std::string& token = "", const std::string& bytes_field = "",
            const std::string& bytes = "") {
  // protos.make builds a request of the named message type from protobuf text format; an empty
  // text leaves every field at its default.
  auto request = protos.make(type, text);
  // Binary bodies such as an avatar picture are set through reflection rather than in the text.
  // This is how a 1 MiB + 1 byte body reaches the request without quoting it as text.
  if (!bytes_field.empty())
    request->GetReflection()->SetString(request.get(), request->GetDescriptor()->FindFieldByName(bytes_field), bytes);
  Headers changes;
  // The token travels as a "token" request header and is only added when non-empty, so passing ""
  // makes a call without one.
  if (!token.empty()) changes.push_back({"token", token});
  H2Reply r = h2_call(port, grpc_headers(port, "/appApi.Engine/" + method, changes), grpc_frame(request->SerializeAsString()));
  const std::string status = r.status("grpc-status");
  // A non-zero gRPC status returns a null reply, so callers must check the status before they
  // dereference the reply.
  if (status != "0") return {status, nullptr};
  std::string plain;
  // Skips the 5-byte gRPC message prefix (flag byte plus 4-byte length) and zstd-decodes the rest.
  // This expects every successful reply to come back compressed, as the wire tests require.
  EXPECT_EQ(grpc_zstd::zstd_decode({r.body.substr(5)}, 1 << 22, plain), grpc_zstd::decode_status::ok);
  auto reply = protos.make(reply_type);
  EXPECT_TRUE(reply->ParseFromString(plain));
  return {status, std::move(reply)};
}

// Reads a string field by name through reflection. This lets tests read replies built from runtime
// descriptors without generated classes.
std::string text_field(const google::protobuf::Message& m, const char* name) {
  return m.GetReflection()->GetString(m, m.GetDescriptor()->FindFieldByName(name));
}

// A single ApiServiceProcess serves every test of the suite. It is created before the first test
// and deleted after the last, so server-side state such as the pupil's password and avatars
// carries over from one test to the next.
class ApiServiceSettingsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service_ = new ApiServiceProcess(); }
  static void TearDownTestSuite() { delete service_; }

  // Binds the common arguments to the suite's service port and protos_, and forwards everything
  // else unchanged.
  Reply call(const std::string& method, const std::string& type, const std::string& text, const std::string& reply_type,
             const std::string& token = "", const std::string& bytes_field = "", const std::string& bytes = "") {
    return unary(service_->port(), protos_, method, type, text, reply_type, token, bytes_field, bytes);
  }

  // Logs in with the pupil01 credentials. It returns "" when the login is refused, so callers can
  // ASSERT on a non-empty token.
  std::string login() {
    auto [status, reply] = call("Login", "appApi.LoginRequest", "key: 'pupil01' password: 'abc123'", "appApi.LoginResponse");
    EXPECT_EQ(status, "0");
    return reply ? text_field(*reply, "token") : "";
  }

  static ApiServiceProcess* service_;
  TestProtos protos_;
};
// Starts as null and is only set in SetUpTestSuite.
ApiServiceProcess* ApiServiceSettingsTest::service_ = nullptr;

TEST_F(ApiServiceSettingsTest, RefusalsTheClientTellsApart) {
  const std::string token = login();
  ASSERT_FALSE(token.empty());
  // One refusal per entry: the request, whether the login token is sent, and the gRPC status the
  // client must see.
  struct Case {
    const char* what;
    const char* method;
    const char* type;
    std::string text;
    bool with_token;
    // The picture is only attached for UploadAvatar, as its "body" field; the other methods ignore
    // it.
    std::string picture;  // UploadAvatar's body
    const char* status;
  };
  // The expected statuses are gRPC codes: 16 UNAUTHENTICATED, 3 INVALID_ARGUMENT, 9
  // FAILED_PRECONDITION, 6 ALREADY_EXISTS. A client can only tell the refusals apart if each keeps
  // its code.
  const Case cases[] = {
      {"no token", "UpdateUserInfo", "appApi.UpdateUserInfoRequest", "userId: 1001", false, "", "16"},
      {"another pupil", "UpdateUserInfo", "appApi.UpdateUserInfoRequest", "userId: 1002", true, "", "3"},
      {"picture over 1 MiB", "UploadAvatar", "appApi.UploadAvatarRequest", "name: 'a.png'", true,
       std::string(1024 * 1024 + 1, 'x'), "3"},
      {"no picture name", "UploadAvatar", "appApi.UploadAvatarRequest", "name: 'a.gif'", true, "xyz", "3"},
      {"empty picture", "UploadAvatar", "appApi.UploadAvatarRequest", "name: 'a.png'", true, "", "3"},
      {"wrong old password", "UpdateUserPassword", "appApi.UpdateUserPasswordRequest",
       "userId: 1001 password: 'abcdef1' oldPwd: 'nope12' type: 2", true, "", "9"},
      {"password with a blank", "UpdateUserPassword", "appApi.UpdateUserPasswordRequest",
       "userId: 1001 password: 'abc def' oldPwd: 'abc123' type: 2", true, "", "3"},
      {"code never asked for", "UpdateUserPassword", "appApi.UpdateUserPasswordRequest",
       "phone: '13800000001' requestId: 'x' code: '246810' userId: 1001 password: 'abcdef1' type: 1", true, "", "3"},
      {"phone of another account", "UpdateUserPhone", "appApi.UpdateUserPhoneRequest",
       "phone: '13800000002' requestId: 'x' code: '246810' userId: 1001", true, "", "6"},
      {"check of a phone not bound", "CheckPhone", "appApi.CheckPhoneRequest",
       "phone: '13800000002' requestId: 'x' code: '246810'", true, "", "3"},
  };
  // Each case declares appApi.Empty as its reply type. That type is only parsed if a case
  // unexpectedly returns 0.
  for (const Case& c : cases) {
    auto [status, reply] = call(c.method, c.type, c.text, "appApi.Empty", c.with_token ? token : "",
                                std::string(c.method) == "UploadAvatar" ? "body" : "", c.picture);
    EXPECT_EQ(status, c.status) << c.what;
  }
  // the old password still works after the refusals
  EXPECT_FALSE(login().empty());
  // an accepted picture is answered with its address
  auto [status, reply] = call("UploadAvatar", "appApi.UploadAvatarRequest", "name: 'Me.JPG'", "appApi.UploadAvatarResponse",
                              token, "body", "jpeg bytes");
  // ASSERT rather than EXPECT, because a refused upload leaves reply null and the next line would
  // dereference it.
  ASSERT_EQ(status, "0");
  const std::string path = reply->GetReflection()->GetString(*reply, reply->GetDescriptor()->FindFieldByName("path"));
  EXPECT_NE(path.find("/files/avatar/"), std::string::npos) << path;
  // The extension in the returned path is lower-cased: 'Me.JPG' must come back ending in ".jpg".
  EXPECT_EQ(path.substr(path.size() - 4), ".jpg");
}

// A pupil who has learned nothing has no history: no day of counts in any
// subject, and every figure of every period 0 (the statistics page showed
// 26 hours and 46 % beside no course learned).
TEST_F(ApiServiceSettingsTest, ANewPupilHasNoHistory) {
  const std::string token = login();
  // Without a token both statistics methods answer 16 before they look at the request.
  EXPECT_EQ(call("EntityCountList", "appApi.EntityCountListRequest", "project_id: 3", "appApi.EntityCountListResponse").first,
            "16");
  EXPECT_EQ(call("StatisticsCenter", "appApi.StatisticsCenterRequest", "project_id: 1", "appApi.StatisticsCenterResponse").first,
            "16");
  // Subjects 0, 3 and 1 are each queried with the token. A pupil with no learning must get an
  // empty entity_count_list for every one of them.
  for (int subject : {0, 3, 1}) {
    auto [status, reply] = call("EntityCountList", "appApi.EntityCountListRequest", "project_id: " + std::to_string(subject),
                                "appApi.EntityCountListResponse", token);
    ASSERT_EQ(status, "0");
    EXPECT_EQ(reply->GetReflection()->FieldSize(*reply, reply->GetDescriptor()->FindFieldByName("entity_count_list")), 0)
        << subject;
  }
  // StatisticsCenter is checked for projects 0, 3, 1 and 2 with grade 11. Every period (total,
  // today, week, month) and every figure with its _incr companion must be exactly 0.
  for (int project : {0, 3, 1, 2}) {
    auto [status, reply] = call("StatisticsCenter", "appApi.StatisticsCenterRequest",
                                "project_id: " + std::to_string(project) + " grade_id: 11", "appApi.StatisticsCenterResponse", token);
    ASSERT_EQ(status, "0") << project;
    for (const char* period : {"total", "today", "week", "month"}) {
      const auto& p = reply->GetReflection()->GetMessage(*reply, reply->GetDescriptor()->FindFieldByName(period));
      for (const char* field : {"sd", "sd_incr", "se", "se_incr", "sc", "sc_incr", "ts", "ts_incr"}) {
        const auto* f = p.GetDescriptor()->FindFieldByName(field);
        ASSERT_NE(f, nullptr) << field;
        // A field may be double or int64, so each value is widened to double and one comparison
        // covers both. Any field that is not a double is read as int64.
        const double v = f->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_DOUBLE ? p.GetReflection()->GetDouble(p, f)
                                                                                            : double(p.GetReflection()->GetInt64(p, f));
        EXPECT_EQ(v, 0) << project << " " << period << " " << field;
      }
    }
  }
}

// Binds a loopback socket to port 0 so the kernel picks a free port, reads that port back with
// getsockname, then closes the socket. It returns 0 if bind or getsockname fails.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), n) == 0 && getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0;
  close(fd);
  return ok ? ntohs(a.sin_port) : 0;
}

// scripts/run-services.sh as run.sh starts it, with the other stand-ins'
// ports moved: every address the API service answers follows them (the
// online configuration's SHARE_HOST, which themes, avatars and share codes
// use, the dictionary, word sounds and queue entries; saved avatars; the
// packages' downloads), and an uploaded avatar lands where the content
// service serves it.
TEST(RunServicesTest, EveryPortVariableReachesEveryPlaceThatNamesIt) {
  namespace fs = std::filesystem;
  // The tree is keyed by the process id, so concurrent test runs do not share a script copy or
  // content files.
  const fs::path root = fs::temp_directory_path() / ("run-services-" + std::to_string(getpid()));
  fs::create_directories(root / "scripts");
  fs::create_directories(root / "build/release/content-files");
  // The script is copied, and the runtime binaries are linked under build/release/bin, so the
  // script finds the layout it expects relative to root.
  fs::copy_file(QM_SOURCE_DIR "/scripts/run-services.sh", root / "scripts/run-services.sh");
  fs::create_directory_symlink(QM_RUNTIME_DIR, root / "build/release/bin");
  // ${CONTENT} stands in the course data; the checks at the end expect it replaced by the content
  // service's URL in both cover and downloadUrl.
  std::ofstream(root / "build/release/content-files/courses.json")
      << R"({"packages": [{"id": 5, "identity": "p5", "title": "t", "subjectId": 3, "cover": "${CONTENT}/files/c.png",
             "courseLists": [{"id": 51, "identity": "c51", "typeId": 1, "sort": 1,
                              "downloadUrl": "${CONTENT}/files/english/c51.zip"}]}]})";
  // The content and queue ports are chosen in advance, so the URLs the configuration must name are
  // known before the services start.
  const int content = free_port(), queue = free_port();
  const std::string content_url = "http://127.0.0.1:" + std::to_string(content);
  // The API service port is given as 0, while the test later reads the actual port from
  // service.port().
  setenv("API_SERVICE_PORT", "0", 1);
  setenv("CONTENT_SERVICE_PORT", std::to_string(content).c_str(), 1);
  setenv("MQ_SERVICE_PORT", std::to_string(queue).c_str(), 1);
  // Overrides a caller may have set are removed, so the script's own defaults place uploads and
  // content files under root. Otherwise the stored-avatar check below would look in the wrong
  // directory.
  unsetenv("API_SERVICE_UPLOAD_DIR");
  unsetenv("API_SERVICE_DATA");
  unsetenv("API_SERVICE_COURSES");
  unsetenv("CONTENT_SERVICE_FILES");
  {
    // Scoped in a block so the services are stopped before the variables are unset and root is
    // removed.
    ServiceProcess service("/bin/bash", {(root / "scripts/run-services.sh").string()}, 1);
    TestProtos protos;
    const int port = service.port();

    auto [status, reply] = unary(port, protos, "OnlineConfig", "appApi.OnlineConfigRequest", "", "appApi.OnlineConfigResponse");
    ASSERT_EQ(status, "0");
    const auto config = nlohmann::json::parse(text_field(*reply, "config"));
    EXPECT_EQ(config["SHARE_HOST"], content_url);
    EXPECT_EQ(config["WORD_SOUND_URL"], content_url + "/files/sound/");
    EXPECT_NE(config["DICT"].get<std::string>().find(content_url + "/files/dict/"), std::string::npos);
    const auto queues = nlohmann::json::parse(config["ALIMQ"].get<std::string>());
    for (const char* topic : {"learn_record", "error_log"})
      EXPECT_EQ(queues[topic]["endpoint"], "http://127.0.0.1:" + std::to_string(queue)) << topic;
    // Neither of these two port texts may appear anywhere in the dumped configuration.
    EXPECT_EQ(config.dump().find(":50052"), std::string::npos);
    EXPECT_EQ(config.dump().find(":50061"), std::string::npos);

    auto [login_status, login] = unary(port, protos, "Login", "appApi.LoginRequest", "key: 'pupil01' password: 'abc123'",
                                       "appApi.LoginResponse");
    ASSERT_EQ(login_status, "0");
    const std::string token = text_field(*login, "token");
    auto [avatar_status, avatar] = unary(port, protos, "UploadAvatar", "appApi.UploadAvatarRequest", "name: 'me.png'",
                                         "appApi.UploadAvatarResponse", token, "body", "png bytes");
    ASSERT_EQ(avatar_status, "0");
    const std::string path = text_field(*avatar, "path");
    const std::string prefix = content_url + "/files/avatar/";
    // The avatar URL must start with the content service's /files/avatar/ prefix. The rest of the
    // path is the file name looked up on disk below.
    ASSERT_EQ(path.compare(0, prefix.size(), prefix), 0) << path;
    // The uploaded bytes must be stored verbatim under content-files/files/avatar, the directory
    // the content service serves.
    std::ifstream stored(root / "build/release/content-files/files/avatar" / path.substr(prefix.size()), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stored), {}), "png bytes");

    auto [list_status, list] = unary(port, protos, "UserBindCourseLists", "appApi.UserBindCourseListsRequest", "subjectId: 3",
                                     "appApi.UserBindCourseListsResponse", token);
    ASSERT_EQ(list_status, "0");
    // Index 0 exists only because courses.json holds one package whose subjectId 3 matches the
    // request.
    const auto& package = list->GetReflection()->GetRepeatedMessage(*list, list->GetDescriptor()->FindFieldByName("lists"), 0);
    EXPECT_EQ(text_field(package, "cover"), content_url + "/files/c.png");
    const auto& course =
        package.GetReflection()->GetRepeatedMessage(package, package.GetDescriptor()->FindFieldByName("courseLists"), 0);
    EXPECT_EQ(text_field(course, "downloadUrl"), content_url + "/files/english/c51.zip");
  }
  // The variables set above are cleared, and the temporary tree is deleted after the services have
  // stopped.
  for (const char* name : {"API_SERVICE_PORT", "CONTENT_SERVICE_PORT", "MQ_SERVICE_PORT"}) unsetenv(name);
  fs::remove_all(root);
}

}  // namespace
