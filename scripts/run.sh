#!/usr/bin/env bash
# Installs what is missing, builds what running needs (the client with its
# extension and archive, the updater "LAUNCHER.exe", "res", the local
# services; the tests are built by scripts/test.sh), starts the local
# services (API, content, message queue, speech) and the client. Without a
# display the client runs under Xvfb and a screenshot is written to
# out/screenshot.png.
#   scripts/run.sh [--no-build]   --no-build: start what was built before
# Ports: API_SERVICE_PORT (50051), CONTENT_SERVICE_PORT (50052),
# CONTENT_SERVICE_TLS_PORT (50053), MQ_SERVICE_PORT (50061),
# SPEECH_SERVICE_PORT (8080); each is checked before anything starts. JOBS
# sets the number of compile jobs.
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

# Every port is checked before anything is built or started: a port held by
# another program (an earlier run still going) is named with the variable
# that moves it.
port_vars=(API_SERVICE_PORT CONTENT_SERVICE_PORT CONTENT_SERVICE_TLS_PORT MQ_SERVICE_PORT SPEECH_SERVICE_PORT)
port_defaults=(50051 50052 50053 50061 8080)
for i in "${!port_vars[@]}"; do
  var=${port_vars[i]}
  value=${!var:-${port_defaults[i]}}
  [[ $value =~ ^[0-9]{1,5}$ ]] && [ "$value" -ge 1 ] && [ "$value" -le 65535 ] ||
    fail "$var=$value is not a port number from 1 to 65535"
  printf -v "$var" %s "$value"
  export "${var?}"
done
declare -A port_owner=()
for var in "${port_vars[@]}"; do
  [ -z "${port_owner[${!var}]:-}" ] || fail "$var and ${port_owner[${!var}]} both name port ${!var}: give one another port"
  port_owner[${!var}]=$var
  # Bound the way the services bind (address reuse, so a closed earlier
  # run's lingering connections do not count).
  /usr/bin/python3 -c 'import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1); s.bind(("127.0.0.1", int(sys.argv[1])))' \
    "${!var}" 2>/dev/null ||
    fail "port ${!var} is already in use (another run may hold it: stop it, or choose another port with $var=N)"
done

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

# Waits until the service just started (the last pid) prints "listening on"
# into its output file; passes on the lines it prints before (its steps).
# A service that ends first, or does not listen within the given seconds,
# ends the run naming its port's variable.
wait_listening() {  # name output-file port-variable seconds
  local shown=0 lines
  for _ in $(seq $(($4 * 10))); do
    lines=$(wc -l <"$2")
    if [ "$lines" -gt "$shown" ]; then
      sed -n "$((shown + 1)),${lines}p" "$2" | grep -v "listening on" | sed 's/^/run: /' || true
      shown=$lines
    fi
    grep -q "listening on" "$2" && return 0
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  fail "the $1 did not start on port ${!3}: $(tail -n 3 "$tmp/$1.err" 2>/dev/null)" \
    "(another run may hold the port: stop it, or choose another port with $3=N)"
}

# Test results and learning records the queue stand-in takes reach the API
# service through this folder, as the real queue's consumer stores them
# where the API reads them (the API service reads API_SERVICE_EXAM_SPOOL
# itself).
export API_SERVICE_EXAM_SPOOL=${API_SERVICE_EXAM_SPOOL:-$tmp/exam-spool}

# The local API service; the client starts once it listens.
bash "$root/scripts/run-services.sh" >"$tmp/service.out" 2>"$tmp/API service.err" &
pids+=($!)
wait_listening "API service" "$tmp/service.out" API_SERVICE_PORT 10
echo "run: $(grep "listening on" "$tmp/service.out")"
# HTTP(S) content; the client downloads from it at its start. The first run
# makes the sample content first (a few minutes, a line per step).
bash "$root/scripts/run-content-service.sh" >"$tmp/content.out" 2>"$tmp/content service.err" & pids+=($!)
wait_listening "content service" "$tmp/content.out" CONTENT_SERVICE_PORT 1200
echo "run: $(grep "listening on" "$tmp/content.out")"

# The message-queue stand-in that the online configuration's ALIMQ entries name.
"$bin/mq-service" --port "$MQ_SERVICE_PORT" --exam-spool "$API_SERVICE_EXAM_SPOOL" \
  >"$tmp/queue.out" 2>"$tmp/message-queue service.err" & pids+=($!)
wait_listening "message-queue service" "$tmp/queue.out" MQ_SERVICE_PORT 10
echo "run: $(grep "listening on" "$tmp/queue.out")"
# The speech stand-in; the client is told its address below.
/usr/bin/python3 "$root/tools/speech-service/speech_service.py" --port "$SPEECH_SERVICE_PORT" \
  >"$tmp/speech.out" 2>"$tmp/speech service.err" & pids+=($!)
wait_listening "speech service" "$tmp/speech.out" SPEECH_SERVICE_PORT 10
echo "run: $(grep "listening on" "$tmp/speech.out")"

# The client finds the services started here: the online configuration at
# the API service's port, the word sounds (until the configuration names
# them) at the content service, the speech service at its port.
export QUILLMAR_ONLINE_URL_PRODUCTION=127.0.0.1:$API_SERVICE_PORT
export QUILLMAR_WORD_SOUND_URL=http://127.0.0.1:$CONTENT_SERVICE_PORT/files/sound/
export QUILLMAR_SPEECH_HOST=127.0.0.1:$SPEECH_SERVICE_PORT

# The build's bin folder is laid out like an installation ("res", settings).
cd "$bin"
# An installation carries its version file; a build gets one naming the
# production environment, whose address is the local API service above.
[ -f version.json ] ||
  echo '{"production": {"active": true, "versionNo": 1}, "development": {"active": false, "versionNo": 1}}' > version.json

cat <<'ACCOUNTS'
run: sample accounts, password "abc123" for each:
run:   explorer01  every course unlocked: each screen at once
run:   pupil01     a pupil with a grade, starting from the beginning
run:   newpupil    no grade yet (asks for one), mustchange (must set a new password)
run: exports (test papers, results, the notebook) are written to ~/Desktop
ACCOUNTS

if [ -n "${DISPLAY:-}" ]; then
  echo "run: starting the client on $DISPLAY"
  status=0
  ./QUILLMAR.exe || status=$?
  [ $status -eq 0 ] || echo "run: the client ended with exit code $status" >&2
  exit $status
fi

# No display: a private Xvfb (it picks a free display itself and tells its
# number, as the tests' harness asks it) with a window manager, one run in
# test mode that waits for the start page and its frame, then a screenshot.
mkfifo "$tmp/display"
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 3>"$tmp/display" &
pids+=($!)
read -r -t 30 number <"$tmp/display" || fail "Xvfb did not start"
export DISPLAY=":$number"
for _ in $(seq 100); do xprop -root >/dev/null 2>&1 && break; sleep 0.1; done
openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)

mkdir -p "$root/out"
script=$tmp/first-look.js
echo 'await new Promise(r => setTimeout(r, 500)); return document.title;' > "$script"
echo "run: no display: the client runs once under Xvfb ($DISPLAY) for a screenshot"
status=0
QUILLMAR_TEST_SCRIPT=$script QUILLMAR_SCREENSHOT=$root/out/screenshot.png ./QUILLMAR.exe || status=$?
if [ $status -eq 0 ]; then
  echo "run: screenshot written to out/screenshot.png (to use the client by hand, see README: \"Without a display\")"
else
  echo "run: the client ended with exit code $status" >&2
fi
exit $status
