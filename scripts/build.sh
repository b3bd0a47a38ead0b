#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   scripts/build.sh [release|asan|tsan|fuzz] [target...]   (default release, everything)
# JOBS=N sets how many compile jobs run at once (default: all cores).
# release: everything, in build/release; asan/tsan: native code and its
# tests under the sanitizer, in build/asan or build/tsan; fuzz: the libFuzzer
# targets of tests/fuzz with clang, in build/fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:-release}
shift || true
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
case "$flavour" in
  release) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) args=(-DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=address -DQM_NATIVE_ONLY=ON -DQM_BUILD_BENCH=OFF) ;;
  tsan) args=(-DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=thread -DQM_NATIVE_ONLY=ON -DQM_BUILD_BENCH=OFF) ;;
  fuzz) args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_SANITIZE=fuzzer -DQM_NATIVE_ONLY=ON -DQM_BUILD_BENCH=OFF
              -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++) ;;
  *) echo "usage: $0 [release|asan|tsan|fuzz]" >&2; exit 2 ;;
esac
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
# ccache shares object files between clones and rebuilds: paths under the
# clone are hashed relative to it, and the working folder is left out of
# the hash (it only names the clone in the debug information).
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
  args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ -f "build/$flavour/CMakeCache.txt" ]; then
  cmake "build/$flavour" >/dev/null  # picks up new folders
else
  cmake -S . -B "build/$flavour" "${generator[@]}" "${args[@]}" >/dev/null
fi
[ "$flavour" = fuzz ] && [ ${#targets[@]} -eq 0 ] && targets=(--target fuzzers)
cmake --build "build/$flavour" -j "${JOBS:-$(nproc)}" "${targets[@]}"
