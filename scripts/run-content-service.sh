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
# The sample English course packages and pronunciations, made once, the
# sample word sounds and dictionary (made once; the online configuration
# names them) and the theme packages the personal centre downloads
# (/files/theme/<type>.zip).
files=build/release/content-files
served="${CONTENT_SERVICE_FILES:-$files/files}"
[ -f "$files/courses.json" ] ||
  /usr/bin/python3 tools/english-course/make_english_packages.py "$files" --conf build/release/bin/quillmar.conf \
    --base-url "http://127.0.0.1:${CONTENT_SERVICE_PORT:-50052}/files/"
# The sample Chinese packages (composition courses with a scrambled lesson
# video, a pinyin course) join the same package list, made once.
grep -q '"subjectId": 1,' "$files/courses.json" ||
  /usr/bin/python3 tools/composition-course/make_composition_packages.py "$files" --conf build/release/bin/quillmar.conf \
    --base-url "http://127.0.0.1:${CONTENT_SERVICE_PORT:-50052}/files/" --scrambler build/release/bin/lesson-scrambler
bash tools/content-service/make-sample-content.sh "$served"
/usr/bin/python3 tools/content-service/make-theme-packages.py "$served"
exec build/release/bin/content-service --port "${CONTENT_SERVICE_PORT:-50052}" \
  --tls-port "${CONTENT_SERVICE_TLS_PORT:-50053}" --cert "$tls/server.pem" --key "$tls/server.key" \
  --files "$served"
