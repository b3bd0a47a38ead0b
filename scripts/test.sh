#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the page scripts'
# tests under node (`npm test`), the release build
# with the tests that drive the real client under Xvfb and start each
# benchmark once (label bench-start), then the native
# tests under AddressSanitizer and ThreadSanitizer, then a short run of
# each fuzz target over its corpus. JOBS=N sets the compile jobs and the
# tests run at once (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=${JOBS:-$(nproc)}
status=0

ran_dirs=()
# Each step's heading says when it started, for the time each one took.
step() { echo "== $* (at $(date +%T), ${SECONDS} s in)"; }
run_ctest() {
  local dir=$1; shift
  ran_dirs+=("$dir")
  (cd "$dir" && ctest --output-on-failure --timeout 600 -j "$jobs" "$@") || status=1
}

# The page scripts first: their fast tests under node and the structure
# check (report mode while scripts still share globals: it lists the names
# each file reads from another without failing).
step page scripts
npm test || status=1

step release build
bash scripts/build.sh release

# The sanitizer and fuzz builds go on beside the release tests at the lowest
# priority: they take the CPU those tests leave idle (a client waiting on
# its page, a service, the clock) and give it back when the tests want it.
side_log=build/side-builds.log
(for flavour in asan tsan fuzz; do nice -n 19 bash scripts/build.sh "$flavour" || exit 1; done) >"$side_log" 2>&1 &
side_builds=$!

step release tests
run_ctest build/release

step "AddressSanitizer, ThreadSanitizer and fuzz builds (beside the release tests)"
if ! wait "$side_builds"; then
  cat "$side_log"
  echo "!! a sanitizer or fuzz build failed"
  python3 scripts/failed-tests-report.py "${ran_dirs[@]}"
  exit 1
fi
tail -n 3 "$side_log"

step AddressSanitizer
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" run_ctest build/asan

step ThreadSanitizer
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" run_ctest build/tsan

step fuzz targets
run_ctest build/fuzz -L fuzz  # the fuzz build compiles only the fuzz targets

step "end"
# Last, so that a log cut to its tail still names what failed.
python3 scripts/failed-tests-report.py "${ran_dirs[@]}"
exit $status
