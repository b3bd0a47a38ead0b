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
# Each flavour's tests start once it is built, the later builds going on
# beside them the same way.
side_log=build/side-builds.log side_built=build/side-builds.done
: >"$side_built"
(for flavour in asan tsan fuzz; do
   nice -n 19 bash scripts/build.sh "$flavour" || { echo failed >>"$side_built"; exit 1; }
   echo "$flavour" >>"$side_built"
 done) >"$side_log" 2>&1 &
side_builds=$!
# Waits until the side builds have built $1; stops the run when they failed.
await_side_build() {
  grep -qx "$1" "$side_built" || echo "== waiting for the $1 build (at $(date +%T), ${SECONDS} s in)"
  until grep -qx "$1" "$side_built"; do
    if grep -qx failed "$side_built" || ! kill -0 "$side_builds" 2>/dev/null; then
      grep -qx "$1" "$side_built" && break
      cat "$side_log"
      echo "!! the $1 build failed"
      python3 scripts/failed-tests-report.py "${ran_dirs[@]}"
      exit 1
    fi
    sleep 2
  done
}

step release tests
run_ctest build/release

await_side_build asan
step AddressSanitizer
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" run_ctest build/asan

await_side_build tsan
step ThreadSanitizer
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" run_ctest build/tsan

await_side_build fuzz
tail -n 3 "$side_log"
step fuzz targets
run_ctest build/fuzz -L fuzz  # the fuzz build compiles only the fuzz targets

step "end"
# Last, so that a log cut to its tail still names what failed.
python3 scripts/failed-tests-report.py "${ran_dirs[@]}"
exit $status
