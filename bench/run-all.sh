#!/usr/bin/env bash
# Runs every benchmark against the release build and prints its figures
# (each as a ratio against its baseline measured in the same run).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh release >/dev/null
bin=build/release/bin
# QM_BENCH_BASELINE=<commit>: that commit is built too (bench/baseline-build.sh)
# and the idle CPU, event latency and timer figures measure it in the same run.
earlier=""
if [ -n "${QM_BENCH_BASELINE:-}" ]; then
  earlier=$(bash bench/baseline-build.sh "$QM_BENCH_BASELINE")
fi

echo "== start-up and memory against a minimal WebKitGTK program"
/usr/bin/python3 bench/startup/startup_bench.py build/release
echo "== idle CPU on the start page against a minimal WebKitGTK program"
/usr/bin/python3 bench/startup/idle_cpu_bench.py build/release 30 $earlier
echo "== idle CPU with a pupil logged in on the English centre against a minimal WebKitGTK program"
/usr/bin/python3 bench/shell/bench_idle_shell.py build/release 20 --profile $earlier
echo "== boot to first module against the former start page; module pages per second"
/usr/bin/python3 bench/pages/pages_bench.py build/release
echo "== start to the login page and login to the shell against the former start page"
/usr/bin/python3 bench/shell/bench_login.py build/release
echo "== script-to-native calls, worker events, timer jitter"
/usr/bin/python3 bench/script-calls/bench_script_calls.py ${earlier:+$earlier/test-bin}
echo "== resources and object conversion in a page: this://db/ against this://app/, keys against a JS copy"
/usr/bin/python3 bench/engine/run.py build/release
echo "== zstdcompressor codec against plain libzstd level 5"
bash bench/grpc-zstd/run.sh
echo "== message conversion for a typical reply"
"$bin/bench_net_asset" --benchmark_min_time=0.5
echo "== unary call through the whole bridge against a bare GenericStub client"
"$bin/bench_grpc_bridge"
echo "== lesson video playback: frames shown, CPU against ffmpeg decoding, audio-video offset"
/usr/bin/python3 bench/movie-player/bench_movie_player.py build/release
echo "== databases from a page against SQLCipher from C++; zip extraction against unzip; gzip against gzip -9"
/usr/bin/python3 bench/data-services/bench_data_services.py
echo "== message-queue publishes through the MsgQueue object against the client called directly"
"$bin/bench_mq"
echo "== Net downloads, small GETs and line streams against curl, libcurl and zstd"
/usr/bin/python3 bench/net/bench_net.py
echo "== learning records: a 1,000-record backlog drained through Cloud against MsgQueue sends in the same page"
/usr/bin/python3 bench/cloud/bench_cloud.py
echo "== the memory-curve queue's error on 10,000 entries against an array sort of the same queue"
/usr/bin/python3 bench/memory-curve/bench_memory_curve.py
echo "== the pages' network library: Net.GRPC against the Grpc object; the page while a connection fails"
/usr/bin/python3 bench/shell/bench_net_library.py build/release
echo "== the updater: installing a 200 MiB package against sha256sum, unzip and cp; start to its page against the client's"
/usr/bin/python3 bench/launcher/launcher_bench.py build/release
echo "== dictionary guesses on 100,000 words: keystroke to the list shown against the same query in sqlcipher"
/usr/bin/python3 bench/dictionary/bench_dictionary_guess.py
echo "== English course pressed to its first word against the former start page"
/usr/bin/python3 bench/english/bench_course_open.py build/release
