#pragma once

#include <functional>

#include "FrameQueue.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;

namespace System {
namespace Media {

class MediaInput;

// One selected stream of the input with its decoder and its queue of
// decoded frames.
class FFMPEGContext {
 public:
  FFMPEGContext() = default;
  virtual ~FFMPEGContext();
  FFMPEGContext(const FFMPEGContext&) = delete;
  FFMPEGContext& operator=(const FFMPEGContext&) = delete;

  // Opens the input when it is not open yet, then the best stream of the
  // kind (audio or video) and its decoder.
  bool open(MediaInput& input, bool audio);
  virtual void close();

  // Sends one packet (null drains the decoder) and hands every frame it
  // gives back to accept; a refused packet yields none.
  void decode(const AVPacket* packet, const std::function<void(AVFrame*)>& accept);
  // Forgets the decoder's held-back frames (after a seek).
  void flush();

  int streamIndex() const { return streamIndex_; }
  AVStream* stream() const { return stream_; }
  AVCodecContext* decoder() const { return decoder_; }
  FrameQueue& queue() { return queue_; }

 private:
  int streamIndex_ = -1;
  AVStream* stream_ = nullptr;
  AVCodecContext* decoder_ = nullptr;
  FrameQueue queue_;
};

class AudioContext : public FFMPEGContext {};
class VideoContext : public FFMPEGContext {};

}  // namespace Media
}  // namespace System
