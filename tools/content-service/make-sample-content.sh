#!/usr/bin/env bash
# Makes the sample content that the local content service serves to the
# client run by scripts/run.sh: word sounds (MP3, spoken by espeak-ng and
# encoded by ffmpeg) under sound/uk|us/<letter>/<word>.mp3, and a small
# keyed English-Chinese dictionary dict/qm_en_zh.db (the online
# configuration's "DICT" entry names it with its key). Made once per folder.
#   make-sample-content.sh DIR
set -euo pipefail
out=${1:?usage: make-sample-content.sh DIR}
stamp=$out/.made-v1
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
for w in {a..z} "${words[@]}"; do
  sound uk en-gb "$w"
  sound us en-us "$w"
done

# The dictionary's key is the "password" of its "DICT" entry.
mkdir -p "$out/dict"
rm -f "$out/dict/qm_en_zh.db"
sqlcipher "$out/dict/qm_en_zh.db" >/dev/null <<'SQL'
PRAGMA key = 'QUILLMAR_SAMPLE_DICT';
CREATE TABLE dict (id INTEGER PRIMARY KEY, word TEXT NOT NULL, form INTEGER NOT NULL, basic_explaination TEXT,
                   all_explaination TEXT, phonetic_uk TEXT, phonetic_us TEXT, phrase TEXT, example TEXT, reference TEXT);
INSERT INTO dict (word, form, basic_explaination, all_explaination, phonetic_uk, phonetic_us, phrase, example, reference) VALUES
  ('apple', 1, 'n. 苹果', 'n. 苹果；苹果树', 'ˈæpl', 'ˈæpl', 'apple tree 苹果树', 'I eat an apple every day. 我每天吃一个苹果。', ''),
  ('book', 1, 'n. 书；v. 预订', 'n. 书，书籍；v. 预订', 'bʊk', 'bʊk', 'book a room 预订房间', 'This book is mine. 这本书是我的。', ''),
  ('cat', 1, 'n. 猫', 'n. 猫；猫科动物', 'kæt', 'kæt', 'a black cat 一只黑猫', 'The cat is sleeping. 猫在睡觉。', ''),
  ('dog', 1, 'n. 狗', 'n. 狗；犬', 'dɒɡ', 'dɔːɡ', 'walk the dog 遛狗', 'My dog likes to run. 我的狗喜欢跑。', ''),
  ('school', 1, 'n. 学校', 'n. 学校；上学', 'skuːl', 'skuːl', 'go to school 上学', 'We go to school by bus. 我们坐公交车上学。', ''),
  ('teacher', 1, 'n. 老师', 'n. 老师，教师', 'ˈtiːtʃə', 'ˈtiːtʃər', 'English teacher 英语老师', 'Our teacher is kind. 我们的老师很和蔼。', ''),
  ('water', 1, 'n. 水', 'n. 水；v. 浇水', 'ˈwɔːtə', 'ˈwɔːtər', 'drink water 喝水', 'Water the flowers, please. 请给花浇水。', ''),
  ('苹果', 2, 'apple', '', '', '', '', '', ''),
  ('老师', 2, 'teacher;tutor', '', '', '', '', '', ''),
  ('水', 2, 'water', '', '', '', '', '', '');
SQL
touch "$stamp"
