// Encodes interleaved PCM into MPEG audio layer II frames ("mp3", the name
// the pages use) or ADTS-framed AAC ("aac"), 64 kbit/s.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "System.Media/PcmFormat.h"

struct AVCodecContext;
struct AVFrame;
struct SwrContext;

class AudioEncoder {
 public:
  AudioEncoder(const System::Media::PcmFormat& format, std::string codecName, std::vector<uint8_t>& output);
  ~AudioEncoder();
  AudioEncoder(const AudioEncoder&) = delete;
  AudioEncoder& operator=(const AudioEncoder&) = delete;

  bool open();
  // Encodes the whole frames; a partial tail waits for more data or close.
  bool encode(const uint8_t* data, uint32_t length);
  // Writes the partial last frame (padded with silence) and the frames the
  // encoder held back, then frees the encoder. False when that failed.
  bool close();

 private:
  bool encodeFrame(const uint8_t* pcm);
  bool receivePackets();
  void appendPacket(const uint8_t* data, int size);
  void release();

  System::Media::PcmFormat format_;
  std::string codecName_;
  std::vector<uint8_t>& output_;
  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwrContext* convert_ = nullptr;  // when the encoder wants another sample format
  std::vector<uint8_t> pending_;
  int64_t nextPts_ = 0;
  std::mutex lock_;
};
