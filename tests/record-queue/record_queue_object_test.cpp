// The "RecordQueue" script object as the page uses it: one call per record
// (push) that converts, keeps and sends it; its events on the script thread.
#include "record-queue/RecordQueue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "FileUtil.h"
#include "MqObjectSuite.h"
#include "RecordQueueTesting.h"
#include "ScriptHandlers.h"
#include "net-asset/ProtoLoader.h"
#include "record-queue/QueueFile.h"

using engine::value;
using namespace std::chrono_literals;
using record_queue_test::TempFolder;
using record_queue_test::waitUntil;

namespace {

// Reads the proto file whole, in binary, from QM_PROTO_DIR; a file that cannot be opened gives an
// empty string.
std::string protoText(const std::string& name) {
  std::ifstream in(std::string(QM_PROTO_DIR) + "/" + name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The page's Net.PROTOS.
value protos() {
  // Each entry pairs a file name with its text, so create() gets the page's name-to-text map of
  // these three files.
  value::map_items files;
  for (const char* name : {"app_api.proto", "struct.proto", "learn_record.proto"}) files.push_back({name, protoText(name)});
  return value::make_map(std::move(files));
}

// A record as LearnRecords makes it, with texts beyond ASCII.
value learnRecord(int i) {
  // Only the exam differs between records: for i = 2 it gets course_id 72 and title "单元测验 2", and
  // the score 80.5 is not a whole number.
  value exam = value::make_map({{"course_id", 70 + i}, {"title", "单元测验 " + std::to_string(i)}, {"score", 80.5},
                                {"is_finished", true}});
  return value::make_map({{"entity", value::make_array()},
                          {"duration", value::make_array()},
                          {"exam", value::make_array({exam})},
                          {"schedule", value::make_array()},
                          {"user_id", 1001},
                          {"version", 1765800000}});
}

// Handlers of the events the queue raises, recording name and arguments.
struct QueueEvents {
  // The thread every handler is expected to run on; each handler checks it.
  TestScriptThread& script;
  std::mutex mutex;
  std::vector<ScriptEvent> events;
  // Set by any handler that runs off the script thread, and never cleared.
  bool offThread = false;
  // Builds open()'s argument: the given members plus handlers named settled, damaged and error,
  // each storing its name and first two arguments.
  value options(value::map_items members) {
    value o = value::make_map(std::move(members));
    for (const char* name : {"settled", "damaged", "error"})
      o.set_item(name, value::make_function([this, n = std::string(name)](const engine::value_array& args) {
        // Handlers may run while the test reads events through seen(), so both take the mutex.
        std::lock_guard<std::mutex> lock(mutex);
        if (!script.is_current()) offThread = true;
        events.push_back({n, args.at(0), args.at(1)});
        return value();
      }));
    return o;
  }
  // Returns a copy taken under the lock, so callers inspect it while handlers keep appending.
  std::vector<ScriptEvent> seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
};

class RecordQueueObjectTest : public mq_test::MqObjectSuite {
 protected:
  // The version "1.0.7" passed here is the tag the push test expects on every stored message.
  static value settings(const std::string& topic) { return MqObjectSuite::settings(topic, "", "1.0.7"); }
  // Runs a method on the script thread, as the page calls it.
  static value call(const value& queue, const std::string& method, std::vector<value> args = {}) {
    // run hands back the method's result, so the lambda's references to queue, method and args are
    // used only while this call lasts.
    return script->run([&] { return callMethod(queue, method, args); });
  }
  static value create() {
    const value p = protos();
    return RecordQueue::create(&p);
  }
};

}  // namespace

TEST_F(RecordQueueObjectTest, OnePushConvertsKeepsAndSendsTheRecord) {
  TempFolder dir;
  value queue = create();
  QueueEvents events{*script};
  ASSERT_EQ(call(queue, "open", {events.options({{"folder", dir.path}, {"settings", settings("rqo-push")},
                                                 {"debugCopies", true}})}),
            value(true));
  // The expected payloads come from serializing the same records through learn_record.proto alone,
  // so each stored payload must match byte for byte.
  ProtoLoader loader;
  ASSERT_TRUE(loader.load({{"learn_record.proto", protoText("learn_record.proto")}}));
  std::vector<std::string> expected;
  for (int i = 0; i < 3; ++i) {
    std::string bytes;
    ProtoLoader::createMessage(&loader, RecordQueue::kRecordType, learnRecord(i))->SerializePartialToString(&bytes);
    expected.push_back(bytes);
    EXPECT_EQ(call(queue, "push", {learnRecord(i)}), value(true));
  }
  // One event per push: the three records are settled.
  ASSERT_TRUE(waitUntil([&] { return events.seen().size() == 3; }));
  std::vector<std::string> got;
  for (auto& m : service->records("rqo-push").messages) {
    got.push_back(m.payload);
    EXPECT_EQ(m.tag, "1.0.7");
  }
  EXPECT_EQ(got, expected);
  for (const auto& e : events.seen()) {
    EXPECT_EQ(e.name, "settled");
    EXPECT_EQ(e.a, value(true));
    // debugCopies makes each settled event's second argument the sent bytes.
    EXPECT_TRUE(e.b.is_bytes()) << "the sent record's bytes for the development copy";
  }
  EXPECT_FALSE(events.offThread);
  EXPECT_EQ(call(queue, "pending"), value(0));
  EXPECT_EQ(call(queue, "sending"), value(false));
  EXPECT_EQ(record_queue::readQueueFile(dir.path + record_queue::kQueueFileName).records.size(), 0u);
}

TEST_F(RecordQueueObjectTest, RecordsThatDoNotConvertAreNeverQueued) {
  TempFolder dir;
  value queue = create();
  QueueEvents events{*script};
  // With null settings, records are kept but never sent.
  call(queue, "open", {events.options({{"folder", dir.path}, {"settings", value::null()}})});
  value notAList = learnRecord(1);
  // exam becomes a text instead of a list; below, an exam entry gains a numeric "record" member.
  // Neither converts, so push returns false.
  notAList.set_item("exam", "exam");
  value nestedNotAList = learnRecord(2);
  value exam = nestedNotAList.get_item("exam").array_items().at(0);
  exam.set_item("record", 5);
  nestedNotAList.set_item("exam", value::make_array({exam}));
  for (const value& bad : {value(), value("text"), value(5), notAList, nestedNotAList})
    EXPECT_EQ(call(queue, "push", {bad}), value(false)) << bad.to_string();
  EXPECT_EQ(call(queue, "pending"), value(0));
  EXPECT_EQ(call(queue, "push", {learnRecord(3)}), value(true));
  EXPECT_EQ(call(queue, "pending"), value(1)) << "without settings records wait";
  // No settings means nothing to send with.
  EXPECT_EQ(call(queue, "sendFront"), value(false));
  // close() empties what is held in memory, while the file keeps the one record.
  call(queue, "close");
  EXPECT_EQ(call(queue, "pending"), value(0));
  EXPECT_EQ(record_queue::readQueueFile(dir.path + record_queue::kQueueFileName).records.size(), 1u);
  EXPECT_TRUE(events.seen().empty());
}

TEST_F(RecordQueueObjectTest, ADamagedFileIsToldBeforeOpenReturns) {
  TempFolder dir;
  // The first entry is whole and the second is cut mid-text, so one record is recovered and one
  // lost.
  const std::string damaged = "{\"message_list\":[\"AQI=\",\"AP";
  ASSERT_TRUE(FileUtil::writeFile(dir.path + record_queue::kQueueFileName, damaged));
  value queue = create();
  QueueEvents events{*script};
  // Reading the events inside the same script-thread task as open() shows the damaged event
  // arrived before open() returned.
  const size_t told = script->run([&] {
    callMethod(queue, "open", {events.options({{"folder", dir.path}, {"settings", value::null()}})});
    return events.seen().size();
  });
  EXPECT_EQ(told, 1u);
  auto seen = events.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, "damaged");
  EXPECT_EQ(seen[0].a.get_item("recovered"), value(1));
  EXPECT_EQ(seen[0].a.get_item("lost"), value(1));
  EXPECT_EQ(seen[0].a.get_item("path").str(), dir.path + record_queue::kQueueFileName);
  const std::string aside = seen[0].a.get_item("aside").str();
  // The aside path must begin with the queue file's path followed by ".damaged-".
  EXPECT_EQ(aside.rfind(dir.path + record_queue::kQueueFileName + ".damaged-", 0), 0u) << aside;
  EXPECT_EQ(record_queue_test::readFile(aside), damaged) << "the damaged file is kept aside byte for byte";
  EXPECT_EQ(call(queue, "pending"), value(1));
}

TEST_F(RecordQueueObjectTest, MisuseIsAnException) {
  value queue = create();
  EXPECT_THROW(call(queue, "open", {value::make_map({{"settings", value::null()}})}), engine::script_error)
      << "a folder is needed";
  // Without an open account, push returns false instead of throwing.
  EXPECT_EQ(call(queue, "push", {learnRecord(0)}), value(false)) << "no account is open";
  EXPECT_EQ(call(queue, "destroy"), value(0));
  // After destroy, method calls return the error text "invalid instance" instead of a result.
  value after = call(queue, "push", {learnRecord(0)});
  EXPECT_TRUE(after.is_error_string());
  EXPECT_EQ(after.str(), "invalid instance");
  EXPECT_EQ(RecordQueue::passport().name, "RecordQueue");
}
