#!/usr/bin/env bash
# The local API service for scripts/run.sh, which stops it by this process
# id (hence exec). Loopback only; port API_SERVICE_PORT, default 50051. Its
# message definitions and data lie beside the program (bin/api-service-data).
set -euo pipefail
cd "$(dirname "$0")/.."
# The English course packages are the samples that run-content-service.sh
# makes and serves (read at each call, so they may arrive after the start);
# the online configuration sends downloads and word sounds to that service.
exec build/release/bin/api-service --port "${API_SERVICE_PORT:-50051}" \
  --courses "${API_SERVICE_COURSES:-build/release/content-files/courses.json}" \
  --content-url "http://127.0.0.1:${CONTENT_SERVICE_PORT:-50052}"
