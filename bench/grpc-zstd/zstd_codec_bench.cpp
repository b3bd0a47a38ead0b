// Throughput of the zstdcompressor codec against plain libzstd level 5 on the
// same data; run.sh prints the ratios.
#include <benchmark/benchmark.h>
#include <zstd.h>

#include <time.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "grpc-zstd/zstd_codec.h"

namespace {

// Reply-like data: field names, words and numbers in varying order, which
// compresses about as well as the service's messages.
std::string reply_data(size_t size) {
  static const char* words[] = {"apple", "banana", "lesson", "review", "spelling", "correct", "wrong",
                                "composition", "knowledge", "practice", "memory", "curve", "teacher"};
  std::mt19937 random(7);
  std::string data;
  while (data.size() < size) {
    data += "\x0a";
    data += words[random() % std::size(words)];
    data += "\x12";
    data += std::to_string(random() % 100000);
    data += "\x1a";
    data += words[random() % std::size(words)];
  }
  data.resize(size);
  return data;
}

void set_bytes(benchmark::State& state, size_t size) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_plain_compress(benchmark::State& state) {
  std::string plain = reply_data(state.range(0));
  std::string out(ZSTD_compressBound(plain.size()), '\0');
  for (auto _ : state) {
    size_t size = ZSTD_compress(out.data(), out.size(), plain.data(), plain.size(), grpc_zstd::zstd_level);
    benchmark::DoNotOptimize(size);
  }
  set_bytes(state, plain.size());
}

void BM_codec_compress(benchmark::State& state) {
  std::string plain = reply_data(state.range(0));
  std::string out;
  for (auto _ : state) {
    bool ok = grpc_zstd::zstd_encode(plain, out);
    benchmark::DoNotOptimize(ok);
  }
  set_bytes(state, plain.size());
}

void BM_plain_decompress(benchmark::State& state) {
  std::string plain = reply_data(state.range(0));
  std::string frame(ZSTD_compressBound(plain.size()), '\0');
  frame.resize(ZSTD_compress(frame.data(), frame.size(), plain.data(), plain.size(), grpc_zstd::zstd_level));
  std::string out(plain.size(), '\0');
  for (auto _ : state) {
    size_t size = ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size());
    benchmark::DoNotOptimize(size);
  }
  set_bytes(state, plain.size());
}

void BM_codec_decompress(benchmark::State& state) {
  std::string plain = reply_data(state.range(0));
  std::string frame, out;
  grpc_zstd::zstd_encode(plain, frame);
  std::vector<std::string_view> slices{frame};
  for (auto _ : state) {
    auto status = grpc_zstd::zstd_decode(slices, 64 << 20, out);
    benchmark::DoNotOptimize(status);
  }
  if (out != plain) state.SkipWithError("round trip failed");
  set_bytes(state, plain.size());
}

// Paired runs: blocks of plain and codec calls alternate on the same thread,
// each block timed in thread CPU time, so that load from elsewhere on the
// machine hits both sides alike. Counter "ratio" is codec throughput over
// plain throughput.
double thread_seconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

template <typename Plain, typename Codec>
void paired(benchmark::State& state, size_t size, Plain plain, Codec codec) {
  // About a millisecond of work per block.
  const int block = std::max<int>(1, static_cast<int>((1 << 20) / std::max<size_t>(size, 1)));
  double plain_time = 0, codec_time = 0;
  bool plain_first = true;
  auto timed_block = [block](auto&& call) {
    double start = thread_seconds();
    for (int i = 0; i < block; ++i) call();
    return thread_seconds() - start;
  };
  for (auto _ : state) {
    // Alternating which side goes first keeps order effects (warm caches,
    // memory the other side just freed) out of the ratio.
    if (plain_first) {
      plain_time += timed_block(plain);
      codec_time += timed_block(codec);
    } else {
      codec_time += timed_block(codec);
      plain_time += timed_block(plain);
    }
    plain_first = !plain_first;
  }
  state.counters["ratio"] = plain_time / codec_time;
}

void BM_ratio_compress(benchmark::State& state) {
  std::string plain = reply_data(state.range(0));
  std::string plain_out(ZSTD_compressBound(plain.size()), '\0'), codec_out;
  paired(
      state, plain.size(),
      [&] {
        benchmark::DoNotOptimize(
            ZSTD_compress(plain_out.data(), plain_out.size(), plain.data(), plain.size(), grpc_zstd::zstd_level));
      },
      [&] { benchmark::DoNotOptimize(grpc_zstd::zstd_encode(plain, codec_out)); });
}

void BM_ratio_decompress(benchmark::State& state) {
  std::string plain = reply_data(state.range(0));
  std::string plain_frame(ZSTD_compressBound(plain.size()), '\0'), codec_frame;
  plain_frame.resize(
      ZSTD_compress(plain_frame.data(), plain_frame.size(), plain.data(), plain.size(), grpc_zstd::zstd_level));
  grpc_zstd::zstd_encode(plain, codec_frame);
  std::vector<std::string_view> slices{codec_frame};
  std::string plain_out(plain.size(), '\0'), codec_out;
  paired(
      state, plain.size(),
      [&] {
        benchmark::DoNotOptimize(
            ZSTD_decompress(plain_out.data(), plain_out.size(), plain_frame.data(), plain_frame.size()));
      },
      [&] { benchmark::DoNotOptimize(grpc_zstd::zstd_decode(slices, 64 << 20, codec_out)); });
  if (codec_out != plain) state.SkipWithError("round trip failed");
}

#define SIZES Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)
BENCHMARK(BM_plain_compress)->SIZES;
BENCHMARK(BM_codec_compress)->SIZES;
BENCHMARK(BM_plain_decompress)->SIZES;
BENCHMARK(BM_codec_decompress)->SIZES;
BENCHMARK(BM_ratio_compress)->SIZES;
BENCHMARK(BM_ratio_decompress)->SIZES;

}  // namespace

BENCHMARK_MAIN();
