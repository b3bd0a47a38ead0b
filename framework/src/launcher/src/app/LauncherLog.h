// The updater's logger: records go to standard error and to up to 32 sinks
// (the log file is one), each line flushed at once so the log survives a
// crash. The state is static and valid from process start.
#pragma once

#include <cstdarg>
#include <ctime>
#include <string>

enum LogLevel { LOG_LEVEL_TRACE = 0, LOG_LEVEL_DEBUG, LOG_LEVEL_INFO, LOG_LEVEL_WARN, LOG_LEVEL_ERROR, LOG_LEVEL_FATAL };

// One record as a sink sees it. time is filled once per record, by the first
// writer that needs it.
struct LogRecord {
  const char* format;
  va_list* args;
  const char* file;
  int line;
  int level;
  void* userData;
  std::tm* time;
};

using LogSinkWrite = void (*)(LogRecord& record);

// "TRACE" .. "FATAL"; "?" for a level outside the table.
const char* logLevelName(int level);

// Stores the sink in the first free entry; -1 when all 32 are taken.
int addLogSink(LogSinkWrite write, void* userData, int minLevel);

// Opens path for appending as the file sink; false when it cannot be opened.
bool openLogFile(const std::string& path, int minLevel);
// Closes the log file; later records skip the file sink.
bool closeLogFile();
// The file sink: "%Y-%m-%d %H:%M:%S LEVEL file:line: message".
void writeFileRecord(LogRecord& record);

void logWrite(int level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

// The local time as "%d-%02d-%02d %02d:%02d:%02d" (year unpadded).
std::string nowString();

// "data/log/launcher.log", relative to the working directory.
extern const char* const kLauncherLogPath;

// Opens kLauncherLogPath in the working directory, deleting it first
// when it has grown over 10 MiB; without it records still reach stderr.
void initLogFile();

#define LOG_INFO(...) logWrite(LOG_LEVEL_INFO, __FILE__, __LINE__, __VA_ARGS__)
#define LOG_ERROR(...) logWrite(LOG_LEVEL_ERROR, __FILE__, __LINE__, __VA_ARGS__)
