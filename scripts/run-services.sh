#!/usr/bin/env bash
# The local API service for scripts/run.sh, which stops it by this process
# id (hence exec). Loopback only; port API_SERVICE_PORT, default 50051. Its
# message definitions and data lie beside the program (bin/api-service-data).
# The data names the other stand-ins at their default ports; every port
# variable (CONTENT_SERVICE_PORT, MQ_SERVICE_PORT) reaches every place that
# names it.
set -euo pipefail
cd "$(dirname "$0")/.."
for var in CONTENT_SERVICE_PORT MQ_SERVICE_PORT; do
  [[ ${!var:-1} =~ ^[0-9]{1,5}$ ]] || { echo "run-services: $var=${!var} is not a port number" >&2; exit 2; }
done
content=http://127.0.0.1:${CONTENT_SERVICE_PORT:-50052}
queue=http://127.0.0.1:${MQ_SERVICE_PORT:-50061}
data=${API_SERVICE_DATA:-build/release/bin/api-service-data/engine.json}
# The online configuration's ALIMQ entries name the message-queue stand-in;
# on another port than theirs, the service gets a copy of its data naming
# that port, read once at its start (the content service's entries follow
# --content-url).
[ "$queue" = http://127.0.0.1:50061 ] || exec {copy}< <(sed "s#http://127.0.0.1:50061#$queue#g" "$data")
[ -z "${copy:-}" ] || data=/dev/fd/$copy
# Pictures the pupils upload (avatars) land where the content service
# serves them ("/files/avatar/<name>", the address the service answers).
export API_SERVICE_UPLOAD_DIR=${API_SERVICE_UPLOAD_DIR:-${CONTENT_SERVICE_FILES:-build/release/content-files/files}/avatar}
# The English course packages are the samples that run-content-service.sh
# makes and serves (read at each call, so they may arrive after the start);
# the online configuration sends downloads and word sounds to that service.
exec build/release/bin/api-service --port "${API_SERVICE_PORT:-50051}" --data "$data" \
  --courses "${API_SERVICE_COURSES:-build/release/content-files/courses.json}" \
  --content-url "$content"
