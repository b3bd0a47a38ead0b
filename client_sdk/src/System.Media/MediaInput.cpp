/*
 * Holds one media source, either a URL or a private copy of a memory buffer, and opens it as an
 * FFmpeg format context with an interrupt callback. setUrl and setMemory close any previous source
 * first. open does nothing once a context exists. close releases the format context, the custom
 * I/O context with its buffer, and any copy not yet opened, so it can run from any state.
 */
#include "MediaInput.h"

#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

namespace System {
namespace Media {

MediaInput::~MediaInput() { close(); }

void MediaInput::setUrl(std::string url) {
  close();
  url_ = std::move(url);
}

bool MediaInput::setMemory(const uint8_t* data, uint32_t size) {
  close();
  // Null or empty data leaves no source, and open then fails.
  if (data == nullptr || size == 0) return false;
  memory_ = static_cast<uint8_t*>(av_malloc(size));
  if (memory_ == nullptr) return false;
  std::memcpy(memory_, data, size);
  memorySize_ = size;
  return true;
}

int MediaInput::interruptCallback(void* self) {
  auto* input = static_cast<MediaInput*>(self);
  // Answering 1 makes FFmpeg abort the blocking operation; with no check set it never aborts.
  return input->interrupt_ && input->interrupt_() ? 1 : 0;
}

bool MediaInput::open(InterruptCheck interrupt) {
  // Once a context exists, the interrupt check passed to a later call is ignored.
  if (format_ != nullptr) return true;
  interrupt_ = std::move(interrupt);
  AVFormatContext* format = avformat_alloc_context();
  if (format == nullptr) return false;
  format->interrupt_callback.callback = &MediaInput::interruptCallback;
  format->interrupt_callback.opaque = this;

  int opened;
  if (memory_ != nullptr) {
    // Without callbacks FFmpeg reads the buffer as the whole read-only
    // stream. From here the I/O context owns the copy (it may replace it
    // while probing), so it is freed through the context only.
    memoryIo_ = avio_alloc_context(memory_, static_cast<int>(memorySize_), 0, nullptr, nullptr, nullptr, nullptr);
    if (memoryIo_ == nullptr) {
      avformat_free_context(format);
      return false;
    }
    // Cleared so that close does not free the buffer the I/O context now owns.
    memory_ = nullptr;
    format->pb = memoryIo_;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // With custom I/O the bytes come from pb, not from a file of this name.
    opened = avformat_open_input(&format, "nothing", nullptr, nullptr);
  } else if (!url_.empty()) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "timeout", "5000000", 0);
    opened = avformat_open_input(&format, url_.c_str(), nullptr, &options);
    // The dictionary is freed after the open call, which releases any entries it left unused.
    av_dict_free(&options);
  } else {
    avformat_free_context(format);
    return false;
  }
  if (opened < 0) return false;  // avformat_open_input freed the context
  format_ = format;
  return avformat_find_stream_info(format_, nullptr) >= 0;
}

int64_t MediaInput::durationMs() const {
  if (format_ == nullptr || format_->duration == AV_NOPTS_VALUE || format_->duration < 0) return 0;
  // The duration is in AV_TIME_BASE units, and whole seconds are taken before scaling: 2,750,000
  // gives 2000 ms.
  return format_->duration / AV_TIME_BASE * 1000;
}

void MediaInput::close() {
  if (format_ != nullptr) avformat_close_input(&format_);
  if (memoryIo_ != nullptr) {
    // Probing may have replaced the buffer, so the one freed is whatever the I/O context holds
    // now.
    av_freep(&memoryIo_->buffer);
    avio_context_free(&memoryIo_);
  }
  // memory_ is non-null only for a copy that was never handed to open.
  av_freep(&memory_);
  memorySize_ = 0;
  url_.clear();
}

}  // namespace Media
}  // namespace System
