/*
 * Checks the SDL audio code against SDL's disk driver, with ffmpeg and ffprobe as the outside
 * judge. Capture records a generated sine read from a raw file, and the encoder turns that
 * recording into MP2 or AAC. The encoded file is probed for its stream fields and decoded back to
 * PCM to measure its audible length and tone. A hand-built WAV is parsed and played, and the disk
 * driver's output file must hold its PCM without the header; malformed or unsupported WAV input
 * must be refused. Each test sets the SDL_DISKAUDIOFILE variables before it starts a device.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "../media/MediaSamples.h"
#include "sdl-audio/AudioCapture.h"
#include "sdl-audio/AudioEncoder.h"
#include "sdl-audio/AudioQueuePlayer.h"
#include "sdl-audio/WavClip.h"

using System::Media::PcmFormat;
using namespace media_test;

namespace {

// 16-bit stereo is 4 bytes per frame, so a 1024-frame block is 4096 bytes and one second is 192000
// bytes.
const PcmFormat kCaptureFormat{48000, 16, 2};

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ffprobe's default=nw=1 output gives one key=value line per field. The split is at the first '=',
// lines without one are dropped, and a key repeated by a second stream keeps its last value.
std::map<std::string, std::string> probe(const std::string& path) {
  std::string out;
  run("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate -of default=nw=1 \"" + path + "\"",
      &out);
  std::map<std::string, std::string> fields;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

// Whatever the input codec, the result is interleaved 16-bit stereo at the given rate, written
// beside the file; an odd trailing byte is dropped by the division by 2.
std::vector<int16_t> decodeToPcm(const std::string& path, int rate) {
  const std::string raw = path + ".raw";
  run("ffmpeg -nostdin -v error -y -i \"" + path + "\" -f s16le -ac 2 -ar " + std::to_string(rate) + " \"" + raw + "\"");
  const std::string bytes = readFile(raw);
  std::vector<int16_t> pcm(bytes.size() / 2);
  std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  return pcm;
}

// Seconds between the first and last clearly audible sample.
double audibleSeconds(const std::vector<int16_t>& pcm, int rate) {
  // Stepping by 2 looks only at the left channel. first and last are interleaved indices, so their
  // distance halved is frames: first 0 and last 96000 give 48000 frames, which is 1.0 s at 48000.
  // Silence or empty input gives 0.
  size_t first = 0, last = 0;
  bool any = false;
  for (size_t i = 0; i < pcm.size(); i += 2)
    if (std::abs(pcm[i]) > 500) {
      if (!any) first = i;
      any = true;
      last = i;
    }
  return any ? (last - first) / 2.0 / rate : 0;
}

class SdlAudio : public testing::Test {
 protected:
  // Runs once before the suite's first test, so every device SDL opens here uses the disk driver.
  static void SetUpTestSuite() { setenv("SDL_AUDIODRIVER", "disk", 1); }
};

}  // namespace

// The disk driver's recording device reads a raw 48 kHz stereo sine; the
// recording is encoded the way "stopCapture" does.
TEST_F(SdlAudio, CaptureIsEncodedAsMp2OrAacWithTheTonesLengthAndFrequency) {
  SampleDir& dir = SampleDir::get();
  const std::string tone = dir.path("tone48k.raw");
  // One second of 1000 Hz at 48 kHz, amplified four times and duplicated to stereo, written as raw
  // samples the driver can read.
  ASSERT_EQ(run("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=1000:sample_rate=48000:duration=1 "
                "-af volume=4 -ac 2 -f s16le \"" + tone + "\""),
            0);
  setenv("SDL_DISKAUDIOFILEIN", tone.c_str(), 1);
  setenv("SDL_DISKAUDIOFILE", dir.path("unused-out.raw").c_str(), 1);

  std::mutex lock;
  std::vector<uint8_t> recording;
  int blocks = 0, badBlocks = 0;
  // The callback runs off the test thread, so the lock guards the recording and both counters.
  ASSERT_TRUE(AudioCapture::instance().start(kCaptureFormat, [&](const uint8_t* bytes, int length) {
    std::lock_guard<std::mutex> hold(lock);
    recording.insert(recording.end(), bytes, bytes + length);
    ++blocks;
    if (length != 4096) ++badBlocks;
  }));
  // 1.4 s leaves a margin so the whole one-second tone is read before stop.
  sleepMs(1400);
  AudioCapture::instance().stop();
  const size_t captured = recording.size();
  sleepMs(100);
  EXPECT_EQ(recording.size(), captured) << "nothing arrives after stop";
  EXPECT_EQ(badBlocks, 0) << "blocks of 1024 frames";
  // At least one second: 48000 frames of 4 bytes each.
  ASSERT_GE(recording.size(), 48000u * 4);

  struct Case {
    std::string codec, file, probedCodec;
  };
  // The "mp3" codec name is expected to probe as mp2, and "aac" as aac.
  for (const Case& c : {Case{"mp3", "recording.mp2", "mp2"}, Case{"aac", "recording.aac", "aac"}}) {
    std::vector<uint8_t> encoded;
    AudioEncoder encoder(kCaptureFormat, c.codec, encoded);
    ASSERT_TRUE(encoder.open()) << c.codec;
    ASSERT_TRUE(encoder.encode(recording.data(), static_cast<uint32_t>(recording.size())));
    ASSERT_TRUE(encoder.close());
    ASSERT_FALSE(encoded.empty());
    const std::string path = dir.path(c.file);
    writeFile(path, encoded);
    auto fields = probe(path);
    EXPECT_EQ(fields["codec_name"], c.probedCodec);
    EXPECT_EQ(fields["sample_rate"], "48000");
    EXPECT_EQ(fields["channels"], "2");
    // Only the MPEG case has a fixed bit rate to check.
    if (c.codec == "mp3") EXPECT_EQ(fields["bit_rate"], "64000");
    const std::vector<int16_t> pcm = decodeToPcm(path, 48000);
    EXPECT_NEAR(audibleSeconds(pcm, 48000), 1.0, 0.05) << c.codec;
    EXPECT_NEAR(toneFrequency(pcm, 2, 48000), 1000.0, 3.0) << c.codec;
    // Nothing dropped: the partial last frame and the held-back frames are
    // written, so the decoded length covers the whole recording.
    EXPECT_GE(pcm.size() * 2, recording.size()) << c.codec;
  }
}

TEST_F(SdlAudio, EncoderKeepsAShortRecordingAndRefusesNoData) {
  std::vector<uint8_t> shortRecording(4000, 0);
  // Only the high byte of each little-endian sample is set, to 0x30 or 0xD0, switching every 24
  // samples, which gives a square wave. 4000 bytes are 1000 stereo frames, fewer than the 1152 one
  // MPEG frame needs.
  for (size_t i = 0; i < shortRecording.size(); i += 2) shortRecording[i + 1] = (i / 2) % 48 < 24 ? 0x30 : 0xD0;
  std::vector<uint8_t> encoded;
  AudioEncoder encoder(kCaptureFormat, "mp3", encoded);
  ASSERT_TRUE(encoder.open());
  // A null buffer and a zero length are both refused.
  EXPECT_FALSE(encoder.encode(nullptr, 10));
  EXPECT_FALSE(encoder.encode(shortRecording.data(), 0));
  ASSERT_TRUE(encoder.encode(shortRecording.data(), static_cast<uint32_t>(shortRecording.size())));
  EXPECT_TRUE(encoded.empty()) << "less than one frame waits for the end";
  ASSERT_TRUE(encoder.close());
  // Whole MPEG audio frames: 1152 samples at 64 kbit/s and 48 kHz are 192
  // bytes, each starting with the frame sync.
  ASSERT_FALSE(encoded.empty());
  // 144 × 64000 / 48000 = 192 bytes per frame, so the output must be whole frames, each checked
  // for the 11 sync bits.
  EXPECT_EQ(encoded.size() % 192, 0u);
  for (size_t at = 0; at + 1 < encoded.size(); at += 192)
    EXPECT_TRUE(encoded[at] == 0xFF && (encoded[at + 1] & 0xE0) == 0xE0) << at;
}

TEST_F(SdlAudio, WavClipPlaysInTheFormatItsHeaderDeclaresWithoutTheHeader) {
  // 0.25 s of 16 kHz mono, 16-bit: the pattern never contains silence.
  std::vector<uint8_t> pcm(16000 / 4 * 2);
  // The OR with 1 makes every byte odd, so no PCM byte is zero.
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<uint8_t>(i * 13 + 1) | 1;
  std::vector<uint8_t> wav;
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) wav.push_back(static_cast<uint8_t>(v >> (8 * i))); };
  auto put16 = [&](uint16_t v) { wav.push_back(static_cast<uint8_t>(v)); wav.push_back(static_cast<uint8_t>(v >> 8)); };
  auto tag = [&](const char* t) { wav.insert(wav.end(), t, t + 4); };
  // 36 + 8 + data covers WAVE, fmt and the data header, and the extra 12 is the LIST chunk: an
  // 8-byte header plus 4 payload bytes.
  tag("RIFF"); put32(static_cast<uint32_t>(36 + 8 + pcm.size()) + 12); tag("WAVE");
  tag("LIST"); put32(4); tag("INFO");  // a chunk to skip
  // PCM tag 1, mono, 16000 Hz, 32000 bytes per second (16000 × 2), block align 2, 16 bits.
  tag("fmt "); put32(16); put16(1); put16(1); put32(16000); put32(32000); put16(2); put16(16);
  tag("data"); put32(static_cast<uint32_t>(pcm.size())); wav.insert(wav.end(), pcm.begin(), pcm.end());

  WavClip clip;
  ASSERT_TRUE(parseWav(wav.data(), static_cast<uint32_t>(wav.size()), &clip));
  EXPECT_EQ(clip.format, (PcmFormat{16000, 16, 1}));
  ASSERT_EQ(clip.length, pcm.size());

  const std::string out = SampleDir::get().path("wav-out.raw");
  setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  AudioQueuePlayer& player = AudioQueuePlayer::instance();
  ASSERT_TRUE(player.play(clip.format, clip.pcm, clip.length));
  EXPECT_EQ(player.format(), clip.format);
  // The test expects 2 while the clip plays and 0 once it has drained, polling for up to 3 s.
  EXPECT_EQ(player.status(), 2);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (player.status() == 2 && std::chrono::steady_clock::now() < deadline) sleepMs(10);
  EXPECT_EQ(player.status(), 0);
  sleepMs(100);
  player.stop();
  // SDL feeds a device silence until it starts (a slow build may show
  // some): the clip's first byte is the first non-zero one.
  std::string written = readFile(out);
  // Because every PCM byte is odd, the first non-zero byte is the clip's first byte.
  written.erase(0, written.find_first_not_of('\0'));
  ASSERT_GE(written.size(), pcm.size());
  EXPECT_EQ(std::memcmp(written.data(), pcm.data(), pcm.size()), 0) << "the PCM first, not the header";
  // Past the clip the driver may only write silence.
  for (size_t i = pcm.size(); i < written.size(); ++i) ASSERT_EQ(written[i], '\0');
}

TEST_F(SdlAudio, WavReaderRefusesWhatItCannotPlay) {
  auto header = [](uint16_t encoding, uint16_t bits, bool withData) {
    std::vector<uint8_t> w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0};
    // Stereo, 0x5622 = 22050 Hz, block align 4, with the encoding tag and bit depth varied by each
    // case.
    const uint8_t fmt[16] = {static_cast<uint8_t>(encoding), 0, 2, 0, 0x22, 0x56, 0, 0, 0, 0, 0, 0, 4, 0,
                             static_cast<uint8_t>(bits), 0};
    w.insert(w.end(), fmt, fmt + 16);
    if (withData) {
      // The chunk declares 200 bytes but carries only 4.
      const uint8_t data[12] = {'d', 'a', 't', 'a', 200, 0, 0, 0, 1, 2, 3, 4};  // declares more than is there
      w.insert(w.end(), data, data + 12);
    }
    return w;
  };
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
    uint32_t length;
  };
  const std::vector<Case> cases = {
      {header(1, 16, true), true, 4},   // clamped to the bytes present
      {header(1, 24, true), false, 0},  // 24-bit
      {header(3, 16, true), false, 0},  // float
      {header(1, 16, false), false, 0}, // no data chunk
      {std::vector<uint8_t>(40, 'x'), false, 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    WavClip clip;
    EXPECT_EQ(parseWav(cases[i].bytes.data(), static_cast<uint32_t>(cases[i].bytes.size()), &clip), cases[i].ok) << i;
    if (cases[i].ok) EXPECT_EQ(clip.length, cases[i].length);
  }
  // The literal's terminating zero makes the array 13 bytes, but only 12 are passed.
  const uint8_t riff[] = "RIFF....WAVE";
  EXPECT_FALSE(looksLikeWav(riff, 12)) << "31 bytes or fewer are not a clip";
}
