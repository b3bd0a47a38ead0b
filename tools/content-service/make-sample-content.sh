#!/usr/bin/env bash
# Makes the sample content that the local content service serves to the
# client run by scripts/run.sh: word sounds (MP3, spoken by espeak-ng and
# encoded by ffmpeg) under sound/uk|us/<letter>/<word>.mp3, the keyed
# English-Chinese dictionary dict/qm_en_zh.db and the vocabulary-test
# database vocabulary/vocabulary.db (the online configuration's "DICT" and
# "VOCABULARY" entries name them with their keys). Made once per folder,
# telling each step on the standard output.
#   make-sample-content.sh DIR
set -euo pipefail
out=${1:?usage: make-sample-content.sh DIR}
stamp=$out/.made-v4
[ -f "$stamp" ] && exit 0
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

sound() {  # kind voice word
  local dir=$out/sound/$1/${3:0:1}
  mkdir -p "$dir"
  espeak-ng -v "$2" -w "$tmp/w.wav" "$3"
  ffmpeg -loglevel error -y -i "$tmp/w.wav" -codec:a libmp3lame -b:a 32k "$dir/$3.mp3"
}
words=(apple book cat dog egg fish girl hello milk school teacher water)
all=({a..z} "${words[@]}")
echo "content: making the sample word sounds, British and American (${#all[@]} words, espeak-ng and ffmpeg)"
for i in "${!all[@]}"; do
  sound uk en-gb "${all[i]}"
  sound us en-us "${all[i]}"
  [ $(((i + 1) % 10)) -ne 0 ] || echo "content:   word sounds: $((i + 1)) of ${#all[@]}"
done

# The dictionary and the vocabulary-test database, keyed with the passwords
# of the online configuration's "DICT" and "VOCABULARY" entries.
here=$(cd "$(dirname "$0")" && pwd)
config=$here/../api-service/data/engine.json
mkdir -p "$out/dict" "$out/vocabulary"
echo "content: making the sample dictionary and the vocabulary-test database"
/usr/bin/python3 "$here/../dictionary/make_dictionary.py" dict "$out/dict/qm_en_zh.db" --config "$config"
/usr/bin/python3 "$here/../dictionary/make_dictionary.py" vocabulary "$out/vocabulary/vocabulary.db" --config "$config"
touch "$stamp"
