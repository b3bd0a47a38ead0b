/*
 * Encodes PCM in the capture format into a compressed byte stream appended to a caller-owned
 * vector. open() picks the encoder (AAC for the name "aac", MP2 for any other name), chooses a
 * sample format, and builds a resampler only when the encoder cannot take the input format.
 * encode() buffers bytes and hands whole frames to the encoder. close() pads and flushes the rest,
 * then frees everything. The three public calls share lock_ and are meant to run in the order
 * open, encode, close.
 */
#include "sdl-audio/AudioEncoder.h"

#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

std::string errorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof text);
  return text;
}

// An ADTS header makes each AAC packet a self-describing frame, so the
// output plays and probes as an ".aac" stream.
void writeAdtsHeader(std::vector<uint8_t>& out, const AVCodecContext* codec, int payload) {
  static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
  // Rates missing from the table leave index 15; for example, 44100 Hz matches kRates[4] and gives
  // 4.
  int rateIndex = 15;
  for (int i = 0; i < 13; ++i)
    if (kRates[i] == codec->sample_rate) rateIndex = i;
  const int profile = codec->profile >= 0 ? codec->profile : FF_PROFILE_AAC_LOW;  // object type - 1
  const int channels = codec->ch_layout.nb_channels;
  // The frame length includes the 7 header bytes pushed here. A 300-byte payload gives 307, which
  // spreads over 13 bits: 0 in the low bits of byte 3, 38 in byte 4, and 3 in the top three bits
  // of byte 5 (0x7F with the trailing ones).
  const int length = payload + 7;
  out.push_back(0xFF);
  out.push_back(0xF1);  // MPEG-4, layer 0, no CRC
  // The channel count spans two bytes: its bit 2 ends this byte and its low two bits start the
  // next. For 2 channels, this bit is 0 and byte 3 starts with 0b10.
  out.push_back(static_cast<uint8_t>((profile << 6) | (rateIndex << 2) | ((channels >> 2) & 1)));
  out.push_back(static_cast<uint8_t>(((channels & 3) << 6) | ((length >> 11) & 3)));
  out.push_back(static_cast<uint8_t>((length >> 3) & 0xFF));
  out.push_back(static_cast<uint8_t>(((length & 7) << 5) | 0x1F));
  out.push_back(0xFC);
}

}  // namespace

AudioEncoder::AudioEncoder(const System::Media::PcmFormat& format, std::string codecName, std::vector<uint8_t>& output)
    : format_(format), codecName_(std::move(codecName)), output_(output) {}

AudioEncoder::~AudioEncoder() {
  // Frees the codec, converter and frame even when close() was never called; a partial frame left
  // in pending_ is dropped unencoded.
  std::lock_guard<std::mutex> hold(lock_);
  release();
}

void AudioEncoder::release() {
  av_frame_free(&frame_);
  swr_free(&convert_);
  avcodec_free_context(&codec_);
  pending_.clear();
}

bool AudioEncoder::open() {
  std::lock_guard<std::mutex> hold(lock_);
  // If the encoder is already open, a second call keeps the existing codec and succeeds.
  if (codec_ != nullptr) return true;
  const AVCodec* codec = avcodec_find_encoder(codecName_ == "aac" ? AV_CODEC_ID_AAC : AV_CODEC_ID_MP2);
  if (codec == nullptr) {
    std::fprintf(stderr, "Codec not found\n");
    return false;
  }
  codec_ = avcodec_alloc_context3(codec);
  if (codec_ == nullptr) {
    std::fprintf(stderr, "Could not allocate audio codec context\n");
    return false;
  }
  const AVSampleFormat input = format_.bitsPerSample == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_U8;
  // The encoder's own sample format when it does not take the input's (AAC
  // wants planar float).
  AVSampleFormat wanted = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : input;
  // Input is used directly only if the encoder lists it; otherwise the encoder's first listed
  // format wins and a converter is built further down.
  for (const AVSampleFormat* f = codec->sample_fmts; f != nullptr && *f != AV_SAMPLE_FMT_NONE; ++f)
    if (*f == input) wanted = input;
  codec_->sample_rate = format_.sampleRate;
  av_channel_layout_default(&codec_->ch_layout, format_.channels);
  codec_->sample_fmt = wanted;
  codec_->bit_rate = 64000;
  const int rc = avcodec_open2(codec_, codec, nullptr);
  if (rc < 0) {
    std::fprintf(stderr, "Could not open codec , error is %s .\n", errorText(rc).c_str());
    // Each failure path frees what was made so far and leaves codec_ null, so a later open()
    // starts from scratch.
    release();
    return false;
  }
  if (wanted != input) {
    // The converter changes only the sample format; channel layout and rate are the same on both
    // sides.
    if (swr_alloc_set_opts2(&convert_, &codec_->ch_layout, wanted, format_.sampleRate, &codec_->ch_layout, input,
                            format_.sampleRate, 0, nullptr) < 0 ||
        swr_init(convert_) < 0) {
      std::fprintf(stderr, "Could not open codec , error is sample conversion .\n");
      release();
      return false;
    }
  }
  frame_ = av_frame_alloc();
  if (frame_ == nullptr) {
    release();
    return false;
  }
  frame_->format = codec_->sample_fmt;
  av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout);
  frame_->sample_rate = codec_->sample_rate;
  // Encoders without a fixed frame size report 0; frames then carry 1152 samples.
  frame_->nb_samples = codec_->frame_size > 0 ? codec_->frame_size : 1152;
  if (av_frame_get_buffer(frame_, 0) < 0) {
    release();
    return false;
  }
  return true;
}

// Runs with lock_ held after a successful open. Only the AAC path prefixes each packet with a
// header; other codecs' packets are appended bare.
void AudioEncoder::appendPacket(const uint8_t* data, int size) {
  if (codecName_ == "aac") writeAdtsHeader(output_, codec_, size);
  output_.insert(output_.end(), data, data + size);
}

bool AudioEncoder::receivePackets() {
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return false;
  for (;;) {
    // Drains every packet the encoder has ready. EAGAIN means it wants more input; EOF means a
    // flush has finished.
    const int rc = avcodec_receive_packet(codec_, packet);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
    if (rc < 0) {
      std::fprintf(stderr, "Error encoding audio frame: %s\n", errorText(rc).c_str());
      break;
    }
    appendPacket(packet->data, packet->size);
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  return true;
}

bool AudioEncoder::encodeFrame(const uint8_t* pcm) {
  // The encoder may still hold the frame's previous buffers; this makes sure the frame owns a
  // buffer that can be written over.
  if (av_frame_make_writable(frame_) < 0) return false;
  const int samples = frame_->nb_samples;
  if (convert_ != nullptr) {
    // Converts exactly one frame's worth of samples from pcm into the encoder's format.
    if (swr_convert(convert_, frame_->data, samples, &pcm, samples) < 0) return false;
  } else {
    std::memcpy(frame_->data[0], pcm, static_cast<size_t>(samples) * format_.bytesPerFrame());
  }
  // Timestamps count samples, so 1152-sample frames get pts 0, 1152, 2304 and so on.
  frame_->pts = nextPts_;
  nextPts_ += samples;
  const int rc = avcodec_send_frame(codec_, frame_);
  if (rc < 0) {
    std::fprintf(stderr, "Error encoding audio frame: %s\n", errorText(rc).c_str());
    return false;
  }
  return receivePackets();
}

bool AudioEncoder::encode(const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> hold(lock_);
  // Null or empty input, or an encoder that is not open, returns false without buffering anything.
  if (data == nullptr || length == 0 || codec_ == nullptr) return false;
  // Only whole frames are encoded. For example, with 2304-byte frames, 5000 bytes encode two
  // frames and leave 392 in pending_ for the next call.
  const size_t frameBytes = static_cast<size_t>(frame_->nb_samples) * format_.bytesPerFrame();
  pending_.insert(pending_.end(), data, data + length);
  size_t used = 0;
  for (; pending_.size() - used >= frameBytes; used += frameBytes)
    if (!encodeFrame(pending_.data() + used)) return false;
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
  return true;
}

bool AudioEncoder::close() {
  std::lock_guard<std::mutex> hold(lock_);
  if (codec_ == nullptr) return false;
  bool ok = true;
  // A partial last frame is padded to a full one; for example, 392 pending bytes grow to 2304.
  if (!pending_.empty()) {
    const size_t frameBytes = static_cast<size_t>(frame_->nb_samples) * format_.bytesPerFrame();
    // Silence in the input's own format: 0 for signed 16-bit, 0x80 for 8-bit.
    pending_.resize(frameBytes, format_.bitsPerSample == 16 ? 0 : 0x80);
    ok = encodeFrame(pending_.data());
  }
  // A null frame tells the encoder to flush, and the packets it still held are appended before
  // anything is freed.
  if (ok && avcodec_send_frame(codec_, nullptr) >= 0) receivePackets();
  // Releases in every case, so encode and close return false until open runs again.
  release();
  return ok;
}
