// One line stream: the Zstandard-compressed body of an answer, handed out a
// text line at a time. Decoding is lazy (1 KiB of input at a time into
// 5 KiB output steps), so a long answer is never decoded in one call; the
// compressed body is held whole. Each decoded byte is looked at once when
// lines are cut, and a line longer than kMaxLineBytes is refused: a few KiB
// of compressed input can expand to a line of gigabytes.
#pragma once

#include <zstd.h>

#include <mutex>
#include <optional>
#include <string>

class StreamState {
 public:
  StreamState();
  ~StreamState();
  StreamState(const StreamState&) = delete;
  StreamState& operator=(const StreamState&) = delete;

  static constexpr size_t kMaxLineBytes = size_t(4) << 20;

  // The answer's whole body; decoded text still held is dropped.
  void setCompressed(std::string body);

  // The next line with its line feed; once the body is used up, the last
  // piece without a line feed, then nothing. Every frame of the body is
  // decoded. Corrupt or cut-off input and a line past kMaxLineBytes throw
  // std::runtime_error (after the whole lines decoded before it), and again
  // at every later call.
  std::optional<std::string> nextLine();
  // Whole lines one after another (each with its line feed, the last piece
  // of the body without one), at least one and until they hold atLeast
  // bytes: a reader hands out many lines per call. An error found after
  // some lines ends the batch there; the next call throws it.
  std::optional<std::string> nextLines(size_t atLeast);
  // True once nothing is left to hand out (nothing held, nothing to decode).
  bool usedUp();

  // Callers hold this while they read, so that one state is read by one
  // caller at a time.
  std::mutex& readMutex() { return readMutex_; }

 private:
  // Appends the next whole line to out; false when none is decoded yet.
  bool cutLine(std::string& out);
  void decodeNextChunk();
  void appendDecoded(const char* data, size_t n);

  std::mutex readMutex_;
  ZSTD_DStream* stream_;
  std::string compressed_;
  size_t compressedPos_ = 0;
  std::string decoded_;
  size_t decodedPos_ = 0;  // where the next line starts
  size_t scannedPos_ = 0;  // decoded_ holds no line feed in [decodedPos_, scannedPos_)
  size_t lastLineStart_ = 0;  // just after the last line feed decoded
  bool frameOpen_ = false;  // the decoder is inside a frame
  std::string error_;
};
