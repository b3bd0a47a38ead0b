#!/usr/bin/env bash
# Configures and builds one flavour of the project.
#   scripts/build.sh [release|asan|tsan] [target...]   (default release, everything)
# JOBS=N sets how many compile jobs run at once (default: all cores).
# release: everything, in build/release; asan/tsan: native code and its
# tests under the sanitizer, in build/asan or build/tsan.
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
  *) echo "usage: $0 [release|asan|tsan]" >&2; exit 2 ;;
esac
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
# ccache shares object files between clones and rebuilds.
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
  args+=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ -f "build/$flavour/CMakeCache.txt" ]; then
  cmake "build/$flavour" >/dev/null  # picks up new folders
else
  cmake -S . -B "build/$flavour" "${generator[@]}" "${args[@]}" >/dev/null
fi
cmake --build "build/$flavour" -j "${JOBS:-$(nproc)}" "${targets[@]}"
