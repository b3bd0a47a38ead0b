#!/usr/bin/env bash
# Runs every benchmark against the release build and prints its figures
# (each as a ratio against its baseline measured in the same run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh release >/dev/null
bin=build/release/bin

echo "== start-up and memory against a minimal WebKitGTK program"
/usr/bin/python3 bench/startup/startup_bench.py build/release
echo "== boot to first module against the former start page; module pages per second"
/usr/bin/python3 bench/pages/pages_bench.py build/release
echo "== script-to-native calls, worker events, timer jitter"
/usr/bin/python3 bench/script-calls/bench_script_calls.py
echo "== resources and object conversion in a page: this://db/ against this://app/, keys against a JS copy"
/usr/bin/python3 bench/engine/run.py build/release
echo "== zstdcompressor codec against plain libzstd level 5"
bash bench/grpc-zstd/run.sh
echo "== message conversion for a typical reply"
"$bin/bench_net_asset" --benchmark_min_time=0.5
echo "== unary call through the whole bridge against a bare GenericStub client"
"$bin/bench_tis_grpc"
echo "== lesson video playback: frames shown, CPU against ffmpeg decoding, audio-video offset"
/usr/bin/python3 bench/movie-player/bench_movie_player.py build/release
