// An account's unsent learning records as its folder keeps them:
// "unsync_msg.data" holds {"message_list": [Base64 of each record, oldest
// first], "last_save_time": text} and is replaced whole (temporary file,
// flushed, renamed); records the queue took since the last replacement are
// noted in the journal beside it (SentJournal.h) and count as gone.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace record_queue {

constexpr const char* kQueueFileName = "unsync_msg.data";

struct QueueFile {
  std::vector<std::string> records;  // each record's bytes, oldest first
  bool damaged = false;
  size_t lost = 0;         // pieces of a damaged file that are no record
  size_t takenNoted = 0;   // records left out because the journal says they were taken
  std::string text;        // the file as it was read
};

// The records of a queue file's text. A damaged text (cut short,
// overwritten, entries that are no record) still gives every complete
// quoted record that decodes. An empty text is an empty queue.
QueueFile parseQueueFile(const std::string& text);

// The file at path with its journal applied; a missing file is an empty
// queue.
QueueFile readQueueFile(const std::string& path);

// The text written for these records (each record's bytes).
std::string queueFileText(const std::vector<std::string>& records, const std::string& savedAt);

// Replaces the file with a text of queueFileText and drops its journal;
// false (the file and journal left as they were) when it cannot be written.
bool writeQueueFile(const std::string& path, const std::string& text);

// Copies a damaged file aside as "<path>.damaged-<UTC time as
// YYYYMMDD-HHMMSS>"; the copy's path, or "" when it could not be made.
std::string keepAside(const std::string& path);

}  // namespace record_queue
