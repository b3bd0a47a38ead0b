#pragma once

#include <cstdint>

#include "PcmFormat.h"

struct AVCodecContext;
struct AVFrame;
struct SwrContext;

namespace System {
namespace Media {

// Converts decoded audio into the sound output's interleaved PCM.
class AudioResampler {
 public:
  AudioResampler() = default;
  ~AudioResampler();
  AudioResampler(const AudioResampler&) = delete;
  AudioResampler& operator=(const AudioResampler&) = delete;

  // Sets up the conversion from the decoder's format to out; on failure it
  // prints why and the resampler stays unusable (frames then play as nothing).
  bool configure(const AVCodecContext* decoder, const PcmFormat& out);
  bool ready() const { return swr_ != nullptr; }
  const PcmFormat& output() const { return out_; }

  // A new frame holding input converted; bytes receives its PCM byte count.
  // Null on failure.
  AVFrame* convert(const AVFrame* input, uint32_t* bytes);
  void reset();

 private:
  SwrContext* swr_ = nullptr;
  PcmFormat out_;
  int outSampleFormat_ = 1;  // AV_SAMPLE_FMT_S16
  int inSampleRate_ = 0;
};

}  // namespace Media
}  // namespace System
