#!/usr/bin/env bash
# The local API service for scripts/run.sh, which stops it by this process
# id (hence exec). Loopback only; port API_SERVICE_PORT, default 50051. Its
# message definitions and data lie beside the program (bin/api-service-data).
set -euo pipefail
cd "$(dirname "$0")/.."
# The online configuration sends downloads and word sounds to the content
# service that scripts/run.sh starts beside it.
exec build/release/bin/api-service --port "${API_SERVICE_PORT:-50051}" \
  --content-url "http://127.0.0.1:${CONTENT_SERVICE_PORT:-50052}"
