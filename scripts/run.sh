#!/usr/bin/env bash
# Installs what is missing, builds what running needs (the client with its
# extension and archive, the updater "LAUNCHER.exe", "res", the local
# services; the tests are built by scripts/test.sh), starts the local
# services (API, content, message queue, speech) and the client. Without a
# display the client runs under Xvfb and a screenshot is written to
# out/screenshot.png.
#   scripts/run.sh [--no-build]   --no-build: start what was built before
# API_SERVICE_PORT sets the service's port (default 50051), JOBS the number
# of compile jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=yes
case "${1:-}" in
  "") ;;
  --no-build) build=no ;;
  *) echo "usage: $0 [--no-build]" >&2; exit 2 ;;
esac

fail() {
  echo "run: $*" >&2
  exit 1
}

if [ $build = yes ]; then
  bash scripts/install-deps.sh
  bash scripts/build.sh release quillmar launcher resource-db api-service content-service mq-service lesson-scrambler
fi

bin=$root/build/release/bin
[ -x "$bin/QUILLMAR.exe" ] || fail "the client is not built (run without --no-build)"
# The client reads its pages' data from "res" in its working directory: it
# must open with the settings' key before the client is worth starting.
if ! why=$("$root/build/release/tools/res-builder/res-builder" --verify "$bin/res" "$bin/quillmar.conf" 2>&1); then
  fail "the resource database \"res\" cannot be opened or read (${why#res-builder: }); bash scripts/build.sh release rebuilds it"
fi

pids=()
tmp=$(mktemp -d)
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap cleanup EXIT

# The online configuration's ALIMQ entries name the message-queue stand-in
# started below; on another port than theirs, the service gets a copy of its
# data naming that port.
mq_port=${MQ_SERVICE_PORT:-50061}
if [ "$mq_port" != 50061 ]; then
  sed "s#http://127.0.0.1:50061#http://127.0.0.1:$mq_port#g" \
    "${API_SERVICE_DATA:-$bin/api-service-data/engine.json}" > "$tmp/engine.json"
  export API_SERVICE_DATA=$tmp/engine.json
fi

# Test results the queue stand-in takes reach the API service through this
# folder, as the real queue's consumer stores them where the API reads them
# (the API service reads API_SERVICE_EXAM_SPOOL itself).
export API_SERVICE_EXAM_SPOOL=${API_SERVICE_EXAM_SPOOL:-$tmp/exam-spool}

# The local API service; the client starts once it listens.
port=${API_SERVICE_PORT:-50051}
API_SERVICE_PORT=$port bash "$root/scripts/run-services.sh" >"$tmp/service.out" 2>"$tmp/service.err" &
pids+=($!)
for _ in $(seq 100); do
  grep -q "listening on" "$tmp/service.out" && break
  kill -0 "${pids[-1]}" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "listening on" "$tmp/service.out"; then
  fail "the local API service did not start on port $port: $(cat "$tmp/service.err")" \
    "(another run may hold the port: stop it, or choose another port with API_SERVICE_PORT=N)"
fi
echo "run: $(head -n 1 "$tmp/service.out")"
bash "$root/scripts/run-content-service.sh" >"$tmp/content.out" & pids+=($!)  # HTTP(S) content on 50052/50053
# The client downloads from it at its start: wait until it listens (the
# first run makes the sample content first, which takes a while).
for _ in $(seq 1200); do
  grep -q "listening on" "$tmp/content.out" && break
  kill -0 "${pids[-1]}" 2>/dev/null || fail "the content service did not start"
  sleep 0.25
done

# The message-queue stand-in that the online configuration's ALIMQ entries name.
"$bin/mq-service" --port "$mq_port" --exam-spool "$API_SERVICE_EXAM_SPOOL" & pids+=($!)
# The speech stand-in, at the client's default speech host 127.0.0.1:8080.
/usr/bin/python3 "$root/tools/speech-service/speech_service.py" --port "${SPEECH_SERVICE_PORT:-8080}" & pids+=($!)

# The client finds the services started here: the online configuration at
# the API service's port, the word sounds (until the configuration names
# them) at the content service.
export QUILLMAR_ONLINE_URL_PRODUCTION=127.0.0.1:$port
export QUILLMAR_WORD_SOUND_URL=http://127.0.0.1:${CONTENT_SERVICE_PORT:-50052}/files/sound/

# The build's bin folder is laid out like an installation ("res", settings).
cd "$bin"
# An installation carries its version file; a build gets one naming the
# production environment, whose address is the local API service above.
[ -f version.json ] ||
  echo '{"production": {"active": true, "versionNo": 1}, "development": {"active": false, "versionNo": 1}}' > version.json
if [ -n "${DISPLAY:-}" ]; then
  status=0
  ./QUILLMAR.exe || status=$?
  [ $status -eq 0 ] || echo "run: the client ended with exit code $status" >&2
  exit $status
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
script=$tmp/first-look.js
echo 'await new Promise(r => setTimeout(r, 500)); return document.title;' > "$script"
status=0
QUILLMAR_TEST_SCRIPT=$script QUILLMAR_SCREENSHOT=$root/out/screenshot.png ./QUILLMAR.exe || status=$?
if [ $status -eq 0 ]; then
  echo "run: screenshot written to out/screenshot.png"
else
  echo "run: the client ended with exit code $status" >&2
fi
exit $status
