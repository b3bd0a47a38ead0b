// The learning records of the logged-in account on their way to the message
// queue: kept in the account folder's queue file (QueueFile.h) and sent one
// at a time, oldest first, by a thread of the sender's own.
//
// None may be lost or doubled:
// - a record is in the file (replaced whole, flushed) before push()
//   answers, and leaves it only after the queue's answer took it: the
//   journal beside the file notes it at once (SentJournal.h), and the file
//   is replaced when a record is queued, when the sending pauses (nothing
//   due) after records were sent, and at close(); a kill at any moment
//   loses nothing;
// - a record whose send failed waits a growing pause (1 s doubling up to a
//   minute) while the records behind it go on; it is never dropped;
// - a send that never connected (refused, no route, name not resolved, TLS
//   handshake failed) surely did not arrive and teaches the record nothing:
//   the whole queue pauses (1 s doubling up to a minute) and then tries one
//   record, so a pupil offline with a backlog knocks once per pause, and
//   each failed send costs the disk two journal lines, whatever the
//   backlog;
// - a send whose outcome is unknown (a time-out or a broken connection
//   after the request went out) may have reached the queue, which has no
//   idempotent send: the time-out doubles
//   (up to a minute) for that record and the ones sent after it, so a slow
//   but working queue stops getting copies. What a record learned stays
//   with it in the file, and a send cut short by a kill counts as one
//   whose outcome stayed unknown, so a restart does not meet the same
//   time-out again. A copy arrives only when the client dies (or the
//   network fails) in the middle of a send, between the request and the
//   note that the queue took it;
// - an outcome that comes after close() (leaving did not wait long enough)
//   is still kept: a record that arrived leaves the account's file, or its
//   queue when the account is open again.
//
// The thread sleeps while no record waits, or until the first paused
// record is due. After a success the next record goes at once; after a
// failure the next send starts no sooner than one tick (40 ms) later, or
// the queue's pause after a send that never connected.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MsgQueue/IBaseProducer.h"
#include "record-queue/SentJournal.h"

namespace record_queue {

class RecordSender {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kTick{40};
  static constexpr std::chrono::milliseconds kLongestTimeout{60000};
  // How often the journal is flushed to the disk while records leave.
  static constexpr std::chrono::milliseconds kSyncEvery{1000};
  // A journal longer than this and than the file is folded into the file
  // when the queue rests: failing for days does not grow it without end.
  static constexpr size_t kLongestJournal = 64 * 1024;

  struct Damage {
    std::string path, aside;  // aside: "" when no copy could be made
    size_t recovered = 0, lost = 0;
  };
  // Called on the sender's thread (settled) or the caller's (the others),
  // never under the sender's lock.
  struct Events {
    // After each send of the open account: sent, the error text of a
    // failure, and the record's bytes after a success when asked for.
    std::function<void(bool sent, const std::string& error, const std::string& record)> settled;
    std::function<void(const Damage&)> damaged;  // once, at open()
    std::function<void(const std::string&)> error;  // a file that could not be written
  };
  struct Account {
    std::string folder;  // the account folder, ending with "/"
    std::shared_ptr<IBaseProducer> producer;  // none: records are kept, not sent
    std::string tag;
    std::chrono::milliseconds sendTimeout{10000};
    bool keepSentRecords = false;  // hand each sent record to settled
    // The service's clock minus the system's, for "last_save_time".
    std::chrono::seconds serverOffset{0};
  };

  RecordSender();
  ~RecordSender();  // a send in flight ends first (its time-out at most)
  RecordSender(const RecordSender&) = delete;
  RecordSender& operator=(const RecordSender&) = delete;

  // Closes the open account, then reads this one's file (a damaged file is
  // kept aside, its readable records go on) and starts sending.
  void open(Account account, Events events);
  // Queues a record's bytes and saves; false when no account is open.
  bool push(std::string record);
  // Sends the oldest record now, paused or not; nothing while one is in
  // flight. False when nothing was started.
  bool sendFront();
  // Saves the queue; the account is closed. A send in flight ends later.
  void close();
  size_t pending() const;
  bool sending() const;
  // The service's time in seconds, as the page last said it.
  void setServerTime(int64_t seconds);

 private:
  struct Entry {
    uint64_t id = 0;
    std::string record;
    int failures = 0;
    Clock::time_point notBefore{};
    std::chrono::milliseconds timeout{0};
    bool learned = false;  // timeout was raised by an unknown outcome (kept in the file)
    long position = -1;  // in the saved file; -1 when it is not there
  };
  using Lock = std::unique_lock<std::mutex>;
  using Fire = std::vector<std::function<void()>>;

  void run();
  void sendMarked(Lock& lock);
  Entry* markDue(Clock::time_point now);
  Entry* find(uint64_t id);
  void finished(uint64_t id, bool sent, IBaseProducer::Failure failure, const std::string& error, Fire& fire);
  void noteSettled(const Entry& e);
  void lateOutcome(const std::string& folder, const std::string& record, Fire& fire);
  void noteTaken(long position, Fire& fire);
  void saveWhole(Fire& fire);
  std::chrono::milliseconds learnedTimeout(const Entry& e) const;
  void closeLocked(Fire& fire);
  std::string path() const;
  std::string savedAt() const;
  static void fireAll(Lock& lock, Fire& fire);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool open_ = false;
  uint64_t session_ = 0;  // changes at every open and close
  uint64_t nextId_ = 1;
  Account account_;
  Events events_;
  std::vector<Entry> entries_;
  // The send time-out of records not yet sent: the settings', raised by
  // each send whose outcome stayed unknown.
  std::chrono::milliseconds sendTimeout_{0};
  uint64_t inFlight_ = 0;  // the open account's record being sent, or marked to be
  int unreachable_ = 0;    // sends in a row that never reached the queue
  bool busy_ = false;      // the thread is in a send (maybe of a closed account)
  uint64_t sendingId_ = 0; // the record of that send
  Clock::time_point nextStart_{};
  std::string fileText_;   // the queue file's text as last written or read
  bool fileKnown_ = false; // fileText_ is what the file holds
  SentJournal journal_;
  bool noted_ = false;     // the journal holds records taken since fileText_
  Clock::time_point lastSync_{};
  std::atomic<int64_t> serverOffset_{0};
  std::thread thread_;
};

}  // namespace record_queue
