// A test result sent through the message queue reaches the API: the queue's
// stand-in stores each exam of a learning record in the spool folder, the
// API's stand-in answers the pupil's newest one for the lesson and its bytes
// as they were sent; spool entries it cannot trust are left out, never fatal.
#include <gtest/gtest.h>

#include <google/protobuf/util/json_util.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "MsgQueue/HttpProducer.h"
#include "ServiceProcess.h"
#include "api_service_process.h"
#include "grpc-zstd/zstd_codec.h"
#include "h2_client.h"
#include "test_protos.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr long long kSpooledIds = 1'000'000'000LL;

// The learning records' types, which the API's own test types leave out.
class RecordProtos {
 public:
  RecordProtos() : importer_(&tree_, nullptr), factory_(importer_.pool()) {
    tree_.MapPath("", QM_PROTO_DIR);
    if (!importer_.Import("learn_record.proto")) throw std::runtime_error("cannot load learn_record.proto");
  }
  std::unique_ptr<google::protobuf::Message> make(const std::string& type, const std::string& text) {
    std::unique_ptr<google::protobuf::Message> m(factory_.GetPrototype(importer_.pool()->FindMessageTypeByName(type))->New());
    if (!google::protobuf::TextFormat::ParseFromString(text, m.get())) throw std::runtime_error("bad text " + text);
    return m;
  }

 private:
  google::protobuf::compiler::DiskSourceTree tree_;
  google::protobuf::compiler::Importer importer_;
  google::protobuf::DynamicMessageFactory factory_;
};

json package_list() {
  return {{"packages", {{{"id", 5}, {"identity", "p5"}, {"title", "作文"}, {"subjectId", 1},
                         {"courseLists", {{{"id", 51}, {"identity", "c51"}, {"typeId", 6}, {"sort", 1}},
                                          {{"id", 52}, {"identity", "c52"}, {"typeId", 4}, {"sort", 2}},
                                          {{"id", 53}, {"identity", "c53"}, {"typeId", 4}, {"sort", 3}}}}}}}};
}

class ExamSpoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("api-exam-spool-" + std::to_string(::getpid()));
    spool_ = dir_ / "spool";
    fs::create_directories(spool_);
    std::ofstream(dir_ / "courses.json") << package_list().dump();
    mq_ = std::make_unique<ServiceProcess>(
        QM_MQ_SERVICE_BIN,
        std::vector<std::string>{"--access-id", "id", "--access-key", "key", "--port", "0", "--exam-spool", spool_.string(),
                                 "--stop-on-eof"},
        1);
    ApiServiceProcess::Options o;
    o.extra_args = {"--courses", (dir_ / "courses.json").string(), "--exam-spool", spool_.string()};
    api_ = std::make_unique<ApiServiceProcess>(o);
    pupil_ = login("pupil01");  // user id 1001
    other_ = login("newpupil");
  }
  void TearDown() override {
    api_.reset();
    mq_.reset();
    fs::remove_all(dir_);
  }

  // The status and the reply (as JSON, or the raw reply for GetExamDetail's bytes).
  std::pair<std::string, std::unique_ptr<google::protobuf::Message>> call(const std::string& method, const std::string& text,
                                                                          const std::string& token) {
    auto request = protos_.make("appApi." + method + "Request", text);
    Headers extra;
    if (!token.empty()) extra.emplace_back("token", token);
    H2Reply r = h2_call(api_->port(), grpc_headers(api_->port(), "/appApi.Engine/" + method, extra),
                        grpc_frame(request->SerializeAsString()));
    const auto* method_d = protos_.pool()->FindServiceByName("appApi.Engine")->FindMethodByName(method);
    auto reply = protos_.make(method_d->output_type()->full_name());
    const std::string status = r.status("grpc-status");
    if (status != "0" || r.body.size() < 5) return {status, nullptr};
    std::string plain;
    EXPECT_EQ(grpc_zstd::zstd_decode({r.body.substr(5)}, 1 << 24, plain), grpc_zstd::decode_status::ok);
    EXPECT_TRUE(reply->ParseFromString(plain));
    return {status, std::move(reply)};
  }
  json ok(const std::string& method, const std::string& text, const std::string& token) {
    auto [status, reply] = call(method, text, token);
    EXPECT_EQ(status, "0") << method << " " << text;
    if (!reply) return json();
    std::string out;
    google::protobuf::util::JsonPrintOptions options;
    options.preserve_proto_field_names = true;
    options.always_print_primitive_fields = true;
    (void)google::protobuf::util::MessageToJsonString(*reply, &out, options);
    return json::parse(out);
  }
  std::string login(const std::string& account) {
    return ok("Login", "key: '" + account + "' password: 'abc123'", "")["token"].get<std::string>();
  }
  json last_exam(const std::string& token, int lesson) {
    return ok("GetExamDetailByRelationID", "project_id: 1 pack_id: 5 course_id: 51 chapter_id: 10 lesson_id: " + std::to_string(lesson),
              token);
  }
  // The exam's bytes as GetExamDetail answers them, or the status.
  std::string exam_bytes(long long id, const std::string& token) {
    auto [status, reply] = call("GetExamDetail", "exam_id: " + std::to_string(id), token);
    if (status != "0") return "status " + status;
    return reply->GetReflection()->GetString(*reply, reply->GetDescriptor()->FindFieldByName("data"));
  }
  std::string exam(int lesson, double score, int correct, int wrong) {
    return records_
        .make("mqComsumerV1.LearnExam", "project_id: 1 pack_id: 5 course_id: 51 chapter_id: 10 lesson_id: " + std::to_string(lesson) +
                                            " type: 7 score: " + std::to_string(score) + " correct_num: " + std::to_string(correct) +
                                            " error_num: " + std::to_string(wrong) + " total_num: 4 duration: 3725000" +
                                            " record { question_id: 1 answer_status: 1 question: '{\"a\":1}' }")
        ->SerializeAsString();
  }
  void publish(const std::string& payload) {
    HttpProducer producer("http://127.0.0.1:" + std::to_string(mq_->port()), "id", "key", "records", "", std::chrono::milliseconds(10000));
    ASSERT_TRUE(producer.publishPacked(reinterpret_cast<const uint8_t*>(payload.data()), payload.size())) << producer.lastError();
  }

  fs::path dir_, spool_;
  std::unique_ptr<ServiceProcess> mq_;
  std::unique_ptr<ApiServiceProcess> api_;
  TestProtos protos_;
  RecordProtos records_;
  std::string pupil_, other_;
};

TEST_F(ExamSpoolTest, ResultsSentThroughTheQueueAreAnsweredToTheirPupil) {
  // Before: the course's own answer.
  EXPECT_FALSE(last_exam(pupil_, 103).value("exists", false));
  const std::string first = exam(103, 66.7, 3, 1), second = exam(103, 100, 4, 0);
  auto record = records_.make("mqComsumerV1.Record", "user_id: 1001 entity { lesson_id: 103 entity_id: 1 }");
  const auto* r = record->GetReflection();
  const auto* exams = record->GetDescriptor()->FindFieldByName("exam");
  for (const auto* bytes : {&first, &second}) ASSERT_TRUE(r->AddMessage(record.get(), exams)->ParseFromString(*bytes));
  publish(record->SerializeAsString());
  // A message that is no learning record stores nothing.
  publish("a log line");

  // The newest of the lesson, read at once; its bytes as they arrived.
  const json last = last_exam(pupil_, 103);
  ASSERT_TRUE(last.value("exists", false)) << last.dump();
  EXPECT_EQ(last["exam"]["score"], 100);
  EXPECT_EQ(last["exam"]["correct_num"], 4);
  const long long id = std::stoll(last["exam"]["exam_id"].get<std::string>());
  EXPECT_EQ(id, kSpooledIds + 2);
  EXPECT_EQ(exam_bytes(id, pupil_), second);
  EXPECT_EQ(exam_bytes(id - 1, pupil_), first);
  // Another lesson, another pupil: none of it.
  EXPECT_FALSE(last_exam(pupil_, 104).value("exists", false));
  EXPECT_FALSE(last_exam(other_, 103).value("exists", false));
  EXPECT_EQ(exam_bytes(id, other_), "status 5");
  EXPECT_EQ(exam_bytes(kSpooledIds + 99, pupil_), "status 5");
  size_t files = 0;
  for (const auto& f : fs::directory_iterator(spool_)) files += f.path().extension() == ".exam";
  EXPECT_EQ(files, 2u);
}

TEST_F(ExamSpoolTest, UntrustedEntriesAreLeftOutAndTheRestServed) {
  auto put = [&](const std::string& name, const std::string& bytes) { std::ofstream(spool_ / name, std::ios::binary) << bytes; };
  const std::string good = exam(104, 50, 1, 1);
  put("1-1001.exam", good);
  put("2-1001.exam", "\xff\xff\xff\x0f not an exam");             // not a LearnExam
  put("3-1001.exam.part", exam(104, 90, 2, 0));                   // still being written
  put("1234567890-1001.exam", exam(104, 80, 2, 0));            // n beyond its digits
  put("4-10x1.exam", exam(104, 70, 2, 0));                        // a user id that is no number
  put("5.exam", exam(104, 60, 2, 0));                             // no user id
  put("+6-1001.exam", exam(104, 60, 2, 0));                       // a sign is no digit
  std::ofstream(spool_ / "7-1001.exam");
  fs::resize_file(spool_ / "7-1001.exam", (16u << 20) + 1);       // larger than an entry may be
  fs::create_directories(spool_ / "8-1001.exam");                 // no file

  const json last = last_exam(pupil_, 104);
  ASSERT_TRUE(last.value("exists", false)) << last.dump();
  EXPECT_EQ(last["exam"]["score"], 50);
  EXPECT_EQ(last["exam"]["exam_id"], std::to_string(kSpooledIds + 1));
  EXPECT_EQ(exam_bytes(kSpooledIds + 1, pupil_), good);
  for (long long n : {2, 3, 7, 8}) EXPECT_EQ(exam_bytes(kSpooledIds + n, pupil_), "status 5") << n;
  // The service is still there for the next call.
  EXPECT_TRUE(last_exam(pupil_, 104).value("exists", false));
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
  return out;
}

// What the client sends through the queue is the pupil's own state at the
// API: progress, counts, wrong words, scores and times of the course, the
// results list and the statistics, also after logging in again, and for
// no other pupil.
TEST_F(ExamSpoolTest, APupilsRecordsBecomeTheirOwnStateAcrossLogins) {
  const std::string when = today();
  const std::string where = "project_id: 1 pack_id: 5 course_id: 51";
  const std::string lesson = where + " chapter_id: 10 lesson_id: 103 created: '" + when + "' last_review_date: '" + when + "'";
  const json other_stats = ok("StatisticsCenter", "project_id: 0", other_);
  // Before any test: no results at all, as a pupil who took none has.
  for (const std::string& token : {pupil_, other_}) {
    const json none = ok("GetExamList", "page: 1 size: 100", token);
    EXPECT_EQ(none["list"], json::array());
    EXPECT_EQ(none["count"], "0");
  }
  auto record = records_.make(
      "mqComsumerV1.Record",
      "user_id: 1001 schedule { " + where + " schedule: 12.5 created: '" + when + "' }" +
          " entity { " + lesson + " entity_id: 1 is_error: true }" +   // missed at first: a wrong word
          " entity { " + lesson + " entity_id: 2 }" +                  // known at first
          " entity { " + lesson + " entity_id: 1 }" +                  // the repetition does not count again
          " exam { " + where + " title: 'Course test' type: 5 score: 100 correct_num: 4 total_num: 4 created: '" + when + "' }" +
          " duration { " + where + " time_frame: 2 duration: 600000 total_duration: 900000 created: '" + when + "' }");
  publish(record->SerializeAsString());
  // Another record only for the other pupil's sake: nothing of it is ours.
  publish(records_.make("mqComsumerV1.Record", "user_id: 1002 schedule { " + where + " schedule: 90 }")->SerializeAsString());

  const std::string again = login("pupil01");  // a new login, as after a logout
  const json d = ok("CourseDetail", where, again)["detail"];
  EXPECT_DOUBLE_EQ(d["s"].get<double>(), 12.5);
  EXPECT_EQ(d["chapter_lp"], json({{"10_103", "1"}}));
  EXPECT_EQ(d["lp"], "10_103_1");
  EXPECT_EQ(d["right"], json({{"10_103", 1}}));
  EXPECT_EQ(d["wrong"], json({{"10_103", 1}}));
  EXPECT_EQ(d["st_after"], 100);
  EXPECT_TRUE(d["course_is_finished"].get<bool>());
  EXPECT_EQ(d["valid"], json({{"2", "600000"}}));
  EXPECT_EQ(d["total"], json({{"2", "900000"}}));
  EXPECT_EQ(d["ct"], "2");
  EXPECT_EQ(ok("GetWordList", where + " category: 2", again)["wrong"], json({"1_5_51_10_103_1_0_" + when + "_" + when}));

  const json list = ok("GetExamList", "page: 1 size: 100", again)["list"];
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0]["title"], "Course test");  // the newest first
  EXPECT_EQ(list[0]["exam_id"], std::to_string(kSpooledIds + 1));
  EXPECT_EQ(ok("GetExamList", "page: 1 size: 100", other_)["list"].size() + 1, list.size());
  // the one test taken is the pupil's only result; the other pupil still has none
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(ok("GetExamList", "page: 1 size: 100", other_)["list"], json::array());

  const json stats = ok("StatisticsCenter", "project_id: 0", again);
  for (const char* period : {"total", "today", "week", "month"}) {
    EXPECT_EQ(std::stoll(stats[period]["sd"].get<std::string>()) - std::stoll(other_stats[period]["sd"].get<std::string>()), 600000)
        << period;
    EXPECT_EQ(std::stoll(stats[period]["sc"].get<std::string>()) - std::stoll(other_stats[period]["sc"].get<std::string>()), 1)
        << period;
  }
  const json days = ok("EntityCountList", "project_id: 1", again)["entity_count_list"];
  ASSERT_FALSE(days.empty());
  EXPECT_EQ(days.back()["day"], when.substr(0, 10));
  EXPECT_EQ(days.back()["n"], "2");

  // The other pupil's course is theirs alone.
  const json theirs = ok("CourseDetail", where, other_)["detail"];
  EXPECT_DOUBLE_EQ(theirs["s"].get<double>(), 90);
  EXPECT_FALSE(theirs.contains("st_after") && theirs["st_after"] == 100);
  EXPECT_EQ(ok("GetWordList", where + " category: 2", other_)["wrong"], json::array());
  EXPECT_EQ(ok("EntityCountList", "project_id: 1", other_)["entity_count_list"], json::array());
  EXPECT_FALSE(theirs["course_is_unlock"].get<bool>());
  // The sample account that sees every screen: each course open from the start.
  EXPECT_TRUE(ok("CourseDetail", where, login("explorer01"))["detail"]["course_is_unlock"].get<bool>());
}

// A local time text "%Y-%m-%d 10:00:00" of the day `days` after the first of
// this month (negative: before it).
std::string from_month_start(int days) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_mday = 1 + days;
  tm.tm_hour = 10;
  tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  std::mktime(&tm);
  char out[32];
  std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &tm);
  return out;
}

// Every figure of the statistics comes from the pupil's records, each
// period and the one before it counted alike: the courses learned are
// those with a lesson learned in the period (time spent in a course is no
// lesson learned), so a change never exceeds its count; the efficiency is
// the effective time over the time open. Another subject has none of it.
TEST_F(ExamSpoolTest, ThePeriodFiguresComeFromTheRecordsAlone) {
  const std::string now = today(), earlier = from_month_start(-10);
  auto item = [](const std::string& course, const std::string& created) {
    return "project_id: 1 pack_id: 5 course_id: " + course + " created: '" + created + "'";
  };
  // last month: a lesson of course 51, 10 minutes effective of 20 open
  publish(records_.make("mqComsumerV1.Record",
                        "user_id: 1001 entity { " + item("51", earlier) + " chapter_id: 10 lesson_id: 101 entity_id: 1 }" +
                            " duration { " + item("51", earlier) + " time_frame: 1 duration: 600000 total_duration: 1200000 }")
              ->SerializeAsString());
  // today: another lesson of 51 (a quarter of it done), and time in 51 and
  // 52 (5 minutes of 7, 1 of 3 and a bit): 52 has no lesson learned
  publish(records_.make("mqComsumerV1.Record",
                        "user_id: 1001 schedule { " + item("51", now) + " schedule: 25 }" +
                            " entity { " + item("51", now) + " chapter_id: 10 lesson_id: 102 entity_id: 2 }" +
                            " duration { " + item("51", now) + " time_frame: 2 duration: 300000 total_duration: 400000 }" +
                            " duration { " + item("52", now) + " time_frame: 2 duration: 100000 total_duration: 200000 }")
              ->SerializeAsString());
  const std::string again = login("pupil01");
  auto number = [](const json& v) { return v.is_string() ? std::stod(v.get<std::string>()) : v.get<double>(); };
  for (const char* project : {"0", "1"}) {
    const json stats = ok("StatisticsCenter", std::string("project_id: ") + project, again);
    auto figures = [&](const char* period) {
      std::vector<double> out;
      for (const char* f : {"sd", "se", "sc", "ts", "sd_incr", "se_incr", "sc_incr", "ts_incr"})
        out.push_back(number(stats[period][f]));
      return out;
    };
    // se 1000000 / 1800000, ts 25 of 3 courses
    EXPECT_EQ(figures("total"), (std::vector<double>{1000000, 55.56, 1, 8.33, 0, 0, 0, 0})) << project;
    // last month: 600000 of 1200000 (50 %), one course learned
    EXPECT_EQ(figures("month"), (std::vector<double>{400000, 66.67, 1, 8.33, -200000, 16.67, 0, 8.33})) << project;
    EXPECT_EQ(figures("today"), (std::vector<double>{400000, 66.67, 1, 8.33, 400000, 66.67, 1, 8.33})) << project;
    const auto week = figures("week");
    EXPECT_EQ(week[2], 1) << project;
    EXPECT_LE(week[6], week[2]) << project;
  }
  const json days = ok("EntityCountList", "project_id: 0", again)["entity_count_list"];
  ASSERT_EQ(days.size(), 2u) << days.dump();
  EXPECT_EQ(days[0]["day"], earlier.substr(0, 10));
  EXPECT_EQ(days[1]["day"], now.substr(0, 10));
  EXPECT_EQ(days[1]["n"], "1");
  // English: nothing
  const json english = ok("StatisticsCenter", "project_id: 3", again);
  for (const char* period : {"total", "today", "week", "month"}) {
    EXPECT_EQ(number(english[period]["sd"]), 0) << period;
    EXPECT_EQ(number(english[period]["sc"]), 0) << period;
  }
  EXPECT_EQ(ok("EntityCountList", "project_id: 3", again)["entity_count_list"], json::array());
}

// A course's efficiency is that of its own times, as the statistics' is of
// theirs; closing the course (CalcEfficiency) answers the one of the close
// before as `last_e`. Of equally advanced courses the one worked on last is
// ranked first.
TEST_F(ExamSpoolTest, ACoursesEfficiencyAndRankFollowItsRecords) {
  const std::string now = today();
  auto where = [](const std::string& course) { return "project_id: 1 pack_id: 5 course_id: " + course; };
  auto duration = [&](const std::string& course, int effective, int open) {
    publish(records_.make("mqComsumerV1.Record", "user_id: 1001 duration { " + where(course) + " created: '" + now +
                                                     "' time_frame: 2 duration: " + std::to_string(effective) +
                                                     " total_duration: " + std::to_string(open) + " }")
                ->SerializeAsString());
  };
  auto number = [](const json& v) { return v.is_string() ? std::stod(v.get<std::string>()) : v.get<double>(); };
  duration("53", 600000, 900000);
  const std::string again = login("pupil01");
  json d = ok("CourseDetail", where("53"), again)["detail"];
  EXPECT_DOUBLE_EQ(number(d["e"]), 66.67);
  EXPECT_DOUBLE_EQ(number(ok("StatisticsCenter", "project_id: 1", again)["total"]["se"]), 66.67);
  ok("CalcEfficiency", where("53"), again);
  d = ok("CourseDetail", where("53"), again)["detail"];
  EXPECT_EQ(std::vector<double>({number(d["e"]), number(d["last_e"])}), (std::vector<double>{66.67, 0}));
  duration("53", 300000, 300000);  // 900000 of 1200000
  ok("CalcEfficiency", where("53"), again);
  d = ok("CourseDetail", where("53"), again)["detail"];
  EXPECT_EQ(std::vector<double>({number(d["e"]), number(d["last_e"])}), (std::vector<double>{75, 66.67}));
  // 53 (worked on, no progress) before 52 (never opened), both at 0
  std::vector<std::string> order;
  const json sorted = ok("CourseSorted", "project_id: 1", again)["list"];
  for (const auto& entry : sorted) order.push_back(entry["course_id"].get<std::string>());
  EXPECT_EQ(order, (std::vector<std::string>{"53", "51", "52"}));
}

}  // namespace
