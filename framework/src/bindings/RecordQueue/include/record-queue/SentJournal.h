// The note, beside a queue file, of its records' sends since the file was
// last replaced: draining a queue appends two short lines per record (its
// send, then its taking) instead of rewriting the whole file.
//
// The first line names the file text it belongs to (its size and CRC-32);
// each further line is the position of a taken record in that text's list,
// or, written before a send, the position and the send's time-out in
// milliseconds ("3 4000"): a record whose send is noted but not its taking
// may have reached the queue (a kill came mid-send, or its outcome stayed
// unknown). A send that surely did not reach it (it never connected, or
// the queue refused it) is settled by its position and the time-out the
// record's next send takes, after "=" ("3 =8000"; 0: the settings'), so a
// failed send costs the journal two short lines, never a whole file, and
// what earlier sends taught stays. Readers that do not know "=" skip the
// line and take the send as unsettled: a longer time-out, never a shorter.
// A journal whose first line does not match the file (the file was replaced
// and a kill came before the journal was removed) is never applied, and a
// last line without its line feed (a kill mid-write) is left out: that
// record is sent again, as a record in flight at a kill would be.
//
// Lines reach the file at once (a killed process loses none); they are
// flushed to the disk by sync(), which the queue calls at least once a
// second while it drains (when it pauses it replaces the file instead), so
// a power cut may make copies of records taken in that last second, never
// lose one.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <set>
#include <string>

namespace record_queue {

class SentJournal {
 public:
  SentJournal() = default;
  ~SentJournal();
  SentJournal(const SentJournal&) = delete;
  SentJournal& operator=(const SentJournal&) = delete;

  // The journal's path for a queue file.
  static std::string pathFor(const std::string& queuePath);
  struct Notes {
    std::set<size_t> taken;  // positions of the records the queue took
    // Positions of records whose last send was noted without its outcome,
    // with its time-out.
    std::map<size_t, std::chrono::milliseconds> sent;
    // Positions of records whose last send settled without reaching the
    // queue, with the time-out their next send takes.
    std::map<size_t, std::chrono::milliseconds> settled;
  };
  // The notes, when the journal of queuePath belongs to fileText; none
  // otherwise.
  static Notes read(const std::string& queuePath, const std::string& fileText);
  static void remove(const std::string& queuePath);

  // Notes that the record at position was taken from the file whose text
  // is fileText, starting the journal with its first line when needed;
  // false when it could not be written (the caller then replaces the file).
  bool note(const std::string& queuePath, const std::string& fileText, size_t position);
  // Notes, before it goes, that the record at position is sent with this
  // time-out; false when it could not be written.
  bool noteSending(const std::string& queuePath, const std::string& fileText, size_t position,
                   std::chrono::milliseconds timeout);
  // Notes that the last send of the record at position surely did not
  // reach the queue, and the time-out its next send takes.
  bool noteSettled(const std::string& queuePath, const std::string& fileText, size_t position,
                   std::chrono::milliseconds nextTimeout);
  // The bytes written since the journal was started.
  size_t size() const { return size_; }
  // Flushes the lines written so far to the disk.
  void sync();
  // Forgets the open journal (the file was replaced).
  void reset();

 private:
  bool append(const std::string& queuePath, const std::string& fileText, const std::string& line);

  int fd_ = -1;
  bool unsynced_ = false;
  size_t size_ = 0;
};

}  // namespace record_queue
