/*
 * Converts decoded audio frames into interleaved PCM of an output format through libswresample,
 * either 8-bit unsigned or 16-bit signed. configure must succeed before convert does anything. It
 * rebuilds the context from the decoder's channel layout, sample rate and sample format. convert
 * then allocates a new output frame for each input frame, sized to cover the samples swresample
 * still holds from earlier calls. reset frees the context, so convert answers null until configure
 * succeeds again.
 */
#include "AudioResampler.h"

#include <cstdio>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace System {
namespace Media {

AudioResampler::~AudioResampler() { reset(); }

void AudioResampler::reset() { swr_free(&swr_); }

bool AudioResampler::configure(const AVCodecContext* decoder, const PcmFormat& out) {
  reset();
  out_ = out;
  // Any bitsPerSample other than 8 selects 16-bit signed; the byte count in convert makes the same
  // split.
  outSampleFormat_ = out.bitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
  inSampleRate_ = decoder->sample_rate;
  swr_ = swr_alloc();
  if (swr_ == nullptr) {
    std::printf("Could not allocate resampler context , error message\n");
    return false;
  }
  AVChannelLayout inLayout{};
  // A layout with unspecified order, or one that fails to copy, falls back to the default layout
  // for its channel count, so a stream that reports only a count still configures.
  if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&inLayout, &decoder->ch_layout) < 0)
    av_channel_layout_default(&inLayout, decoder->ch_layout.nb_channels);
  AVChannelLayout outLayout{};
  if (out.channels == 2)
    outLayout = AV_CHANNEL_LAYOUT_STEREO;
  else
    av_channel_layout_default(&outLayout, out.channels);
  av_opt_set_chlayout(swr_, "in_chlayout", &inLayout, 0);
  av_opt_set_int(swr_, "in_sample_rate", decoder->sample_rate, 0);
  av_opt_set_sample_fmt(swr_, "in_sample_fmt", decoder->sample_fmt, 0);
  av_opt_set_chlayout(swr_, "out_chlayout", &outLayout, 0);
  av_opt_set_int(swr_, "out_sample_rate", out.sampleRate, 0);
  av_opt_set_sample_fmt(swr_, "out_sample_fmt", static_cast<AVSampleFormat>(outSampleFormat_), 0);
  // The local layouts are released once they have been handed to the options.
  av_channel_layout_uninit(&inLayout);
  av_channel_layout_uninit(&outLayout);
  if (swr_init(swr_) < 0) {
    std::printf("Failed to initialize the resampling context, Error message is :\n");
    // A failed init frees the context, so ready() answers false and convert answers null.
    reset();
    return false;
  }
  return true;
}

AVFrame* AudioResampler::convert(const AVFrame* input, uint32_t* bytes) {
  *bytes = 0;
  if (swr_ == nullptr) return nullptr;
  // The delay counts input-rate samples still held inside the resampler. For example, with 100
  // held, 1024 new samples and 44100 to 48000 Hz, 1124*48000/44100 rounds up to 1224 output
  // samples, so the buffer fits all the output this call can produce.
  const int64_t outSamples =
      av_rescale_rnd(swr_get_delay(swr_, inSampleRate_) + input->nb_samples, out_.sampleRate, inSampleRate_, AV_ROUND_UP);
  AVFrame* frame = av_frame_alloc();
  if (frame == nullptr) return nullptr;
  frame->format = outSampleFormat_;
  if (out_.channels == 2)
    frame->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
  else
    av_channel_layout_default(&frame->ch_layout, out_.channels);
  frame->sample_rate = out_.sampleRate;
  frame->nb_samples = static_cast<int>(outSamples);
  if (av_frame_get_buffer(frame, 0) < 0) {
    av_frame_free(&frame);
    return nullptr;
  }
  const int converted = swr_convert(swr_, frame->data, frame->nb_samples,
                                    const_cast<const uint8_t**>(input->extended_data), input->nb_samples);
  if (converted < 0) {
    av_frame_free(&frame);
    return nullptr;
  }
  *bytes = static_cast<uint32_t>(converted) * (out_.bitsPerSample == 8 ? 1 : 2) * out_.channels;
  return frame;
}

}  // namespace Media
}  // namespace System
