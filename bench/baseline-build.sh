#!/usr/bin/env bash
# Builds an earlier commit (release) in a worktree of its own under
# build/baseline-<commit>, so benchmarks can measure it in the same run as
# the current build. Prints the build folder.
#   bench/baseline-build.sh <commit>
set -euo pipefail
cd "$(dirname "$0")/.."
commit=$(git rev-parse --short "${1:?usage: $0 <commit>}")
dir=$PWD/build/baseline-$commit
if [ ! -d "$dir/src" ]; then
  mkdir -p "$dir"
  git worktree add --detach "$dir/src" "$commit" >/dev/null 2>&1
fi
(cd "$dir/src" && bash scripts/build.sh release >/dev/null)
echo "$dir/src/build/release"
