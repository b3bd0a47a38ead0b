#!/usr/bin/env bash
# The local content service for scripts/run.sh, which stops it by this process
# id (hence exec). Loopback only: HTTP on CONTENT_SERVICE_PORT (default 50052),
# HTTPS on CONTENT_SERVICE_TLS_PORT (default 50053) with a certificate of a
# local CA made here once; the client trusts that CA through "cacert.pem" in
# its working directory.
set -euo pipefail
cd "$(dirname "$0")/.."
tls=build/release/content-tls
bash tools/content-service/make-test-ca.sh "$tls"
cp "$tls/ca.pem" build/release/bin/cacert.pem
# Without a folder of its own it serves the sample content made here once:
# word sounds and a dictionary (the online configuration names them) and
# the theme packages the personal centre downloads (/files/theme/<type>.zip).
files=${CONTENT_SERVICE_FILES:-build/release/content-files}
if [ -z "${CONTENT_SERVICE_FILES:-}" ]; then
  bash tools/content-service/make-sample-content.sh "$files"
  /usr/bin/python3 tools/content-service/make-theme-packages.py "$files"
fi
exec build/release/bin/content-service --port "${CONTENT_SERVICE_PORT:-50052}" \
  --tls-port "${CONTENT_SERVICE_TLS_PORT:-50053}" --cert "$tls/server.pem" --key "$tls/server.key" \
  --files "$files"
