/*
 * Selects one stream of a MediaInput, creates and opens its decoder, and turns packets into frames
 * handed to a caller's callback. The frame queue it holds is filled and drained by callers. open
 * reuses a stream already chosen. close frees the decoder and any queued frames, so a later open
 * selects again.
 */
#include "FFMPEGContext.h"

#include "MediaInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace System {
namespace Media {

FFMPEGContext::~FFMPEGContext() { close(); }

bool FFMPEGContext::open(MediaInput& input, bool audio) {
  if (!input.isOpen()) {
    // A memory source is opened by the audio call only.
    if (input.isMemory() && !audio) return false;
    if (!input.open(nullptr)) return false;
  }
  // Once a stream is chosen, later calls return at once and reuse it.
  if (stream_ != nullptr) return true;
  AVFormatContext* format = input.format();
  streamIndex_ = av_find_best_stream(format, audio ? AVMEDIA_TYPE_AUDIO : AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (streamIndex_ < 0) {
    streamIndex_ = -1;
    return false;
  }
  stream_ = format->streams[streamIndex_];
  const AVCodec* codec = avcodec_find_decoder(stream_->codecpar->codec_id);
  if (codec == nullptr) return false;
  decoder_ = avcodec_alloc_context3(codec);
  if (decoder_ == nullptr) return false;
  if (avcodec_parameters_to_context(decoder_, stream_->codecpar) < 0) return false;
  // Lets the decoder read packet timestamps in the stream's time base.
  decoder_->pkt_timebase = stream_->time_base;
  return avcodec_open2(decoder_, codec, nullptr) >= 0;
}

void FFMPEGContext::decode(const AVPacket* packet, const std::function<void(AVFrame*)>& accept) {
  if (decoder_ == nullptr || !avcodec_is_open(decoder_)) return;
  if (avcodec_send_packet(decoder_, packet) < 0) return;
  for (;;) {
    AVFrame* frame = av_frame_alloc();
    if (frame == nullptr) return;
    // A negative answer means the decoder needs more input, is drained, or failed; each ends the
    // loop, and the unused frame is freed.
    if (avcodec_receive_frame(decoder_, frame) < 0) {
      av_frame_free(&frame);
      return;
    }
    // decode never frees a frame it hands over; from here the frame belongs to the callback.
    accept(frame);
  }
}

void FFMPEGContext::flush() {
  if (decoder_ != nullptr && avcodec_is_open(decoder_)) avcodec_flush_buffers(decoder_);
}

void FFMPEGContext::close() {
  // avcodec_free_context nulls decoder_, so close can run again, as the destructor does after an
  // explicit close.
  queue_.clear();
  avcodec_free_context(&decoder_);
  stream_ = nullptr;
  streamIndex_ = -1;
}

}  // namespace Media
}  // namespace System
