#!/usr/bin/env bash
# Installs what is missing, builds, starts the local API service and the
# client. Without a display the client runs under Xvfb and a screenshot is
# written to out/screenshot.png.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh
bash scripts/build.sh release

bin=$root/build/release/bin
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT

# Hook: the local API service starts here once it exists (tools/), and is
# stopped with everything else by cleanup.
if [ -x "$root/scripts/run-services.sh" ]; then
  bash "$root/scripts/run-services.sh" &
  pids+=($!)
fi
bash "$root/scripts/run-content-service.sh" & pids+=($!)  # HTTP(S) content on 50052/50053

# The build's bin folder is laid out like an installation ("res", settings).
cd "$bin"
if [ -n "${DISPLAY:-}" ]; then
  ./QUILLMAR.exe
  exit $?
fi

# No display: a private Xvfb with a window manager, one run in test mode
# that waits for the start page and its frame, then a screenshot.
n=90
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=":$n"
for _ in $(seq 50); do xprop -root >/dev/null 2>&1 && break; sleep 0.1; done
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)

mkdir -p "$root/out"
script=$(mktemp)
echo 'await new Promise(r => setTimeout(r, 500)); return document.title;' > "$script"
status=0
QUILLMAR_TEST_SCRIPT=$script QUILLMAR_SCREENSHOT=$root/out/screenshot.png ./QUILLMAR.exe || status=$?
rm -f "$script"
[ $status -eq 0 ] && echo "run: screenshot written to out/screenshot.png"
exit $status
