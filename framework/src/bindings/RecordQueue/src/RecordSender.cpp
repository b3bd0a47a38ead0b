#include "record-queue/RecordSender.h"

#include <algorithm>
#include <ctime>

#include "FileUtil.h"
#include "System.Runtime/RetryPause.h"
#include "record-queue/QueueFile.h"

namespace record_queue {

namespace {

using Failure = IBaseProducer::Failure;

std::chrono::milliseconds doubled(std::chrono::milliseconds timeout) {
  return std::min(RecordSender::kLongestTimeout, timeout * 2);
}

// The time-out of a record's next send as an earlier run left it: a send
// the journal notes without its outcome (a kill came mid-send) counts as
// one whose outcome stayed unknown.
std::chrono::milliseconds nextTimeout(const Learned& learned) {
  const auto timeout = std::min(RecordSender::kLongestTimeout, learned.timeout);
  return learned.unsettled.count() > 0 ? std::max(timeout, doubled(learned.unsettled)) : timeout;
}

}  // namespace

RecordSender::RecordSender() : thread_([this] { run(); }) {}

RecordSender::~RecordSender() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
  Fire ignored;
  std::lock_guard<std::mutex> lock(mutex_);
  closeLocked(ignored);
}

void RecordSender::fireAll(Lock& lock, Fire& fire) {
  if (fire.empty()) return;
  Fire now;
  now.swap(fire);
  lock.unlock();
  for (auto& f : now) f();
  lock.lock();
}

std::string RecordSender::path() const { return account_.folder + kQueueFileName; }

// The service's local date and time, as the page's header shows it.
std::string RecordSender::savedAt() const {
  const std::time_t now = std::time(nullptr) + std::time_t(serverOffset_.load());
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

void RecordSender::setServerTime(int64_t seconds) { serverOffset_ = seconds - int64_t(std::time(nullptr)); }

void RecordSender::open(Account account, Events events) {
  Lock lock(mutex_);
  Fire fire;
  closeLocked(fire);
  ++session_;
  open_ = true;
  serverOffset_ = account.serverOffset.count();
  account_ = std::move(account);
  events_ = std::move(events);
  sendTimeout_ = account_.sendTimeout;
  nextStart_ = Clock::now();
  unreachable_ = 0;
  // copies that writes killed half way left behind
  FileUtil::removeLeftoverCopies(path());
  QueueFile found = readQueueFile(path());
  for (size_t i = 0; i < found.records.size(); ++i) {
    Entry e;
    e.id = nextId_++;
    e.position = long(entries_.size());
    e.record = std::move(found.records[i]);
    e.timeout = nextTimeout(found.learned[i]);
    e.learned = e.timeout.count() > 0;
    sendTimeout_ = std::max(sendTimeout_, e.timeout);
    entries_.push_back(std::move(e));
  }
  fileText_ = std::move(found.text);
  fileKnown_ = true;
  if (found.damaged) {
    Damage d{path(), keepAside(path()), entries_.size(), found.lost};
    if (events_.damaged) fire.push_back([f = events_.damaged, d] { f(d); });
  }
  // a fresh file without the records the journal took, with what its
  // sends taught
  if (found.damaged || found.takenNoted > 0 || found.sendsNoted > 0) saveWhole(fire);
  wake_.notify_all();
  fireAll(lock, fire);
}

bool RecordSender::push(std::string record) {
  Lock lock(mutex_);
  if (!open_) return false;
  Entry e;
  e.id = nextId_++;
  e.record = std::move(record);
  entries_.push_back(std::move(e));
  Fire fire;
  saveWhole(fire);
  wake_.notify_all();
  fireAll(lock, fire);
  return true;
}

bool RecordSender::sendFront() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!open_ || !account_.producer || inFlight_ || entries_.empty()) return false;
  inFlight_ = entries_.front().id;
  wake_.notify_all();
  return true;
}

void RecordSender::close() {
  Lock lock(mutex_);
  Fire fire;
  closeLocked(fire);
  fireAll(lock, fire);
}

void RecordSender::closeLocked(Fire& fire) {
  if (!open_) return;
  saveWhole(fire);
  journal_.reset();
  open_ = false;
  ++session_;
  entries_.clear();
  inFlight_ = 0;
  unreachable_ = 0;
  account_ = Account{};
  events_ = Events{};
  sendTimeout_ = std::chrono::milliseconds(0);
  fileKnown_ = false;
}

size_t RecordSender::pending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

bool RecordSender::sending() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return inFlight_ != 0;
}

RecordSender::Entry* RecordSender::find(uint64_t id) {
  for (auto& e : entries_)
    if (e.id == id) return &e;
  return nullptr;
}

RecordSender::Entry* RecordSender::markDue(Clock::time_point now) {
  if (!open_ || !account_.producer || now < nextStart_) return nullptr;
  for (auto& e : entries_)
    if (e.notBefore <= now) {
      inFlight_ = e.id;
      return &e;
    }
  return nullptr;
}

void RecordSender::run() {
  Lock lock(mutex_);
  while (!stop_) {
    if (!inFlight_) markDue(Clock::now());
    if (inFlight_) {
      sendMarked(lock);
      continue;
    }
    // about to sleep: records taken since the file was last replaced leave
    // it now, so the file alone says what waits; failed sends only grow the
    // journal, which is folded in once it outgrows the file
    if (noted_ || journal_.size() > std::max(kLongestJournal, fileText_.size())) {
      Fire fire;
      saveWhole(fire);
      fireAll(lock, fire);
      continue;
    }
    if (!open_ || !account_.producer || entries_.empty()) {
      wake_.wait(lock);
      continue;
    }
    Clock::time_point due = entries_.front().notBefore;
    for (const auto& e : entries_) due = std::min(due, e.notBefore);
    wake_.wait_until(lock, std::max(due, nextStart_));
  }
}

void RecordSender::sendMarked(Lock& lock) {
  Entry* e = find(inFlight_);
  if (!e) {
    inFlight_ = 0;
    return;
  }
  e->timeout = std::max(e->timeout, sendTimeout_);
  const uint64_t id = e->id, session = session_;
  const std::string record = e->record;
  const auto timeout = e->timeout;
  const auto producer = account_.producer;
  const std::string tag = account_.tag, folder = account_.folder;
  // noted before it goes: a kill mid-send, or an unknown outcome, leaves
  // what it teaches (without the note, the send goes anyway)
  if (e->position >= 0 && fileKnown_) journal_.noteSending(path(), fileText_, size_t(e->position), timeout);
  busy_ = true;
  sendingId_ = id;
  lock.unlock();
  const bool sent =
      producer->publishPacked(reinterpret_cast<const uint8_t*>(record.data()), record.size(), tag, timeout);
  const std::string error = sent ? std::string() : producer->lastError();
  const Failure failure = sent ? Failure::kNone : producer->lastFailure();
  lock.lock();
  busy_ = false;
  sendingId_ = 0;
  Fire fire;
  if (session == session_) finished(id, sent, failure, error, fire);
  else if (sent) lateOutcome(folder, record, fire);
  fireAll(lock, fire);
}

void RecordSender::finished(uint64_t id, bool sent, Failure failure, const std::string& error, Fire& fire) {
  inFlight_ = 0;
  Entry* e = find(id);
  const auto now = Clock::now();
  std::string record;
  if (e && sent) {
    unreachable_ = 0;
    const long position = e->position;
    if (account_.keepSentRecords) record = e->record;
    entries_.erase(entries_.begin() + (e - entries_.data()));
    noteTaken(position, fire);
    nextStart_ = now;
  } else if (e && failure == Failure::kNotSent) {
    // the queue is out of reach, not this record: the whole queue pauses
    // and then tries one record; nothing reached the queue, nothing is learned
    ++unreachable_;
    noteSettled(*e);
    nextStart_ = now + System::Runtime::retryPauseAfter(unreachable_);
  } else if (e) {
    unreachable_ = 0;
    e->failures++;
    e->notBefore = now + System::Runtime::retryPauseAfter(e->failures);
    if (failure == Failure::kUnknown && e->timeout.count() > 0) {
      // the journal's note of this send already says so; it goes to the disk
      e->timeout = doubled(e->timeout);
      e->learned = true;
      sendTimeout_ = std::max(sendTimeout_, e->timeout);
      journal_.sync();
    } else {
      noteSettled(*e);
    }
    nextStart_ = now + kTick;
  }
  if (events_.settled)
    fire.push_back([f = events_.settled, sent, error, record = std::move(record)] { f(sent, error, record); });
}

void RecordSender::noteTaken(long position, Fire& fire) {
  if (entries_.empty()) return saveWhole(fire);  // a tidy empty file, no journal
  if (position >= 0 && fileKnown_ && journal_.note(path(), fileText_, size_t(position))) {
    noted_ = true;
    const auto now = Clock::now();
    if (now - lastSync_ >= kSyncEvery) {
      journal_.sync();
      lastSync_ = now;
    }
    return;
  }
  saveWhole(fire);
}

void RecordSender::noteSettled(const Entry& e) {
  if (e.position >= 0 && fileKnown_) journal_.noteSettled(path(), fileText_, size_t(e.position), learnedTimeout(e));
}

// The time-out a record's next send takes, as the file keeps it: raised by
// sends whose outcome stayed unknown, its own or those before it; the
// record in flight may be at the queue already, as after a time-out. 0 when
// nothing was learned.
std::chrono::milliseconds RecordSender::learnedTimeout(const Entry& e) const {
  auto timeout = e.learned ? e.timeout : std::chrono::milliseconds(0);
  if (sendTimeout_ > account_.sendTimeout) timeout = std::max(timeout, sendTimeout_);
  if (busy_ && e.id == sendingId_) timeout = std::max(timeout, doubled(e.timeout));
  return timeout;
}

void RecordSender::saveWhole(Fire& fire) {
  noted_ = false;
  std::vector<std::string> records;
  std::vector<std::chrono::milliseconds> timeouts;
  records.reserve(entries_.size());
  timeouts.reserve(entries_.size());
  for (const auto& e : entries_) {
    records.push_back(e.record);
    timeouts.push_back(learnedTimeout(e));
  }
  journal_.reset();
  const std::string text = queueFileText(records, savedAt(), timeouts);
  const std::string file = path();
  if (writeQueueFile(file, text)) {
    fileText_ = text;
    fileKnown_ = true;
    for (size_t i = 0; i < entries_.size(); ++i) entries_[i].position = long(i);
    return;
  }
  // the old file and its journal stay as they were; what is noted next
  // goes through a whole save again
  fileKnown_ = false;
  if (events_.error) fire.push_back([f = events_.error, file] { f("save " + file + " failed"); });
}

void RecordSender::lateOutcome(const std::string& folder, const std::string& record, Fire& fire) {
  if (open_ && account_.folder == folder) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->record == record) {
        // marked by sendFront() while this thread was busy: it never left
        if (it->id == inFlight_) {
          inFlight_ = 0;
          if (events_.settled)
            fire.push_back([f = events_.settled, kept = account_.keepSentRecords ? record : std::string()] {
              f(true, std::string(), kept);
            });
        }
        entries_.erase(it);
        return saveWhole(fire);
      }
    return;
  }
  const std::string file = folder + kQueueFileName;
  QueueFile found = readQueueFile(file);
  if (found.damaged) return;  // the next open keeps it aside and recovers it
  auto at = std::find(found.records.begin(), found.records.end(), record);
  if (at == found.records.end()) return;
  found.learned.erase(found.learned.begin() + (at - found.records.begin()));
  found.records.erase(at);
  std::vector<std::chrono::milliseconds> timeouts;
  for (const auto& learned : found.learned) timeouts.push_back(nextTimeout(learned));
  if (!writeQueueFile(file, queueFileText(found.records, savedAt(), timeouts)))
    if (events_.error) fire.push_back([f = events_.error, file] { f("save " + file + " failed"); });
}

}  // namespace record_queue
