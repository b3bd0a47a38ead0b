// The learning records' queue file and its sender against the mq-service
// stand-in: what a file holds after every kind of damage, the journal of
// records taken, and the sender's side roads (a kill at chosen moments, a
// second open, logout and login, a peer slower than the time-out, an
// outcome after the account closed, a refused record among good ones).
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "FileUtil.h"
#include "MqStandIn.h"
#include "RecordQueueTesting.h"
#include "RefusingPort.h"
#include "MsgQueue/HttpProducer.h"
#include "record-queue/QueueFile.h"
#include "record-queue/RecordSender.h"
#include "record-queue/RecordText.h"
#include "record-queue/SentJournal.h"

using namespace record_queue;
using namespace std::chrono_literals;
using record_queue_test::readFile;
using record_queue_test::TempFolder;
using record_queue_test::waitForLine;
using record_queue_test::waitUntil;

namespace {

void writeFile(const std::string& path, const std::string& text) { ASSERT_TRUE(FileUtil::writeFile(path, text)); }

std::string record(int i) { return "record " + std::to_string(i) + " " + std::string(size_t(i), 'x'); }

// What reached the events of one open account.
struct Seen {
  std::mutex mutex;
  std::vector<std::pair<bool, std::string>> settled;
  std::vector<RecordSender::Damage> damaged;
  std::vector<std::string> errors;
  RecordSender::Events events() {
    RecordSender::Events e;
    e.settled = [this](bool sent, const std::string& error, const std::string& rec) {
      std::lock_guard<std::mutex> lock(mutex);
      settled.emplace_back(sent, sent ? rec : error);
    };
    e.damaged = [this](const RecordSender::Damage& d) {
      std::lock_guard<std::mutex> lock(mutex);
      damaged.push_back(d);
    };
    e.error = [this](const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex);
      errors.push_back(text);
    };
    return e;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return settled.size();
  }
  std::vector<std::pair<bool, std::string>> outcomes() {
    std::lock_guard<std::mutex> lock(mutex);
    return settled;
  }
};

}  // namespace

TEST(QueueFile, ReadsWhatItWrites) {
  // the text the page wrote (JSON.stringify), byte for byte
  const std::vector<std::string> records = {"\x01\x02", std::string("\0\xff\x10", 3), record(40)};
  const std::string text = queueFileText(records, "2026-12-15 10:00:00");
  const std::string head = "{\"message_list\":[\"AQI=\",\"AP8Q\",\"cmVj";
  const std::string tail = "\"],\"last_save_time\":\"2026-12-15 10:00:00\"}";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  const auto back = parseQueueFile(text);
  EXPECT_FALSE(back.damaged);
  EXPECT_EQ(back.records, records);
}

TEST(QueueFile, DamagedFilesGiveEveryReadableRecord) {
  const std::vector<std::string> three = {record(1), record(2), record(3)};
  const std::string whole = queueFileText(three, "2026-12-15 10:00:00");
  const std::string third = recordText(record(3));
  const size_t thirdAt = whole.find(third);
  struct Case {
    const char* name;
    std::string text;
    bool damaged;
    size_t records, lost;
  } cases[] = {
      {"empty file", "", false, 0, 0},
      {"no records", "{\"message_list\":[],\"last_save_time\":\"\"}", false, 0, 0},
      {"one record", queueFileText({record(7)}, ""), false, 1, 0},
      {"cut right after the last record's quote", whole.substr(0, thirdAt + third.size() + 1), true, 3, 0},
      {"cut right before the last record's closing quote", whole.substr(0, thirdAt + third.size()), true, 2, 1},
      {"cut inside the last record", whole.substr(0, thirdAt + third.size() / 2), true, 2, 1},
      {"cut before the list", whole.substr(0, 10), true, 0, 0},
      {"white space only", "\n", true, 0, 0},
      {"an entry that is no Base64", "{\"message_list\":[\"AQI=\",\"*\",\"AP8Q\"],\"last_save_time\":\"\"}", true, 2, 1},
      {"an empty entry", "{\"message_list\":[\"\",\"AQI=\"],\"last_save_time\":\"\"}", true, 1, 1},
      {"an entry that is no text", "{\"message_list\":[5,\"AQI=\"],\"last_save_time\":\"\"}", true, 1, 1},
      {"padding left out", "{\"message_list\":[\"AQI\"],\"last_save_time\":\"\"}", false, 1, 0},
  };
  for (const auto& c : cases) {
    const auto got = parseQueueFile(c.text);
    EXPECT_EQ(got.damaged, c.damaged) << c.name;
    EXPECT_EQ(got.records.size(), c.records) << c.name;
    EXPECT_EQ(got.lost, c.lost) << c.name;
  }
  EXPECT_EQ(parseQueueFile(whole.substr(0, thirdAt + third.size() + 1)).records, three);
}

TEST(SentJournal, NotesApplyOnlyToTheirFile) {
  TempFolder dir;
  const std::vector<std::string> four = {record(0), record(1), record(2), record(3)};
  const std::string text = queueFileText(four, "2026-12-15 10:00:00");
  writeFile(dir.file(), text);
  {
    SentJournal journal;
    ASSERT_TRUE(journal.note(dir.file(), text, 2));
    ASSERT_TRUE(journal.note(dir.file(), text, 0));
  }
  auto got = readQueueFile(dir.file());
  EXPECT_EQ(got.records, (std::vector<std::string>{record(1), record(3)}));
  EXPECT_EQ(got.takenNoted, 2u);
  // a line cut by a kill is no note: that record goes again
  {
    std::ofstream out(SentJournal::pathFor(dir.file()), std::ios::app);
    out << "3";
  }
  EXPECT_EQ(readQueueFile(dir.file()).records.size(), 2u);
  // the file replaced, the journal left behind by a kill: not applied
  writeFile(dir.file(), queueFileText(four, "2026-12-15 10:00:01"));
  EXPECT_EQ(readQueueFile(dir.file()).records, four);
  // replacing through writeQueueFile drops it
  ASSERT_TRUE(writeQueueFile(dir.file(), text));
  EXPECT_FALSE(FileUtil::exists(SentJournal::pathFor(dir.file())));
  EXPECT_EQ(readQueueFile(dir.file()).records, four);
}

// What the queue learned about its records (the time-out of each one's next
// send) is written after them; files without it, and lists that do not fit
// them, still give every record.
TEST(QueueFile, WhatTheQueueLearnedStaysWithItsRecords) {
  const std::vector<std::string> two = {record(1), record(2)};
  const std::string written = queueFileText(two, "2026-12-15 10:00:00", {0ms, 4000ms});
  const std::string tail = "\"last_save_time\":\"2026-12-15 10:00:00\",\"send_timeouts\":[0,4000]}";
  EXPECT_EQ(written.substr(written.size() - tail.size()), tail);
  EXPECT_EQ(queueFileText(two, "", {0ms, 0ms}), queueFileText(two, "")) << "nothing learned: the page's form";
  const std::string list = "{\"message_list\":[\"AQI=\",\"AP8Q\"],\"last_save_time\":\"\"";
  struct Case {
    const char* name;
    std::string text;
    std::vector<int64_t> timeouts;
  } cases[] = {
      {"as written", written, {0, 4000}},
      {"the page's form", list + "}", {0, 0}},
      {"one entry short", list + ",\"send_timeouts\":[4000]}", {0, 0}},
      {"a negative entry", list + ",\"send_timeouts\":[4000,-1]}", {0, 0}},
      {"an entry that is a text", list + ",\"send_timeouts\":[\"4000\",0]}", {0, 0}},
      {"a number, no list", list + ",\"send_timeouts\":4000}", {0, 0}},
      {"beyond any time-out", list + ",\"send_timeouts\":[18446744073709551615,7]}", {24 * 3600 * 1000, 7}},
  };
  for (const auto& c : cases) {
    const auto got = parseQueueFile(c.text);
    EXPECT_FALSE(got.damaged) << c.name;
    ASSERT_EQ(got.records.size(), 2u) << c.name;
    ASSERT_EQ(got.learned.size(), 2u) << c.name;
    for (size_t i = 0; i < 2; ++i) EXPECT_EQ(got.learned[i].timeout.count(), c.timeouts[i]) << c.name << " " << i;
  }
}

// A send noted before it went and never noted as taken (a kill came
// mid-send) stays with its record, the last one noted; a line cut by a kill
// is left out. A send settled without reaching the queue is no unsettled
// send, and keeps what earlier sends of its record taught.
TEST(SentJournal, ASendWithoutItsOutcomeStaysWithItsRecord) {
  TempFolder dir;
  const std::vector<std::string> four = {record(0), record(1), record(2), record(3)};
  const std::string text = queueFileText(four, "2026-12-15 10:00:00", {0ms, 0ms, 8000ms, 0ms});
  writeFile(dir.file(), text);
  {
    SentJournal journal;
    ASSERT_TRUE(journal.noteSending(dir.file(), text, 0, 2000ms));
    ASSERT_TRUE(journal.note(dir.file(), text, 0));
    ASSERT_TRUE(journal.noteSending(dir.file(), text, 1, 2000ms));
    ASSERT_TRUE(journal.noteSending(dir.file(), text, 1, 4000ms));
    // an unknown outcome at 2 s, then a send at 4 s that never connected
    ASSERT_TRUE(journal.noteSending(dir.file(), text, 3, 2000ms));
    ASSERT_TRUE(journal.noteSending(dir.file(), text, 3, 4000ms));
    ASSERT_TRUE(journal.noteSettled(dir.file(), text, 3, 4000ms));
  }
  {
    std::ofstream out(SentJournal::pathFor(dir.file()), std::ios::app);
    out << "2 50";
  }
  const auto got = readQueueFile(dir.file());
  EXPECT_EQ(got.records, (std::vector<std::string>{record(1), record(2), record(3)}));
  ASSERT_EQ(got.learned.size(), 3u);
  EXPECT_EQ(got.learned[0].timeout, 0ms);
  EXPECT_EQ(got.learned[0].unsettled, 4000ms);
  EXPECT_EQ(got.learned[1].timeout, 8000ms);
  EXPECT_EQ(got.learned[1].unsettled, 0ms);
  EXPECT_EQ(got.learned[2].timeout, 4000ms);
  EXPECT_EQ(got.learned[2].unsettled, 0ms);
  EXPECT_EQ(got.takenNoted, 1u);
  EXPECT_EQ(got.sendsNoted, 2u);
}

class RecordSenderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { service = new mq_test::MqStandIn; }
  static void TearDownTestSuite() { delete service; }

  // An account sending to the suite's stand-in, or to the one at endpoint.
  static RecordSender::Account account(const std::string& folder, const std::string& topic,
                                       std::chrono::milliseconds timeout = 5000ms, std::string endpoint = "") {
    RecordSender::Account a;
    a.folder = folder;
    a.producer = std::make_shared<HttpProducer>(endpoint.empty() ? service->endpoint() : endpoint,
                                                mq_test::kAccessId, mq_test::kAccessKey, topic, "", timeout);
    a.sendTimeout = timeout;
    return a;
  }
  static std::vector<std::string> arrived(const std::string& topic, const mq_test::MqStandIn* at = service) {
    std::vector<std::string> out;
    for (auto& m : at->records(topic).messages) out.push_back(m.payload);
    return out;
  }
  static size_t saved(const std::string& file) { return readQueueFile(file).records.size(); }

  static mq_test::MqStandIn* service;
};
mq_test::MqStandIn* RecordSenderTest::service = nullptr;

TEST_F(RecordSenderTest, DrainsInOrderAndLeavesAnEmptyFile) {
  TempFolder dir;
  RecordSender sender;
  Seen seen;
  auto a = account(dir.path, "rq-drain");
  a.keepSentRecords = true;
  sender.open(a, seen.events());
  std::vector<std::string> pushed;
  for (int i = 0; i < 30; ++i) {
    pushed.push_back(record(i));
    ASSERT_TRUE(sender.push(record(i)));
  }
  ASSERT_TRUE(waitUntil([&] { return sender.pending() == 0 && !sender.sending(); }));
  EXPECT_EQ(arrived("rq-drain"), pushed);
  EXPECT_EQ(readQueueFile(dir.file()).records.size(), 0u);
  EXPECT_EQ(parseQueueFile(readFile(dir.file())).records.size(), 0u) << "the empty queue is written whole";
  EXPECT_FALSE(FileUtil::exists(SentJournal::pathFor(dir.file())));
  ASSERT_TRUE(waitUntil([&] { return seen.count() == 30; }));
  EXPECT_EQ(seen.outcomes().front(), std::make_pair(true, record(0))) << "the sent record's bytes when asked for";
}

// A client killed with SIGKILL at chosen moments of queueing and draining,
// then started again on its folder: every record queued arrives, and only
// the record in flight at the kill may arrive twice.
TEST_F(RecordSenderTest, AKillAtAnyMomentLosesNothingAndDoublesAtMostTheRecordInFlight) {
  const int count = 25;
  struct Case {
    const char* topic;
    size_t arrivedBeforeKill;  // 0: while records are still being queued
  } cases[] = {{"rq-kill-0", 0}, {"rq-kill-1", 1}, {"rq-kill-6", 6}, {"rq-kill-17", 17}};
  for (const auto& c : cases) {
    TempFolder dir;
    const std::string endpoint = service->endpoint();
    int said[2];
    ASSERT_EQ(pipe2(said, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(said[1], 1);
      execl(QM_RECORD_QUEUE_CHILD, QM_RECORD_QUEUE_CHILD, dir.path.c_str(), endpoint.c_str(), mq_test::kAccessId,
            mq_test::kAccessKey, c.topic, std::to_string(count).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(said[1]);
    if (c.arrivedBeforeKill > 0) {
      // the child sends while it still pushes: every record is queued
      // before the arrivals are counted
      EXPECT_TRUE(waitForLine(said[0], "kept " + std::to_string(count))) << c.topic;
      EXPECT_TRUE(waitUntil([&] { return arrived(c.topic).size() >= c.arrivedBeforeKill; })) << c.topic;
    } else {
      waitUntil([&] { return FileUtil::exists(dir.file()); });
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(said[0]);
    const auto before = arrived(c.topic);
    const auto kept = readQueueFile(dir.file());
    EXPECT_FALSE(kept.damaged) << c.topic;

    RecordSender again;
    again.open(account(dir.path, c.topic), {});
    ASSERT_TRUE(waitUntil([&] { return again.pending() == 0 && !again.sending(); })) << c.topic;
    const auto after = arrived(c.topic);
    std::map<std::string, int> copies;
    for (const auto& r : after) copies[r]++;
    std::set<std::string> queued(before.begin(), before.end());
    queued.insert(kept.records.begin(), kept.records.end());
    for (const auto& r : queued) EXPECT_GE(copies[r], 1) << c.topic << ": lost " << r;
    int doubled = 0;
    for (const auto& [r, n] : copies) {
      EXPECT_LE(n, 2) << c.topic << ": " << r;
      doubled += n - 1;
    }
    EXPECT_LE(doubled, 1) << c.topic << ": only the record in flight may come twice";
    // each push is kept before the next starts: what was queued is the
    // first records, none missing, all of them once the child said so
    std::set<std::string> first;
    for (size_t i = 0; i < queued.size(); ++i) first.insert(record(int(i)));
    EXPECT_EQ(queued, first) << c.topic << ": a pushed record went missing";
    if (c.arrivedBeforeKill > 0) EXPECT_EQ(queued.size(), size_t(count)) << c.topic;
    EXPECT_EQ(saved(dir.file()), 0u);
  }
}

TEST_F(RecordSenderTest, ADamagedFileIsKeptAsideAndItsRecordsGoOn) {
  TempFolder dir;
  const std::vector<std::string> four = {record(1), record(2), record(3), record(4)};
  const std::string whole = queueFileText(four, "2026-12-15 10:00:00");
  const std::string last = recordText(record(4));
  const std::string cut = whole.substr(0, whole.find(last) + last.size() / 2);  // cut mid-write
  writeFile(dir.file(), cut);
  RecordSender sender;
  Seen seen;
  sender.open(account(dir.path, "rq-damaged"), seen.events());
  ASSERT_EQ(seen.damaged.size(), 1u) << "told before open() returns";
  EXPECT_EQ(seen.damaged[0].recovered, 3u);
  EXPECT_EQ(seen.damaged[0].lost, 1u);
  EXPECT_EQ(seen.damaged[0].path, dir.file());
  EXPECT_EQ(seen.damaged[0].aside.rfind(dir.file() + ".damaged-", 0), 0u);
  EXPECT_EQ(readFile(seen.damaged[0].aside), cut) << "kept byte for byte";
  ASSERT_TRUE(waitUntil([&] { return sender.pending() == 0; }));
  EXPECT_EQ(arrived("rq-damaged"), (std::vector<std::string>{record(1), record(2), record(3)}));
  sender.close();
  // the next login finds a sound file and says nothing
  Seen next;
  sender.open(account(dir.path, "rq-damaged"), next.events());
  EXPECT_TRUE(next.damaged.empty());
  EXPECT_EQ(sender.pending(), 0u);
}

// Logout and login again, and a second open() without a close(): the records
// saved by the first go on in the second, each once; another account's
// records stay in its own folder.
TEST_F(RecordSenderTest, ASecondOpenAndLoginAgainKeepEveryRecordOnce) {
  TempFolder pupil, other;
  RecordSender sender;
  RecordSender::Account nowhere;  // no settings: records are kept, not sent
  nowhere.folder = pupil.path;
  sender.open(nowhere, {});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sender.push(record(i)));
  EXPECT_FALSE(sender.sendFront()) << "nothing to send with";
  sender.close();
  EXPECT_FALSE(sender.push(record(9))) << "no account open";
  EXPECT_EQ(sender.pending(), 0u);
  EXPECT_EQ(saved(pupil.file()), 3u);

  RecordSender::Account otherAccount;
  otherAccount.folder = other.path;
  sender.open(otherAccount, {});
  ASSERT_TRUE(sender.push(record(50)));
  // a second open closes the first account, saving it
  sender.open(account(pupil.path, "rq-again"), {});
  EXPECT_EQ(saved(other.file()), 1u);
  ASSERT_TRUE(sender.push(record(3)));
  ASSERT_TRUE(waitUntil([&] { return sender.pending() == 0 && !sender.sending(); }));
  sender.close();
  sender.open(account(pupil.path, "rq-again"), {});
  EXPECT_EQ(sender.pending(), 0u);
  EXPECT_EQ(arrived("rq-again"), (std::vector<std::string>{record(0), record(1), record(2), record(3)}));
  EXPECT_EQ(saved(other.file()), 1u);
}

// A queue slower than the first time-out: its own stand-in answers
// "fault-delay" after kSlowAnswer and stores the record then, even when the
// client gave up. The first send (kFirstTimeout) surely times out; the
// doubled time-out outlasts the answer by 3 s, a margin kept wide since a
// loaded machine makes the stand-in answer late, and only a length of time
// tells a slow queue.
constexpr auto kSlowAnswer = 6000ms;
constexpr auto kFirstTimeout = 4500ms;

// The first send's outcome is unknown: the time-out doubles for it and the
// records after it.
TEST_F(RecordSenderTest, ASlowPeerGetsAtMostOneCopy) {
  mq_test::MqStandIn slow(kSlowAnswer);
  TempFolder dir;
  RecordSender sender;
  Seen seen;
  sender.open(account(dir.path, "fault-delay", kFirstTimeout, slow.endpoint()), seen.events());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sender.push(record(100 + i)));
  ASSERT_TRUE(waitUntil([&] { return sender.pending() == 0 && !sender.sending(); }, 120s));
  // the first attempt's late store is in by now
  ASSERT_TRUE(waitUntil([&] { return arrived("fault-delay", &slow).size() >= 4; }));
  const auto got = arrived("fault-delay", &slow);
  EXPECT_EQ(std::count(got.begin(), got.end(), record(100)), 2);
  EXPECT_EQ(std::count(got.begin(), got.end(), record(101)), 1);
  EXPECT_EQ(std::count(got.begin(), got.end(), record(102)), 1);
  const auto first = seen.outcomes().at(0);
  EXPECT_EQ(first.first, false);
  EXPECT_EQ(first.second.rfind("MQExceptionBase: curl error 28", 0), 0u) << first.second;
  EXPECT_EQ(saved(dir.file()), 0u);
}

// A queue slower than the first time-out (see kSlowAnswer) and a client
// stopped at each step:
// what the first send taught (it may be at the queue; its next send waits
// longer) outlives the stop, so the record arrives at most twice. Without
// it every restart met the same time-out and sent one more copy.
TEST_F(RecordSenderTest, ASlowQueueAndAStopAtEachStepSendARecordAtMostTwice) {
  mq_test::MqStandIn slow(kSlowAnswer);
  const std::string endpoint = slow.endpoint();
  const std::string firstTimeout = std::to_string(kFirstTimeout.count());
  // A child client sending "record 0 " (queued when first) with the first
  // time-out, killing itself at a failed send when asked to.
  auto start = [&](const TempFolder& dir, const std::string& topic, bool first, bool dieOnFailure) {
    const pid_t child = fork();
    if (child == 0) {
      execl(QM_RECORD_QUEUE_CHILD, QM_RECORD_QUEUE_CHILD, dir.path.c_str(), endpoint.c_str(), mq_test::kAccessId,
            mq_test::kAccessKey, topic.c_str(), first ? "1" : "0", firstTimeout.c_str(),
            dieOnFailure ? "die-on-failure" : "", static_cast<char*>(nullptr));
      _exit(127);
    }
    return child;
  };
  auto stop = [](pid_t child) {
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
  };
  enum Step { kWhileTheFirstSendWaits, kAtEachTimeOut, kLoggedOutAfterTheTimeOut };
  const struct {
    const char* topic;
    Step step;
  } cases[] = {{"fault-delay-stop-waiting", kWhileTheFirstSendWaits},
               {"fault-delay-stop-timed-out", kAtEachTimeOut},
               {"fault-delay-logout", kLoggedOutAfterTheTimeOut}};
  const std::string sent = "record 0 ";
  for (const auto& c : cases) {
    TempFolder dir;
    switch (c.step) {
      case kWhileTheFirstSendWaits: {
        const pid_t child = start(dir, c.topic, true, false);
        EXPECT_TRUE(waitUntil([&] { return slow.records(c.topic).attempts >= 1; })) << c.topic;
        stop(child);
        break;
      }
      case kAtEachTimeOut:
        // the client dies at each failed send and starts again, three
        // times at most, until the record is gone from its file
        for (int round = 0; round < 3 && (round == 0 || saved(dir.file()) > 0); ++round) {
          const pid_t child = start(dir, c.topic, round == 0, true);
          int status = 0;
          bool died = false;
          EXPECT_TRUE(waitUntil([&] {
            died = waitpid(child, &status, WNOHANG) == child;
            return died || (FileUtil::exists(dir.file()) && saved(dir.file()) == 0);
          })) << c.topic;
          if (!died) stop(child);
        }
        break;
      case kLoggedOutAfterTheTimeOut: {
        RecordSender sender;
        Seen seen;
        sender.open(account(dir.path, c.topic, kFirstTimeout, endpoint), seen.events());
        ASSERT_TRUE(sender.push(sent));
        ASSERT_TRUE(waitUntil([&] { return seen.count() >= 1; })) << c.topic;
        EXPECT_FALSE(seen.outcomes()[0].first) << c.topic;
        sender.close();
        break;
      }
    }
    // the next run sends what is left
    RecordSender again;
    again.open(account(dir.path, c.topic, kFirstTimeout, endpoint), {});
    ASSERT_TRUE(waitUntil([&] { return again.pending() == 0 && !again.sending(); }, 60s)) << c.topic;
    // every send the stand-in took is stored once its delay is over
    ASSERT_TRUE(waitUntil([&] {
      const auto r = slow.records(c.topic);
      return r.attempts > 0 && size_t(r.attempts) == r.messages.size();
    })) << c.topic;
    const auto all = arrived(c.topic, &slow);
    const auto copies = std::count(all.begin(), all.end(), sent);
    EXPECT_GE(copies, 1) << c.topic;
    EXPECT_LE(copies, 2) << c.topic;
    EXPECT_EQ(saved(dir.file()), 0u) << c.topic;
  }
}

// Leaving did not wait: the account closes with a record in flight. The
// queue takes it afterwards; it leaves the saved file, and the queue of the
// account opened again, without being sent twice.
TEST_F(RecordSenderTest, AnOutcomeAfterTheAccountClosedIsKept) {
  struct Case {
    const char* name;
    bool openAgain;
  } cases[] = {{"closed", false}, {"open again", true}};
  for (const auto& c : cases) {
    TempFolder dir;
    RecordSender sender;
    const auto before = arrived("fault-delay").size();
    sender.open(account(dir.path, "fault-delay", 20000ms), {});
    ASSERT_TRUE(sender.push(record(200)));
    ASSERT_TRUE(waitUntil([&] { return sender.sending(); })) << c.name;
    sender.close();
    EXPECT_EQ(saved(dir.file()), 1u) << c.name;
    if (c.openAgain) {
      sender.open(account(dir.path, "fault-delay", 20000ms), {});
      EXPECT_FALSE(sender.sending()) << "the closed account's send is not this one's";
      ASSERT_TRUE(waitUntil([&] { return sender.pending() == 0; })) << c.name;
    } else {
      ASSERT_TRUE(waitUntil([&] { return saved(dir.file()) == 0; })) << c.name;
    }
    EXPECT_EQ(arrived("fault-delay").size() - before, 1u) << c.name;
  }
}

// A record the queue refuses waits a growing pause (1, 2, 4 s ...) while the
// records behind it go on; it is kept, never dropped.
TEST_F(RecordSenderTest, ARefusedRecordWaitsWhileTheOthersGo) {
  TempFolder dir;
  RecordSender sender;
  Seen seen;
  sender.open(account(dir.path, "rq-refused"), seen.events());
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(sender.push(std::string("a ") + mq_test::kRefusedMarker));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(sender.push(record(i)));
  ASSERT_TRUE(waitUntil([&] { return sender.pending() == 1; }));
  ASSERT_TRUE(waitUntil([&] { return service->records("rq-refused").attempts >= 6; }));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_GE(seconds, 3.0) << "three refusals take 1 s and 2 s of pauses";
  EXPECT_EQ(arrived("rq-refused"), (std::vector<std::string>{record(0), record(1), record(2)}));
  sender.close();
  const auto kept = readQueueFile(dir.file()).records;
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(kept[0].find(mq_test::kRefusedMarker), std::string::npos);
  std::lock_guard<std::mutex> lock(seen.mutex);
  EXPECT_EQ(seen.settled.front().first, false);
  EXPECT_EQ(seen.settled.front().second.rfind("MessageRejected:", 0), 0u) << seen.settled.front().second;
}

// An account folder that cannot be written: the record still waits in
// memory and goes, and the failure is said.
TEST_F(RecordSenderTest, AFolderThatCannotBeWrittenIsSaid) {
  RecordSender sender;
  Seen seen;
  sender.open(account("/proc/no-such-folder/", "rq-unwritable"), seen.events());
  ASSERT_TRUE(sender.push(record(1)));
  ASSERT_TRUE(waitUntil([&] { return sender.pending() == 0; }));
  EXPECT_EQ(arrived("rq-unwritable"), std::vector<std::string>{record(1)});
  std::lock_guard<std::mutex> lock(seen.mutex);
  ASSERT_FALSE(seen.errors.empty());
  EXPECT_EQ(seen.errors[0], "save /proc/no-such-folder/unsync_msg.data failed");
}

// A queue out of reach (its connections refused): nothing reached it, so no
// record learns a longer time-out, and the whole queue pauses (1 s, 2 s, ...)
// between tries of its oldest record instead of every record knocking on
// its own. Once the queue is back the records go in order, each once.
TEST_F(RecordSenderTest, AQueueOutOfReachPausesAsAWholeAndTeachesNothing) {
  TempFolder dir;
  RefusingPort down;
  std::vector<std::string> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back(record(i));
  ASSERT_TRUE(writeQueueFile(dir.file(), queueFileText(twenty, "2026-12-15 10:00:00")));
  RecordSender sender;
  Seen seen;
  const auto started = std::chrono::steady_clock::now();
  sender.open(account(dir.path, "rq-outage", 2000ms, down.endpoint()), seen.events());
  ASSERT_TRUE(waitUntil([&] { return seen.count() >= 3; }));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_GE(seconds, 3.0) << "the queue's pauses of 1 s and 2 s come between its first three tries";
  for (const auto& [sent, error] : seen.outcomes()) {
    EXPECT_FALSE(sent);
    EXPECT_EQ(error.rfind("MQExceptionBase: curl error 7: ", 0), 0u) << error;
  }
  // every try was of the oldest record, and settled as teaching nothing
  std::istringstream journal(readFile(SentJournal::pathFor(dir.file())));
  std::string line;
  std::getline(journal, line);
  int tries = 0;
  while (std::getline(journal, line)) {
    EXPECT_EQ(line.rfind("0 ", 0), 0u) << line;
    tries += line.find('=') == std::string::npos;
  }
  EXPECT_GE(tries, 3);
  const auto kept = readQueueFile(dir.file());
  EXPECT_EQ(kept.records, twenty);
  for (const auto& learned : kept.learned) {
    EXPECT_EQ(learned.timeout, 0ms);
    EXPECT_EQ(learned.unsettled, 0ms) << "a kill now would not double the record tried";
  }
  down.release();
  mq_test::MqStandIn back(3000ms, down.port());
  ASSERT_TRUE(waitUntil([&] { return sender.pending() == 0 && !sender.sending(); }, 60s));
  EXPECT_EQ(arrived("rq-outage", &back), twenty);
  sender.close();
  EXPECT_EQ(readFile(dir.file()).find("send_timeouts"), std::string::npos);
}

// While the queue is out of reach a failed send costs the disk two journal
// lines, the same for a backlog of 10 records as for 1,000: the queue file
// is not written again.
TEST_F(RecordSenderTest, AFailedSendCostsTheDiskTheSameWhateverTheBacklog) {
  RefusingPort down;
  // The queue file and its journal as a failed send left them, seen in its
  // "settled" event, before the sender goes on.
  struct Disk {
    ino_t inode;
    timespec modified;
    uint64_t journal;
  };
  struct Backlog {
    size_t length = 0;
    TempFolder dir;
    std::mutex mutex;
    std::vector<Disk> disk;
    RecordSender sender;  // stops before what its events touch
  };
  std::vector<std::unique_ptr<Backlog>> backlogs;
  for (size_t length : {size_t(10), size_t(1000)}) {
    auto b = std::make_unique<Backlog>();
    b->length = length;
    std::vector<std::string> records;
    for (size_t i = 0; i < length; ++i) records.push_back(record(int(i)));
    ASSERT_TRUE(writeQueueFile(b->dir.file(), queueFileText(records, "2026-12-15 10:00:00")));
    RecordSender::Events events;
    events.settled = [at = b.get()](bool, const std::string&, const std::string&) {
      struct stat file {};
      stat(at->dir.file().c_str(), &file);
      const uint64_t journal = FileUtil::fileSize(SentJournal::pathFor(at->dir.file()));
      std::lock_guard<std::mutex> lock(at->mutex);
      at->disk.push_back({file.st_ino, file.st_mtim, journal});
    };
    b->sender.open(account(b->dir.path, "rq-outage", 2000ms, down.endpoint()), events);
    backlogs.push_back(std::move(b));
  }
  std::set<uint64_t> grown;
  for (auto& b : backlogs) {
    ASSERT_TRUE(waitUntil([&] {
      std::lock_guard<std::mutex> lock(b->mutex);
      return b->disk.size() >= 3;
    })) << b->length;
    std::lock_guard<std::mutex> lock(b->mutex);
    for (size_t i = 1; i < 3; ++i) {
      const Disk &before = b->disk[i - 1], &after = b->disk[i];
      EXPECT_EQ(after.inode, before.inode) << b->length << ": the queue file was replaced";
      EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec) << b->length;
      EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec) << b->length;
      EXPECT_LE(after.journal - before.journal, 32u) << b->length << ": failed send " << i + 1;
      grown.insert(after.journal - before.journal);
    }
  }
  EXPECT_EQ(grown.size(), 1u) << "the same bytes for each failed send, whatever the backlog";
}

// A kill in the middle of replacing the queue file leaves its temporary copy
// beside it; the next open sweeps such copies, and only them.
TEST_F(RecordSenderTest, CopiesThatAKilledWriteLeftAreSweptAtOpen) {
  TempFolder dir;
  ASSERT_TRUE(writeQueueFile(dir.file(), queueFileText({record(1)}, "2026-12-15 10:00:00")));
  const std::string leftovers[] = {dir.file() + ".copy-4242-0", dir.file() + ".copy-4242-1",
                                   dir.file() + ".copy-17-9"};
  const std::string others[] = {dir.path + "other.data.copy-4242-0", dir.file() + ".damaged-20261215-100000"};
  for (const auto& path : leftovers) writeFile(path, "{\"message_list\":[\"cmVj");
  for (const auto& path : others) writeFile(path, "kept");
  RecordSender sender;
  RecordSender::Account keptOnly;
  keptOnly.folder = dir.path;
  sender.open(keptOnly, {});
  for (const auto& path : leftovers) EXPECT_FALSE(FileUtil::exists(path)) << path;
  for (const auto& path : others) EXPECT_EQ(readFile(path), "kept") << path;
  EXPECT_EQ(sender.pending(), 1u);
}

// A file and journal as an earlier version left them (time-outs a pupil
// offline learned, kept after the records; a record taken; a send cut short
// by a kill) open: the taken record stays gone, the others go once, in
// order, and the file ends empty, its journal gone.
TEST_F(RecordSenderTest, AFileAnEarlierVersionLeftStillOpens) {
  TempFolder dir;
  std::string text = "{\"message_list\":[";
  for (int i = 0; i < 4; ++i) text += (i ? ",\"" : "\"") + recordText(record(i)) + "\"";
  text += "],\"last_save_time\":\"2026-12-15 10:00:00\",\"send_timeouts\":[60000,60000,60000,60000]}";
  writeFile(dir.file(), text);
  writeFile(SentJournal::pathFor(dir.file()), "unsync_msg " + std::to_string(text.size()) + " " + [&] {
    std::ostringstream crc;
    crc << std::hex << crc32(0L, reinterpret_cast<const Bytef*>(text.data()), uInt(text.size()));
    return crc.str();
  }() + "\n0 60000\n0\n1 60000\n");
  const auto read = readQueueFile(dir.file());
  ASSERT_EQ(read.records, (std::vector<std::string>{record(1), record(2), record(3)}));
  EXPECT_EQ(read.learned[0].unsettled, 60000ms);
  EXPECT_EQ(read.learned[2].timeout, 60000ms);
  RecordSender sender;
  sender.open(account(dir.path, "rq-earlier"), {});
  ASSERT_TRUE(waitUntil([&] { return sender.pending() == 0 && !sender.sending(); }));
  EXPECT_EQ(arrived("rq-earlier"), (std::vector<std::string>{record(1), record(2), record(3)}));
  sender.close();
  EXPECT_TRUE(parseQueueFile(readFile(dir.file())).records.empty());
  EXPECT_FALSE(FileUtil::exists(SentJournal::pathFor(dir.file())));
}
