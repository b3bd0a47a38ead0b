#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct AVFormatContext;
struct AVIOContext;

namespace System {
namespace Media {

// The demuxer of one playback, opened from a URL or path or from the
// player's copy of a byte buffer.
class MediaInput {
 public:
  // Answers true when a blocking network read should give up (the player is
  // stopping).
  using InterruptCheck = std::function<bool()>;

  MediaInput() = default;
  ~MediaInput();
  MediaInput(const MediaInput&) = delete;
  MediaInput& operator=(const MediaInput&) = delete;

  // The source of the next opening: a URL or path, or a copy of the bytes
  // (false when there are none).
  void setUrl(std::string url);
  bool setMemory(const uint8_t* data, uint32_t size);
  bool isMemory() const { return memory_ != nullptr || memoryIo_ != nullptr; }
  const std::string& url() const { return url_; }

  // Opens the demuxer and reads the stream information. A network source
  // gives up after 5 seconds without an answer.
  bool open(InterruptCheck interrupt);
  bool isOpen() const { return format_ != nullptr; }
  AVFormatContext* format() const { return format_; }

  // The input's duration in whole seconds, in ms; 0 when not open.
  int64_t durationMs() const;

  // Closes the demuxer and frees the memory copy (held by FFmpeg's I/O
  // context once opened) and forgets the source.
  void close();

 private:
  static int interruptCallback(void* self);

  std::string url_;
  uint8_t* memory_ = nullptr;  // FFmpeg-allocated copy until the I/O context takes it
  uint32_t memorySize_ = 0;
  AVIOContext* memoryIo_ = nullptr;
  AVFormatContext* format_ = nullptr;
  InterruptCheck interrupt_;
};

}  // namespace Media
}  // namespace System
