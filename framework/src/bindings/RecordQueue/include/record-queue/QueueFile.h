// An account's unsent learning records as its folder keeps them:
// "unsync_msg.data" holds {"message_list": [Base64 of each record, oldest
// first], "last_save_time": text} and is replaced whole (temporary file,
// flushed, renamed); records the queue took since the last replacement are
// noted in the journal beside it (SentJournal.h) and count as gone.
//
// What the queue learned about its records goes with them: after a send
// whose outcome stayed unknown, "send_timeouts" (after "last_save_time",
// only when one is raised) lists, parallel to "message_list", the time-out
// in milliseconds that each record's next send takes (0: the settings').
// Files without it, and readers that do not know it, read the records
// alone; a list that does not fit is left out, the records still read.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace record_queue {

constexpr const char* kQueueFileName = "unsync_msg.data";

// What the queue learned about a record from its sends.
struct Learned {
  // The time-out its next send takes; 0: the settings'.
  std::chrono::milliseconds timeout{0};
  // A send the journal notes without its outcome (a kill came mid-send),
  // with the time-out it went with; 0: none.
  std::chrono::milliseconds unsettled{0};
};

struct QueueFile {
  std::vector<std::string> records;  // each record's bytes, oldest first
  std::vector<Learned> learned;      // parallel to records
  bool damaged = false;
  size_t lost = 0;         // pieces of a damaged file that are no record
  size_t takenNoted = 0;   // records left out because the journal says they were taken
  // records left whose send the journal notes without its outcome, or
  // with a longer time-out than the file's
  size_t sendsNoted = 0;
  std::string text;        // the file as it was read
};

// The records of a queue file's text. A damaged text (cut short,
// overwritten, entries that are no record) still gives every complete
// quoted record that decodes. An empty text is an empty queue.
QueueFile parseQueueFile(const std::string& text);

// The file at path with its journal applied; a missing file is an empty
// queue.
QueueFile readQueueFile(const std::string& path);

// The text written for these records (each record's bytes) and, when one
// is above 0, their next sends' time-outs (parallel to records).
std::string queueFileText(const std::vector<std::string>& records, const std::string& savedAt,
                          const std::vector<std::chrono::milliseconds>& timeouts = {});

// Replaces the file with a text of queueFileText and drops its journal;
// false (the file and journal left as they were) when it cannot be written.
bool writeQueueFile(const std::string& path, const std::string& text);

// Copies a damaged file aside as "<path>.damaged-<UTC time as
// YYYYMMDD-HHMMSS>"; the copy's path, or "" when it could not be made.
std::string keepAside(const std::string& path);

}  // namespace record_queue
