/*
 * Writes log records to standard error and to a fixed table of sinks, one line per record.
 * logWrite formats a record once, shows it on stderr, then passes it to each sink whose level it
 * reaches. Sinks fill the table from the front and are never removed, so the first empty entry
 * ends the walk. The file sink reaches the stream through the address of logFile. openLogFile and
 * closeLogFile only swap that stream, and the sink's entry stays in place.
 */
#include "LauncherLog.h"

#include <cstdio>
#include <cstdint>
#include <string>

#include "FileUtil.h"

namespace {

constexpr int kMaxSinks = 32;
constexpr std::uint64_t kLogSizeLimit = 0xA00000;  // 10 MiB

struct Sink {
  LogSinkWrite write;
  void* userData;
  int minLevel;
};

const char* const kLevelNames[] = {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "FATAL"};

// Zero-initialised; an entry with a null write marks the end of the used part of the table.
Sink sinks[kMaxSinks] = {};
const int stderrMinLevel = LOG_LEVEL_TRACE;
const bool quiet = false;
std::FILE* logFile = nullptr;

std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  return parts;
}

// The message of a record on one line: a line break inside a message (a path
// or a server text) would otherwise forge a record of its own.
void writeMessage(std::FILE* out, const char* format, va_list* args) {
  va_list copy;
  va_copy(copy, *args);
  char small[512];
  const int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return;
  std::string text;
  if (static_cast<size_t>(length) < sizeof small) {
    text.assign(small, static_cast<size_t>(length));
  } else {
    text.resize(static_cast<size_t>(length) + 1);
    va_copy(copy, *args);
    std::vsnprintf(&text[0], text.size(), format, copy);
    va_end(copy);
    text.resize(static_cast<size_t>(length));
  }
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  std::fputs(text.c_str(), out);
}

void writeLine(std::FILE* out, const char* timeFormat, const std::tm& time, const LogRecord& record) {
  char stamp[64];
  std::strftime(stamp, sizeof stamp, timeFormat, &time);
  std::fprintf(out, "%s %-5s %s:%d: ", stamp, logLevelName(record.level), record.file, record.line);
  writeMessage(out, record.format, record.args);
  std::fputc('\n', out);
  std::fflush(out);
}

}  // namespace

const char* logLevelName(int level) {
  // Level 5 gives "FATAL"; 6 or -1 gives "?".
  return level >= 0 && level <= LOG_LEVEL_FATAL ? kLevelNames[level] : "?";
}

int addLogSink(LogSinkWrite write, void* userData, int minLevel) {
  for (Sink& sink : sinks) {
    if (!sink.write) {
      sink = Sink{write, userData, minLevel};
      return 0;
    }
  }
  return -1;
}

bool openLogFile(const std::string& path, int minLevel) {
  // The new file is opened before the old one is closed, so a failed open leaves the current log
  // file in use.
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (!file) return false;
  if (logFile) std::fclose(logFile);
  logFile = file;
  // A reopened file keeps its one sink entry, so no record is written twice.
  for (Sink& sink : sinks) {
    if (sink.write == &writeFileRecord && sink.userData == &logFile) {
      sink.minLevel = minLevel;
      return true;
    }
  }
  // The sink stores &logFile, not the stream itself, so later reopens and closes take effect
  // without touching the table.
  addLogSink(&writeFileRecord, &logFile, minLevel);
  return true;
}

bool closeLogFile() {
  if (logFile) std::fclose(logFile);
  logFile = nullptr;
  return true;
}

void writeFileRecord(LogRecord& record) {
  // The sink holds the place of the stream, so a closed file is skipped
  // rather than written after close.
  std::FILE* out = *static_cast<std::FILE**>(record.userData);
  if (!out || !record.time) return;
  writeLine(out, "%Y-%m-%d %H:%M:%S", *record.time, record);
}

void logWrite(int level, const char* file, int line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The time is read at most once per record: either the stderr line or the first sink that needs
  // it fills it, and later sinks reuse it.
  std::tm time{};
  LogRecord record{format, &args, file, line, level, nullptr, nullptr};
  if (!quiet && level >= stderrMinLevel) {
    time = localNow();
    record.time = &time;
    writeLine(stderr, "%H:%M:%S", time, record);
  }
  for (const Sink& sink : sinks) {
    // Entries are filled in order and never cleared, so nothing follows the first empty one.
    if (!sink.write) break;
    if (level < sink.minLevel) continue;
    if (!record.time) {
      time = localNow();
      record.time = &time;
    }
    record.userData = sink.userData;
    sink.write(record);
  }
  va_end(args);
}

std::string nowString() {
  const std::tm t = localNow();
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0; for example, 124 and 0 become 2024-01.
  std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  return text;
}

const char* const kLauncherLogPath = "data/log/launcher.log";

void initLogFile() {
  const std::string path = kLauncherLogPath;
  const std::string folder = FileUtil::parentPath(path);
  // The folder is made before the size check and the open, because fopen in append mode does not
  // create folders.
  if (!FileUtil::exists(folder)) FileUtil::createDirectories(folder);
  if (FileUtil::fileSize(path) > kLogSizeLimit) FileUtil::removeFile(path);
  openLogFile(path, LOG_LEVEL_DEBUG);
}
