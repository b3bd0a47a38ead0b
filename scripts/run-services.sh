#!/usr/bin/env bash
# The local API service for scripts/run.sh, which stops it by this process
# id (hence exec). Loopback only; port API_SERVICE_PORT, default 50051.
set -euo pipefail
cd "$(dirname "$0")/.."
exec build/release/bin/api-service --port "${API_SERVICE_PORT:-50051}" --proto-dir resources/res/proto \
  --data tools/api-service/data/engine.json
