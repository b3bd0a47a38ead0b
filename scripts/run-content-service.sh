#!/usr/bin/env bash
# The local content service for scripts/run.sh, which stops it by this process
# id (hence exec). Loopback only: HTTP on CONTENT_SERVICE_PORT (default 50052),
# HTTPS on CONTENT_SERVICE_TLS_PORT (default 50053) with a certificate of a
# local CA made here once; the client trusts that CA through "cacert.pem" in
# its working directory. What it makes first is told a line per step on the
# standard output, before "content-service listening on ...".
set -euo pipefail
cd "$(dirname "$0")/.."
step() { echo "content: $*"; }
tls=build/release/content-tls
[ -f "$tls/server.pem" ] || step "making a local certificate authority for HTTPS ($tls)"
bash tools/content-service/make-test-ca.sh "$tls"
cp "$tls/ca.pem" build/release/bin/cacert.pem
# The sample English course packages and pronunciations and the sample
# Chinese packages (composition courses with a scrambled lesson video, a
# pinyin and a literacy course) in one package list, the sample word sounds
# and dictionary (the online configuration names them) and the theme
# packages the personal centre downloads (/files/theme/<type>.zip). Made
# once. The package list names the service as "${CONTENT}", which the API
# service fills in; the composition courses hold their video's address
# inside, so they are made again when CONTENT_SERVICE_PORT moves it.
files=build/release/content-files
served="${CONTENT_SERVICE_FILES:-$files/files}"
base_url="http://127.0.0.1:${CONTENT_SERVICE_PORT:-50052}/files/"
if [ "$(cat "$files/.english-made" 2>/dev/null)" != english-v4 ]; then
  # (its maker replaces files/sound, where the sample word sounds lie too)
  rm -f "$files/.english-made" "$files/.chinese-made" "$files/courses.json" "$files/files/.made-v4"
  step "making the sample English course packages and their word sounds (a minute or two)"
  /usr/bin/python3 tools/english-course/make_english_packages.py "$files" --conf build/release/bin/quillmar.conf \
    --base-url '${CONTENT}/files/'
  echo english-v4 > "$files/.english-made"
fi
if [ "$(cat "$files/.chinese-made" 2>/dev/null)" != "chinese-v5 $base_url" ]; then
  step "making the sample Chinese packages (composition with a lesson video, pinyin and literacy with Mandarin sounds) for $base_url"
  /usr/bin/python3 tools/composition-course/make_composition_packages.py "$files" --conf build/release/bin/quillmar.conf \
    --base-url "$base_url" --scrambler build/release/bin/lesson-scrambler
  echo "chinese-v5 $base_url" > "$files/.chinese-made"
fi
bash tools/content-service/make-sample-content.sh "$served"
/usr/bin/python3 tools/content-service/make-theme-packages.py "$served"
exec build/release/bin/content-service --port "${CONTENT_SERVICE_PORT:-50052}" \
  --tls-port "${CONTENT_SERVICE_TLS_PORT:-50053}" --cert "$tls/server.pem" --key "$tls/server.key" \
  --files "$served"
