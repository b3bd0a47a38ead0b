// The English course methods of the local api-service: the package list
// file as the pupil sees it, and each pupil's course state kept in memory
// (what one call records, the next one shows; another pupil sees none of
// it).
#include <gtest/gtest.h>

#include <google/protobuf/util/json_util.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "api_service_process.h"
#include "grpc-zstd/zstd_codec.h"
#include "h2_client.h"
#include "test_protos.h"

namespace {

using nlohmann::json;

// A wrong-word entry stored in course 11's "wrong" list; GetWordList must hand it back unchanged.
const char* kWrong = "a_b_c_10_1001_1000_1_2026-01-01 08:00:00_2026-01-01 08:00:00";

// The courses file the service reads: English (package 1, subject 3) with courses 11 and 12,
// Chinese (package 2, subject 1) with none, and a rank. Course 11 carries st_before 60 and a
// course-level exam under the empty key, with score 85.
json package_list() {
  const json course = {{"id", 11}, {"identity", "c11"}, {"title", "认读"}, {"typeId", 1}, {"sort", 1}, {"fileSize", 3},
                       {"downloadUrl", "http://127.0.0.1:1/files/c11.zip"}, {"wrong", {kWrong}},
                       {"detail", {{"st_before", 60}}}, {"exams", {{"", {{"score", 85}, {"correct_num", 21}}}}}};
  json english = {{"id", 1}, {"identity", "p1"}, {"title", "英语"}, {"version", "2"}, {"subjectId", 3},
                  {"courseLists", {course, {{"id", 12}, {"identity", "c12"}, {"typeId", 2}, {"sort", 2}}}}};
  json chinese = {{"id", 2}, {"identity", "p2"}, {"title", "作文"}, {"subjectId", 1}, {"courseLists", json::array()}};
  return {{"packages", {english, chinese}}, {"rank", {{"cvt", 300}, {"rank", 55.5}}}};
}

class ApiServiceCourseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory name includes the process id, so test processes running at the same time each
    // get their own courses file.
    dir_ = std::filesystem::temp_directory_path() / ("api-courses-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    file_ = dir_ / "courses.json";
    // The file must exist before the service starts, since its path is passed with --courses.
    std::ofstream(file_) << package_list().dump();
    ApiServiceProcess::Options o;
    o.extra_args = {"--courses", file_.string()};
    service_ = std::make_unique<ApiServiceProcess>(o);
    // Both accounts log in to this service; a token from one service process is not used with
    // another.
    pupil_ = login("pupil01");
    other_ = login("newpupil");
  }
  void TearDown() override {
    // The service process is stopped before its courses file is removed.
    service_.reset();
    std::filesystem::remove_all(dir_);
  }

  // The call's status and its reply as JSON (proto field names).
  std::pair<std::string, json> call(const std::string& method, const std::string& text, const std::string& token) {
    // The request is built from protobuf text format, for example "project_id: 3 pack_id: 1
    // course_id: 11".
    auto request = protos_.make("appApi." + method + "Request", text);
    Headers extra;
    // An empty token sends no token header at all, which is how the unauthenticated cases are
    // made.
    if (!token.empty()) extra.emplace_back("token", token);
    H2Reply r = h2_call(service_->port(), grpc_headers(service_->port(), "/appApi.Engine/" + method, extra),
                        grpc_frame(request->SerializeAsString()));
    const std::string status = r.status("grpc-status");
    // A failed call, or a body shorter than the five-byte gRPC message prefix, gives an empty
    // reply so callers can still compare the status.
    if (status != "0" || r.body.size() < 5) return {status, json()};
    std::string plain;
    // The five-byte prefix (flag and length) is skipped and the rest zstd-decoded with a limit of
    // 1 << 20 = 1048576 bytes, so replies are expected to be compressed.
    EXPECT_EQ(grpc_zstd::zstd_decode({r.body.substr(5)}, 1 << 20, plain), grpc_zstd::decode_status::ok);
    // The reply type comes from the service descriptor, so this one helper works for every Engine
    // method.
    const auto* method_d = protos_.pool()->FindServiceByName("appApi.Engine")->FindMethodByName(method);
    auto reply = protos_.make(method_d->output_type()->full_name());
    EXPECT_TRUE(reply->ParseFromString(plain));
    std::string out;
    google::protobuf::util::JsonPrintOptions options;
    options.preserve_proto_field_names = true;
    // Printing default values keeps zero, false and empty fields in the JSON, for example
    // course_is_unlock false or an empty "list" array, instead of leaving them out.
    options.always_print_primitive_fields = true;
    (void)google::protobuf::util::MessageToJsonString(*reply, &out, options);
    return {status, json::parse(out)};
  }
  // EXPECT rather than ASSERT: a failed call is recorded but the test goes on with an empty reply,
  // so the expectations that follow fail as well.
  json ok(const std::string& method, const std::string& text, const std::string& token) {
    auto [status, reply] = call(method, text, token);
    EXPECT_EQ(status, "0") << method << " " << text;
    return reply;
  }
  std::string login(const std::string& account) {
    return ok("Login", "key: '" + account + "' password: 'abc123'", "")["token"].get<std::string>();
  }
  // Course 11 of package 1 in project 3 unless another course is given; only the "detail" object
  // is returned.
  json detail(const std::string& token, int course = 11) {
    return ok("CourseDetail", "project_id: 3 pack_id: 1 course_id: " + std::to_string(course), token)["detail"];
  }

  std::filesystem::path dir_, file_;
  std::unique_ptr<ApiServiceProcess> service_;
  TestProtos protos_;
  std::string pupil_, other_;
};

TEST_F(ApiServiceCourseTest, ListsTheBoundPackagesOfTheSubject) {
  json english = ok("UserBindCourseLists", "userId: 1001 subjectId: 3", pupil_)["lists"];
  // subjectId 3 limits the list to the English package; without it (below) both packages come
  // back.
  ASSERT_EQ(english.size(), 1u);
  EXPECT_EQ(english[0]["identity"], "p1");
  EXPECT_EQ(english[0]["courseLists"][0]["downloadUrl"], "http://127.0.0.1:1/files/c11.zip");
  EXPECT_EQ(ok("UserBindCourseLists", "userId: 1001", pupil_)["lists"].size(), 2u);
  json rank = ok("GetEntityRank", "project_id: 3", pupil_);
  EXPECT_EQ(rank["cvt"], "300");
  EXPECT_DOUBLE_EQ(rank["rank"].get<double>(), 55.5);
  // With category 3 the wrong list is answered exactly as stored for course 11.
  EXPECT_EQ(ok("GetWordList", "project_id: 3 pack_id: 1 course_id: 11 category: 3", pupil_)["wrong"], json({kWrong}));
  // the list is read at each call
  json changed = package_list();
  changed["packages"][0]["title"] = "英语 新版";
  // The file is rewritten while the service runs; the next call sees the new title without a
  // restart.
  std::ofstream(file_) << changed.dump();
  EXPECT_EQ(ok("UserBindCourseLists", "subjectId: 3", pupil_)["lists"][0]["title"], "英语 新版");
}

TEST_F(ApiServiceCourseTest, StateIsKeptPerPupilAndSeenByTheNextCall) {
  json d = detail(pupil_);
  EXPECT_EQ(d["st_before"], 60);
  // A field the file does not give comes back as -1, while st_before keeps the file's 60.
  EXPECT_EQ(d["st_after"], -1);
  EXPECT_EQ(d["course_is_unlock"], false);
  // The first call unlocks lesson 1002 of chapter 10; the second, with no chapter or lesson,
  // unlocks the course itself.
  ok("ChangeLocker", "project_id: 3 pack_id: 1 course_id: 11 chapter_id: 10 lesson_id: 1002", pupil_);
  ok("ChangeLocker", "project_id: 3 pack_id: 1 course_id: 11", pupil_);
  ok("SetGameFinished", "project_id: 3 pack_id: 1 course_id: 11 chapter_id: 10 lesson_id: 1001", pupil_);
  d = detail(pupil_);
  // Lesson state is keyed "chapter_lesson", so chapter 10 lesson 1002 becomes "10_1002".
  EXPECT_EQ(d["lesson_unlock"], json({{"10_1002", true}}));
  EXPECT_EQ(d["course_is_unlock"], true);
  EXPECT_EQ(d["lesson_game"], json({{"10_1001", 1}}));
  // another pupil's course is untouched
  EXPECT_EQ(detail(other_)["lesson_unlock"], json::object());
  EXPECT_EQ(detail(other_)["course_is_unlock"], false);
  // relearning the course starts a new round and forgets what was learned,
  // but the lessons and the course stay unlocked
  ok("Relearn", "project_id: 3 pack_id: 1 course_id: 11", pupil_);
  d = detail(pupil_);
  // rl counts relearning rounds and is 1 after the first; strl_before goes back to -1 and the
  // finished games are cleared.
  EXPECT_EQ(d["rl"], 1);
  EXPECT_EQ(d["strl_before"], -1);
  EXPECT_EQ(d["lesson_game"], json::object());
  EXPECT_EQ(d["lesson_unlock"], json({{"10_1002", true}}));
  EXPECT_EQ(d["course_is_unlock"], true);
  EXPECT_EQ(d["st_before"], 60);
  json sorted = ok("CourseSorted", "project_id: 3", pupil_)["list"];
  ASSERT_EQ(sorted.size(), 2u);
  // Course ids come back as text: "12", not 12.
  EXPECT_EQ(sorted[1]["course_id"], "12");
}

TEST_F(ApiServiceCourseTest, ExamsUnknownCoursesAndRefusals) {
  // Course level finds the exam under the empty key; asking for chapter 10 lesson 1001 finds no
  // entry and answers exists false.
  json course = ok("GetExamDetailByRelationID", "project_id: 3 pack_id: 1 course_id: 11", pupil_);
  EXPECT_EQ(course["exists"], true);
  EXPECT_EQ(course["exam"]["score"], 85);
  EXPECT_EQ(ok("GetExamDetailByRelationID", "project_id: 3 pack_id: 1 course_id: 11 chapter_id: 10 lesson_id: 1001",
               pupil_)["exists"], false);
  struct Case {
    const char* method;
    const char* text;
    std::string token;
    const char* status;
  };
  // No token and a stale token give 16 (UNAUTHENTICATED); package 2 does not hold course 11 and
  // course 99 does not exist, both 5 (NOT_FOUND).
  for (const Case& c : {Case{"CourseDetail", "pack_id: 1 course_id: 11", "", "16"},
                        Case{"UserBindCourseLists", "subjectId: 3", "stale-token", "16"},
                        Case{"CourseDetail", "pack_id: 2 course_id: 11", pupil_, "5"},
                        Case{"ChangeLocker", "pack_id: 1 course_id: 99", pupil_, "5"}})
    EXPECT_EQ(call(c.method, c.text, c.token).first, c.status) << c.method << " " << c.text;
  // a package list that cannot be read fails the call, not the service
  std::ofstream(file_) << "{not json";
  // An unreadable file gives 13 (INTERNAL) for this call, and the service keeps running.
  EXPECT_EQ(call("UserBindCourseLists", "subjectId: 3", pupil_).first, "13");
  // CourseDetail still answers st_before 60 while the file is unreadable.
  EXPECT_EQ(detail(pupil_)["st_before"], 60);
}

// The data file's "CallFails": the first calls of a method fail, with 13 or
// the status given, the next are answered as usual; other methods are not
// touched. An entry that is no count or no failing status stops the start.
TEST_F(ApiServiceCourseTest, CallsFailOnPurposeAsTheDataSays) {
  // QM_SOURCE_DIR is supplied by the build; the repository's sample data file is copied and only
  // its CallFails is replaced.
  std::ifstream sample(QM_SOURCE_DIR "/tools/api-service/data/engine.json");
  json data = json::parse(sample);
  // A plain number is a count that fails with 13: ChangeLocker fails twice. CourseDetail fails
  // once with 14 (UNAVAILABLE), and Relearn fails once with 4 (DEADLINE_EXCEEDED).
  data["CallFails"] = {{"ChangeLocker", 2}, {"CourseDetail", {{"count", 1}, {"status", 14}}},
                       {"Relearn", {{"count", 1}, {"status", 4}}}};
  const auto data_file = dir_ / "engine.json";
  std::ofstream(data_file) << data.dump();
  ApiServiceProcess::Options o;
  o.extra_args = {"--courses", file_.string(), "--data", data_file.string()};
  // This replaces the service started in SetUp, so the pupil has to log in again against the new
  // process.
  service_ = std::make_unique<ApiServiceProcess>(o);
  pupil_ = login("pupil01");
  const std::string unlock = "project_id: 3 pack_id: 1 course_id: 11 chapter_id: 10 lesson_id: 1002";
  EXPECT_EQ(call("ChangeLocker", unlock, pupil_).first, "13");
  EXPECT_EQ(call("ChangeLocker", unlock, pupil_).first, "13");
  EXPECT_EQ(call("CourseDetail", "project_id: 3 pack_id: 1 course_id: 11", pupil_).first, "14");
  // The second CourseDetail passes because its count was 1; the two refused ChangeLocker calls
  // left no unlock behind.
  EXPECT_EQ(detail(pupil_)["lesson_unlock"], json::object());
  // The third ChangeLocker is past the count of 2 and is answered as usual.
  ok("ChangeLocker", unlock, pupil_);
  EXPECT_EQ(detail(pupil_)["lesson_unlock"], json({{"10_1002", true}}));
  EXPECT_EQ(call("Relearn", "project_id: 3 pack_id: 1 course_id: 11", pupil_).first, "4");
  ok("Relearn", "project_id: 3 pack_id: 1 course_id: 11", pupil_);

  // The service is stopped before the binary is run directly for each invalid entry.
  service_.reset();
  // Each entry must stop the start: a negative count, a count given as text, status 0 (no
  // failure), 17 (outside gRPC's 0 to 16), a status given as text, a missing count, and an unknown
  // "delay" key.
  for (const json& entry : {json(-1), json("2"), json({{"count", 1}, {"status", 0}}), json({{"count", 1}, {"status", 17}}),
                            json({{"count", 1}, {"status", "14"}}), json({{"status", 14}}),
                            json({{"count", 1}, {"status", 14}, {"delay", 1}})}) {
    data["CallFails"] = {{"ChangeLocker", entry}};
    std::ofstream(data_file) << data.dump();
    const std::string command = std::string(QM_API_SERVICE_BIN) + " --port 0 --stop-on-eof --proto-dir " + QM_PROTO_DIR + " --data " +
                                data_file.string() + " </dev/null >/dev/null 2>&1";
    // Standard input is /dev/null and all output is discarded; only the exit status is checked,
    // and it must be a normal exit with code 1.
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << entry.dump();
  }
}

// ---- the learning analysis: a course's chapters and lessons, and the
// courses the service ranks ----

TEST_F(ApiServiceCourseTest, LessonBulletinAndRankedCourses) {
  // Chapter 10 (pid 0) with lessons 1001 and 1002 under it (pid 10); quantity and type differ per
  // lesson.
  const json bulletin = {{{"id", 10}, {"pid", 0}, {"title", "Unit 1"}, {"type", 0}, {"quantity", 0}, {"sort", 1}},
                         {{"id", 1001}, {"pid", 10}, {"title", "Lesson 1"}, {"type", 1}, {"quantity", 6}, {"sort", 1}},
                         {{"id", 1002}, {"pid", 10}, {"title", "Lesson 2"}, {"type", 2}, {"quantity", 4}, {"sort", 2}}};
  json list = package_list();
  json& c11 = list["packages"][0]["courseLists"][0];
  c11["bulletin"] = bulletin;
  // The vp value is text ("30.5") and exercise_schedule is a number; both must come back through
  // CourseDetail in those forms.
  c11["detail"] = {{"s", 20}, {"vp", {{"1001", "30.5"}}}, {"exercise_schedule", {{"1002", 50}}}, {"e", 61.5},
                   {"last_e", 40}, {"ct", 9}};
  list["packages"][0]["courseLists"][1]["detail"] = {{"s", 75}};
  // a package no longer bound: ranked, not listed
  list["packages"].push_back({{"id", 3}, {"identity", "p3"}, {"subjectId", 3}, {"bound", false},
                              {"courseLists", {{{"id", 31}, {"identity", "c31"}, {"typeId", 1}, {"detail", {{"s", 50}}}}}}});
  std::ofstream(file_) << list.dump();

  json lessons = ok("GetLessonBulletinByCourseID", "course_id: 11", pupil_)["list"];
  ASSERT_EQ(lessons.size(), 3u);
  // Ids and quantity come back as text ("0", "1002", "4"), while type and sort stay numbers.
  EXPECT_EQ(lessons[0]["pid"], "0");
  EXPECT_EQ(lessons[0]["title"], "Unit 1");
  EXPECT_EQ(lessons[2]["id"], "1002");
  EXPECT_EQ(lessons[2]["pid"], "10");
  EXPECT_EQ(lessons[2]["type"], 2);
  EXPECT_EQ(lessons[2]["quantity"], "4");
  EXPECT_EQ(lessons[2]["sort"], 2);
  // a course without chapters answers none; an unknown one and a call
  // without a pupil are refused
  EXPECT_EQ(ok("GetLessonBulletinByCourseID", "course_id: 12", pupil_)["list"], json::array());
  EXPECT_EQ(call("GetLessonBulletinByCourseID", "course_id: 99", pupil_).first, "5");
  EXPECT_EQ(call("GetLessonBulletinByCourseID", "course_id: 11", "").first, "16");
  // the bulletin never reaches the package list
  json bound = ok("UserBindCourseLists", "subjectId: 3", pupil_)["lists"];
  // Still one package, since package 3 is unbound, and its course carries no bulletin.
  ASSERT_EQ(bound.size(), 1u);
  EXPECT_FALSE(bound[0]["courseLists"][0].contains("bulletin"));

  // the analysis's figures come with the course detail
  json d = detail(pupil_);
  EXPECT_EQ(d["vp"], json({{"1001", "30.5"}}));
  // The stored 50 comes back as the number 50.0, ct 9 comes back as the text "9", and e keeps
  // 61.5.
  EXPECT_EQ(d["exercise_schedule"], json({{"1002", 50.0}}));
  EXPECT_DOUBLE_EQ(d["e"].get<double>(), 61.5);
  EXPECT_EQ(d["ct"], "9");

  // the most advanced first, the unbound package's course among them
  json sorted = ok("CourseSorted", "project_id: 3", pupil_)["list"];
  std::vector<std::string> order;
  for (const auto& e : sorted) order.push_back(e["pack_id"].get<std::string>() + "/" + e["course_id"].get<std::string>());
  // Matches falling "s": course 12 has 75, course 31 has 50, course 11 has 20, whatever package
  // each is in.
  EXPECT_EQ(order, (std::vector<std::string>{"1/12", "3/31", "1/11"}));
}

// The Chinese centre's summary: the best score and rank, the notes kept.
TEST_F(ApiServiceCourseTest, CompositionScoreRankAndNotes) {
  json none = ok("GetMaxScoreRank", "type_id: 3", pupil_);
  // Without a "composition" entry in the file the score is 0, not an error.
  EXPECT_DOUBLE_EQ(none["score"].get<double>(), 0);
  json list = package_list();
  list["composition"] = {{"score", 92}, {"rank", 87.6}};
  std::ofstream(file_) << list.dump();
  json rank = ok("GetMaxScoreRank", "type_id: 3", pupil_);
  EXPECT_DOUBLE_EQ(rank["score"].get<double>(), 92);
  EXPECT_DOUBLE_EQ(rank["rank"].get<double>(), 87.6);
  std::ofstream(file_) << "{not json";
  // As for the package list, an unreadable file gives 13 for this call.
  EXPECT_EQ(call("GetMaxScoreRank", "type_id: 3", pupil_).first, "13");
}


// ---- composition notes: what a pupil keeps from lesson videos (type 1,
// blackboard lines) and classroom practice (type 2), and the learning
// points lessons leave ----

class ApiServiceNotesTest : public ApiServiceCourseTest {
 protected:
  void SetUp() override {
    // The base SetUp starts the service and logs both pupils in first; rewriting the file
    // afterwards works because the list is read at each call.
    ApiServiceCourseTest::SetUp();
    json list = package_list();
    json& c11 = list["packages"][0]["courseLists"][0];
    // Chapter 10 holds video lesson 101 (type 2); chapter 20 holds no lessons.
    c11["bulletin"] = {{{"id", 10}, {"pid", 0}, {"title", "第一课时"}, {"type", 0}},
                       {{"id", 101}, {"pid", 10}, {"title", "视频"}, {"type", 2}},
                       {{"id", 20}, {"pid", 0}, {"title", "第二课时"}, {"type", 0}}};
    c11["notes"] = {{"1", {{"1", {{"chapter", 10}, {"title", "<b>开头</b>点题"}}},
                           {"2", {{"chapter", 10}, {"title", "细节"}}},
                           {"3", {{"chapter", 10}, {"title", "结尾"}}},
                           {"4", {{"chapter", 20}, {"title", "由远及近"}}}}},
                    {"2", {{"7", {{"chapter", 10}, {"title", "我的老师"}, {"description", "<p>范文</p>"}}}}}};
    std::ofstream(file_) << list.dump();
  }
  json collect(const std::string& text, const std::string& token) {
    // Product 11 is always used; the answer maps each target id to its collect id, for example
    // {"1": id, "2": id}.
    return ok("CompCollect", "userId: " + user(token) + " productId: 11 " + text, token)["collected"];
  }
  json notes(const std::string& token, const std::string& text = "") {
    return ok("CompCollectionLists", "userId: " + user(token) + " " + text, token)["lists"];
  }
  // pupil01 is taken as user 1001 and any other token as 1002; the refusal cases depend on that
  // pairing.
  std::string user(const std::string& token) { return token == pupil_ ? "1001" : "1002"; }
};

TEST_F(ApiServiceNotesTest, CollectListDetailAndRemove) {
  json lines = collect("type: 1 columnId: 10 targetId: [1, 2]", pupil_);
  ASSERT_EQ(lines.size(), 2u);
  // keeping a line again answers its collect id; a new one gets its own
  json more = collect("type: 1 columnId: 10 targetId: [2, 3]", pupil_);
  EXPECT_EQ(more["2"], lines["2"]);
  const std::string a = lines["1"], b = lines["2"], c = more["3"];
  const std::string exercise = collect("type: 2 columnId: 10 targetId: 7", pupil_)["7"];
  EXPECT_NE(c, b);

  // the notes: the chapter's lines as one, the exercise as another, newest first
  json all = notes(pupil_);
  ASSERT_EQ(all.size(), 2u);
  // the centre's count is the notes' count, for this pupil only
  EXPECT_EQ(ok("CompStatistics", "userId: 1001", pupil_)["statistics"]["CollectedNumber"], 2);
  // Asking for another pupil's id gives 3 (INVALID_ARGUMENT); a call with no token gives 16.
  EXPECT_EQ(call("CompStatistics", "userId: 1002", pupil_).first, "3");
  EXPECT_EQ(call("CompStatistics", "userId: 1001", "").first, "16");
  // The exercise was collected last, so it is listed first.
  EXPECT_EQ(all[0]["type"], 2);
  EXPECT_EQ(all[0]["collectId"], exercise);
  EXPECT_EQ(all[0]["Title"], "我的老师");
  EXPECT_EQ(all[0]["Description"], "<p>范文</p>");
  EXPECT_EQ(all[1]["type"], 1);
  // The combined note is listed under its first line's collect id a, with targetIds holding the
  // collect ids a,b,c joined by commas and a count of 3.
  EXPECT_EQ(all[1]["collectId"], a);
  EXPECT_EQ(all[1]["targetIds"], a + "," + b + "," + c);
  EXPECT_EQ(all[1]["count"], 3);
  EXPECT_EQ(all[1]["Title"], "<b>开头</b>点题");
  EXPECT_EQ(all[1]["productId"], "11");
  EXPECT_EQ(all[1]["courseTitle"], "认读");
  EXPECT_EQ(all[1]["lessonTitle"], "第一课时");
  const long long now = std::time(nullptr);
  // created holds seconds since the epoch as text; allowing 60 seconds covers a slow run.
  EXPECT_LE(std::abs(now - std::stoll(all[1]["created"].get<std::string>())), 60);
  EXPECT_EQ(notes(pupil_, "type: 1").size(), 1u);

  // one course's collects, as the lesson pages ask for them
  json chapter = notes(pupil_, "productId: 11 type: 2 columnId: 10");
  ASSERT_EQ(chapter.size(), 1u);
  EXPECT_EQ(chapter[0]["targetId"], "7");
  EXPECT_EQ(chapter[0]["collectId"], exercise);
  EXPECT_EQ(notes(pupil_, "productId: 11 type: 2 columnId: 20"), json::array());
  // CompCollectionDetailed with typeId 1 lists every collected line in collect order, so c, for
  // target 3, comes third.
  json detail = ok("CompCollectionDetailed", "userId: 1001 productId: 11 typeId: 1", pupil_)["lists"];
  ASSERT_EQ(detail.size(), 3u);
  EXPECT_EQ(detail[2], json({{"collectId", c}, {"targetId", "3"}, {"columnId", "10"}, {"courseTitle", "认读"},
                             {"lessonTitle", "第一课时"}}));

  // another pupil has none, and cannot remove these
  EXPECT_EQ(notes(other_), json::array());
  // The other pupil's remove call succeeds yet deletes nothing, since the collects are not theirs.
  ok("CompRemoveCollect", "userId: 1002 collectId: [" + a + ", " + exercise + "]", other_);
  EXPECT_EQ(notes(pupil_).size(), 2u);

  // removing lines keeps the note while one is left
  ok("CompRemoveCollect", "userId: 1001 collectId: [" + a + ", " + b + "]", pupil_);
  all = notes(pupil_, "type: 1");
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0]["targetIds"], c);
  EXPECT_EQ(all[0]["count"], 1);
  EXPECT_EQ(all[0]["Title"], "结尾");
  ok("CompRemoveCollect", "userId: 1001 collectId: [" + c + ", " + exercise + "]", pupil_);
  EXPECT_EQ(notes(pupil_), json::array());
  // Removing the last line and the exercise empties the notes, and the centre's count falls to 0.
  EXPECT_EQ(ok("CompStatistics", "userId: 1001", pupil_)["statistics"]["CollectedNumber"], 0);
}

TEST_F(ApiServiceNotesTest, RequestsAreChecked) {
  struct Case {
    const char* method;
    const char* text;
    bool logged_in;
    const char* status;
  };
  for (const Case& c : {
           // Most cases are bad input given as 3: an unknown type, a negative column, typeId 0, a
           // missing or negative target, and an empty or zero collect id. Unknown products and
           // courses give 5.
           Case{"CompCollectionLists", "userId: 1002", true, "3"},  // another pupil's id
           Case{"CompCollectionLists", "userId: 1001", false, "16"},
           Case{"CompCollectionLists", "userId: 1001 type: 3", true, "3"},
           Case{"CompCollectionLists", "userId: 1001 productId: 11 columnId: -5", true, "3"},
           Case{"CompCollectionLists", "userId: 1001 productId: 99", true, "5"},
           Case{"CompCollectionDetailed", "userId: 1001 productId: 11 typeId: 0", true, "3"},
           Case{"CompCollect", "userId: 1001 productId: 99 type: 1 columnId: 10 targetId: 1", true, "5"},
           Case{"CompCollect", "userId: 1001 productId: 11 type: 1 columnId: 10 targetId: 4", true, "3"},  // chapter 20's
           Case{"CompCollect", "userId: 1001 productId: 11 type: 1 columnId: 10 targetId: [1, 99]", true, "3"},
           Case{"CompCollect", "userId: 1001 productId: 11 type: 2 columnId: 10 targetId: 1", true, "3"},
           Case{"CompCollect", "userId: 1001 productId: 11 type: 3 columnId: 10 targetId: 1", true, "3"},
           Case{"CompCollect", "userId: 1001 productId: 11 type: 1 columnId: 10", true, "3"},
           Case{"CompCollect", "userId: 1001 productId: 11 type: 1 columnId: 10 targetId: -1", true, "3"},
           Case{"CompRemoveCollect", "userId: 1001", true, "3"},
           Case{"CompRemoveCollect", "userId: 1001 collectId: 0", true, "3"},
           Case{"SetVideoPoint", "project_id: 3 pack_id: 1 course_id: 11 video_id: 101 time: 'abc'", true, "3"},
           Case{"SetVideoPoint", "project_id: 3 pack_id: 1 course_id: 11 video_id: 101 time: '-1'", true, "3"},
           Case{"SetVideoPoint", "project_id: 3 pack_id: 1 course_id: 99 video_id: 101 time: '3'", true, "5"},
           Case{"SetVideoPoint", "project_id: 3 pack_id: 1 course_id: 11 video_id: 101 time: '3'", false, "16"},
           Case{"SetLearnPoint", "project_id: 3 pack_id: 1 course_id: 11 lesson_id: 101 entity_id: 1", true, "3"},
       })
    EXPECT_EQ(call(c.method, c.text, c.logged_in ? pupil_ : "").first, c.status) << c.method << " " << c.text;
  // a refused collect keeps none of its targets
  EXPECT_EQ(notes(pupil_), json::array());
}

TEST_F(ApiServiceNotesTest, LearningPointsAreKeptInTheCourseState) {
  // The points are recorded with project_id 1, but detail reads them through project_id 3, so the
  // project id does not separate them.
  ok("SetVideoPoint", "project_id: 1 pack_id: 1 course_id: 11 video_id: 101 time: '42.5'", pupil_);
  ok("SetLearnPoint", "project_id: 1 pack_id: 1 course_id: 11 chapter_id: 10 lesson_id: 101 entity_id: 7", pupil_);
  json d = detail(pupil_);
  EXPECT_EQ(d["vp"], json({{"101", "42.5"}}));
  // lp joins chapter, lesson and entity ("10_101_7"); chapter_lp keys the entity by chapter and
  // lesson ("10_101" to "7").
  EXPECT_EQ(d["lp"], "10_101_7");
  EXPECT_EQ(d["chapter_lp"], json({{"10_101", "7"}}));
  // the next point of the lesson replaces it; another pupil's course has none
  ok("SetLearnPoint", "project_id: 1 pack_id: 1 course_id: 11 chapter_id: 10 lesson_id: 101 entity_id: 8", pupil_);
  EXPECT_EQ(detail(pupil_)["chapter_lp"], json({{"10_101", "8"}}));
  EXPECT_EQ(detail(other_)["vp"], json::object());
  // For a pupil with no learning point, lp is the empty text and vp is an empty object.
  EXPECT_EQ(detail(other_)["lp"], "");
}

}  // namespace
