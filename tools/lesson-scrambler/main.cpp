// lesson-scrambler IN OUT: copies IN's streams into OUT (same container
// kind, chosen from OUT's name) and scrambles the packets of the audio and
// video streams that the player will pick, so that only a player with
// descrambling turned on shows the original. See
// docs/lesson-video-scrambling.md.
#include <cstdio>
#include <string>
#include <vector>

#include "System.Media/PacketScrambling.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// Prints the step that failed with libavformat's text for the error code, and returns main's exit
// status 1.
int fail(const std::string& what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof text);
  std::fprintf(stderr, "lesson-scrambler: %s: %s\n", what.c_str(), text);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lesson-scrambler IN OUT\n");
    return 2;
  }
  AVFormatContext* in = nullptr;
  int rc = avformat_open_input(&in, argv[1], nullptr, nullptr);
  if (rc < 0) return fail(std::string("cannot open ") + argv[1], rc);
  if ((rc = avformat_find_stream_info(in, nullptr)) < 0) return fail("cannot read stream information", rc);

  // The same choice as the player makes when it plays the lesson.
  const int audio = av_find_best_stream(in, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  // Either index may be negative when the input has no stream of that kind; then no packet's index
  // matches it, and nothing of that kind is scrambled.
  const int video = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);

  AVFormatContext* out = nullptr;
  if ((rc = avformat_alloc_output_context2(&out, nullptr, nullptr, argv[2])) < 0 || out == nullptr)
    return fail("cannot choose an output format", rc);
  // Every input stream gets an output stream with copied codec parameters; mapping turns an input
  // index into its output index.
  std::vector<int> mapping(in->nb_streams, -1);
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    AVStream* source = in->streams[i];
    AVStream* target = avformat_new_stream(out, nullptr);
    if (target == nullptr) return fail("cannot add a stream", AVERROR(ENOMEM));
    if ((rc = avcodec_parameters_copy(target->codecpar, source->codecpar)) < 0) return fail("cannot copy a stream", rc);
    // A zero codec tag lets the output container pick its own tag, since the input's tag may not
    // be valid there.
    target->codecpar->codec_tag = 0;
    target->time_base = source->time_base;
    target->avg_frame_rate = source->avg_frame_rate;
    mapping[i] = target->index;
  }
  // Formats flagged AVFMT_NOFILE do their own output, so only the others need an opened file.
  if (!(out->oformat->flags & AVFMT_NOFILE) && (rc = avio_open(&out->pb, argv[2], AVIO_FLAG_WRITE)) < 0)
    return fail(std::string("cannot write ") + argv[2], rc);
  if ((rc = avformat_write_header(out, nullptr)) < 0) return fail("cannot write the header", rc);

  AVPacket* packet = av_packet_alloc();
  int64_t scrambled = 0;
  while (av_read_frame(in, packet) >= 0) {
    const int index = packet->stream_index;
    if (index == audio || index == video) {
      // Scrambling changes the bytes in place, so a packet whose buffer is shared or read-only is
      // copied first.
      if ((rc = av_packet_make_writable(packet)) < 0) return fail("cannot copy a packet", rc);
      System::Media::scramblePacket(index == audio ? System::Media::PacketKind::Audio : System::Media::PacketKind::Video,
                                    packet->data, packet->size);
      ++scrambled;
    }
    // Timestamps move from the input stream's time base to the one the output settled on in
    // avformat_write_header, which may differ from the one set above.
    av_packet_rescale_ts(packet, in->streams[index]->time_base, out->streams[mapping[index]]->time_base);
    packet->stream_index = mapping[index];
    // The input byte position means nothing in the new file, so it is cleared.
    packet->pos = -1;
    if ((rc = av_interleaved_write_frame(out, packet)) < 0) return fail("cannot write a packet", rc);
  }
  av_packet_free(&packet);
  if ((rc = av_write_trailer(out)) < 0) return fail("cannot finish the file", rc);
  if (!(out->oformat->flags & AVFMT_NOFILE)) avio_closep(&out->pb);
  avformat_free_context(out);
  avformat_close_input(&in);
  std::printf("lesson-scrambler: %lld packets scrambled\n", static_cast<long long>(scrambled));
  return 0;
}
