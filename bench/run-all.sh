#!/usr/bin/env bash
# Runs every benchmark against the release build and prints its figures
# (each as a ratio against its baseline measured in the same run), then the
# speed figures again in one summary. A benchmark reports such a figure as
# one line "figure: <name>: <ratio>x (target <target>)[; <details>]".
# Exits non-zero when a benchmark failed to run (a missed target is a
# figure, not a failure).
#
#   bench/run-all.sh [--short] [--no-build] [--only <name>] [--list]
#
# --short: the short mode (BENCH_SHORT=1 in the environment): each benchmark
#   runs a few iterations on small inputs, only to show it starts and
#   finishes; no summary, no figure judged. The bench-start tests of the
#   release build run each benchmark so (bench/CMakeLists.txt).
# --no-build: the release build is taken as it is.
# --only <name>: that benchmark alone (names as --list prints them).
#
# A new benchmark is one `bench` line below, and honours BENCH_SHORT=1:
# with it, a run of a few seconds (fewer rounds, smaller inputs); one whose
# whole run already takes a few seconds needs nothing.
set -uo pipefail
cd "$(dirname "$0")/.."
short="" build=1 only="" list=""
while [ $# -gt 0 ]; do
  case "$1" in
    --short) short=1 ;;
    --no-build) build="" ;;
    --only) only=$2; shift ;;
    --list) list=1 ;;
    *) echo "usage: $0 [--short] [--no-build] [--only <name>] [--list]" >&2; exit 2 ;;
  esac
  shift
done
[ -n "$short" ] && export BENCH_SHORT=1
if [ -z "$list" ] && [ -n "$build" ]; then
  bash scripts/build.sh release >/dev/null || exit 1
fi
# For the benchmarks that would build it themselves when run alone.
export QM_BENCH_BUILT=1
bin=build/release/bin
# QM_BENCH_BASELINE=<commit>: that commit is built too (bench/baseline-build.sh)
# and the idle CPU, event latency and timer figures measure it in the same run.
earlier=""
if [ -n "${QM_BENCH_BASELINE:-}" ] && [ -z "$list" ] && [ -z "$short" ]; then
  earlier=$(bash bench/baseline-build.sh "$QM_BENCH_BASELINE") || exit 1
fi
min_time=0.5
[ -n "$short" ] && min_time=0.01

# The summary's rows, in this order; a row no benchmark reported shows as
# not measured.
figures=(
  "full-motion clip, frames shown"
  "full-motion clip, CPU against ffplay"
  "lesson clip, web-process CPU against ffmpeg -f null"
  "idle on the English centre, CPU against the minimal program"
  "start to the login page against the minimal program"
  "PSS against the minimal program"
  "gRPC bridge throughput with 64 in flight, bare GenericStub against it"
  "gRPC bridge client CPU a call against bare GenericStub"
  "small GET from a page against libcurl"
  "256 MiB download through Net against curl"
  "line stream read by a page against zstd -dc | wc -l"
  "learning records through Cloud against direct MsgQueue sends"
  "learning records through a 60-second outage against the same backlog drained, bytes written"
  "100,000 database rows read by a page against SQLCipher"
)

log=$(mktemp)
trap 'rm -f "$log"' EXIT
failed=()
found=""
# bench <name> <title> <command...>: runs one benchmark, its output kept for the summary.
bench() {
  local name=$1 title=$2
  shift 2
  if [ -n "$list" ]; then echo "$name"; return; fi
  [ -n "$only" ] && [ "$name" != "$only" ] && return
  found=1
  echo "== $name: $title"
  if ! "$@" 2>&1 | tee -a "$log"; then
    failed+=("$title")
    echo "!! failed: $title"
  fi
}

bench startup "start-up and memory against a minimal WebKitGTK program" \
  /usr/bin/python3 bench/startup/startup_bench.py build/release
bench idle-start-page "idle CPU on the start page against a minimal WebKitGTK program" \
  /usr/bin/python3 bench/startup/idle_cpu_bench.py build/release 30 $earlier
bench idle-english-centre "idle CPU with a pupil logged in on the English centre against a minimal WebKitGTK program" \
  /usr/bin/python3 bench/shell/bench_idle_shell.py build/release 20 --profile $earlier
bench pages "boot to first module against the former start page; module pages per second" \
  /usr/bin/python3 bench/pages/pages_bench.py build/release
bench login "start to the login page and login to the shell against the former start page" \
  /usr/bin/python3 bench/shell/bench_login.py build/release
bench script-calls "script-to-native calls, worker events, timer jitter" \
  /usr/bin/python3 bench/script-calls/bench_script_calls.py ${earlier:+$earlier/test-bin}
bench engine "resources and object conversion in a page: this://db/ against this://app/, keys against a JS copy" \
  /usr/bin/python3 bench/engine/run.py build/release
bench grpc-zstd "zstdcompressor codec against plain libzstd level 5" \
  bash bench/grpc-zstd/run.sh
bench net-asset "message conversion for a typical reply" \
  "$bin/bench_net_asset" --benchmark_min_time=$min_time
bench grpc-bridge "unary call through the whole bridge against a bare GenericStub client" \
  "$bin/bench_grpc_bridge"
bench movie-player "lesson video playback: frames shown, CPU against ffmpeg decoding, audio-video offset" \
  /usr/bin/python3 bench/movie-player/bench_movie_player.py build/release
bench data-services "databases from a page against SQLCipher from C++; zip extraction against unzip; gzip against gzip -9" \
  /usr/bin/python3 bench/data-services/bench_data_services.py
bench mq "message-queue publishes through the MsgQueue object against the client called directly" \
  "$bin/bench_mq"
bench net "Net downloads, small GETs and line streams against curl, libcurl and zstd" \
  /usr/bin/python3 bench/net/bench_net.py
bench cloud "learning records: a 1,000-record backlog drained through Cloud against MsgQueue sends in the same page" \
  /usr/bin/python3 bench/cloud/bench_cloud.py
bench record-queue "learning records: a 1,000-record backlog through a 60-second outage of the queue against the same backlog drained; bytes written and fsyncs" \
  "$bin/bench_record_queue"
bench memory-curve "the memory-curve queue's error on 10,000 entries against an array sort of the same queue" \
  /usr/bin/python3 bench/memory-curve/bench_memory_curve.py
bench net-library "the pages' network library: Net.GRPC against the Grpc object; the page while a connection fails" \
  /usr/bin/python3 bench/shell/bench_net_library.py build/release
bench launcher "the updater: installing a 200 MiB package against sha256sum, unzip and cp; start to its page against the client's" \
  /usr/bin/python3 bench/launcher/launcher_bench.py build/release
bench dictionary "dictionary guesses on 100,000 words: keystroke to the list shown against the same query in sqlcipher" \
  /usr/bin/python3 bench/dictionary/bench_dictionary_guess.py
bench english-course-open "English course pressed to its first word against the former start page" \
  /usr/bin/python3 bench/english/bench_course_open.py build/release

if [ -n "$list" ]; then exit 0; fi
if [ -n "$only" ] && [ -z "$found" ]; then
  echo "no benchmark named $only (see --list)" >&2
  exit 2
fi
if [ -z "$short" ] && [ -z "$only" ]; then
  echo
  echo "== speed figures of this run (load: $(cut -d' ' -f1-3 /proc/loadavg))"
  for name in "${figures[@]}"; do
    grep -F "figure: $name:" "$log" || echo "figure: $name: not measured"
  done
  # figures the list above does not name yet
  grep "^figure: " "$log" | grep -v -F -f <(printf 'figure: %s:\n' "${figures[@]}")
fi
if [ "${#failed[@]}" -gt 0 ]; then
  echo "== benchmarks that failed to run:"
  printf '  %s\n' "${failed[@]}"
  exit 1
fi
