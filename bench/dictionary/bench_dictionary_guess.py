"""Dictionary guesses on a 100,000-word dictionary: from a keystroke in the
dictionary page's box to the guess list laid out, in the real client under
Xvfb (the pupil logged in, the dictionary downloaded at start), against the
same query run directly in the `sqlcipher` tool on the same keyed file
(target: a keystroke answered within one frame, 16 ms).
Needs the release build (QM_BIN_DIR, default build/release/bin)."""

import json
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
os.environ.setdefault("QM_BIN_DIR", os.path.join(ROOT, "build", "release", "bin"))
from bench_short import full_or_short  # noqa: E402
from dictionary_fixture import DICT_FILE, LOGGED_IN, Services  # noqa: E402

WORDS = full_or_short(100000, 1000)
ROUNDS = full_or_short(10, 1)
# Keystrokes of a pupil typing, and keywords with wildcard characters.
KEYWORDS = ["a", "ap", "app", "appl", "c", "ce", "ceb", "bri", "brik", "z", "100%", "a_", "o'"]

SCRIPT = LOGGED_IN + """
if (!await until(() => downloaded(%s), 120000)) throw new Error('the dictionary was not downloaded');
footer('词典');
if (!await until(() => w.Framework.currentModule === 'Dict' && pageStarted(w, 'Dict') && w.Dict.dictionary, 60000)) throw new Error('no dictionary page');
const root = w.document.getElementById('module-Dict');
const input = root.querySelector('.dict-input'), list = root.querySelector('.dict-guess');
const keywords = %s, rounds = %d, out = {};
input.focus();
// The page clock counts whole milliseconds: each figure is the mean of a
// batch of keystrokes, the keyword typed afresh each time.
const BATCH = 20;
for (const k of keywords) {
  const times = [];
  let shown = 0;
  const stroke = () => {
    input.value = k;
    input.dispatchEvent(new w.InputEvent('input', {bubbles: true, data: k.slice(-1), inputType: 'insertText'}));
    shown = list.classList.contains('hide') ? 0 : list.offsetHeight && list.children.length;   // laid out
    input.value = '';
  };
  for (let i = 0; i < 5; i++) stroke();
  for (let b = 0; b < rounds; b++) {
    const t0 = performance.now();
    for (let i = 0; i < BATCH; i++) stroke();
    times.push((performance.now() - t0) / BATCH);
  }
  // the look-up alone, without the list
  const query = [];
  for (let b = 0; b < rounds; b++) {
    const t0 = performance.now();
    for (let i = 0; i < BATCH; i++) w.Dict.dictionary.guess(k, 10, 0);
    query.push((performance.now() - t0) / BATCH);
  }
  out[k] = {times, shown, query};
}
// the time to the next painted frame after a keystroke, once per keyword
out.frames = {};
const frame = async () => { const t0 = performance.now(); await new Promise(r => w.requestAnimationFrame(() => r()));
                            return performance.now() - t0; };
const idle = [];
for (let i = 0; i < 10; i++) idle.push(await frame());
out.idleFrame = idle.sort((a, b) => a - b)[5];
for (const k of keywords) {
  const each = [];
  for (let i = 0; i < 7; i++) {
    input.value = '';
    input.dispatchEvent(new w.InputEvent('input', {bubbles: true}));
    await frame();
    input.value = k;
    const t0 = performance.now();
    input.dispatchEvent(new w.InputEvent('input', {bubbles: true}));
    await new Promise(r => w.requestAnimationFrame(() => r()));
    each.push(performance.now() - t0);
  }
  out.frames[k] = each.sort((a, b) => a - b)[3];
}
return out;
"""


def like_literal(text):
    return "'" + text.replace("'", "''") + "'"


def sqlcipher_ms(path, key, keyword, count):
    """The page's guess query with the keyword written in, run `count` times
    in one sqlcipher process (rows printed, as the page shows them); the
    wall-clock milliseconds of that process."""
    lead = re.split(r"[\\%_]", keyword)[0]
    escaped = re.sub(r"([\\%_])", r"\\\1", keyword)
    query = ("SELECT id,word,form,basic_explaination FROM dict WHERE word LIKE %s AND word LIKE %s ESCAPE '\\' "
             "LIMIT 10 OFFSET 0;" % (like_literal(lead + "%"), like_literal(escaped + "%")))
    script = "PRAGMA key=%s;\nSELECT count(*) FROM dict;\n%s" % (like_literal(key), (query + "\n") * count)
    t0 = time.perf_counter()
    subprocess.run(["sqlcipher", path], input=script, stdout=subprocess.DEVNULL, text=True, check=True)
    return (time.perf_counter() - t0) * 1000


def sqlcipher_times(path, key, keyword, rounds):
    """Per-query milliseconds: a run of 2000 queries less a run of none (the
    tool's start and the key's derivation), `rounds` times."""
    times = []
    for _ in range(rounds):
        times.append((sqlcipher_ms(path, key, keyword, 2000) - sqlcipher_ms(path, key, keyword, 0)) / 2000)
    return times


def main():
    with Services(words=WORDS) as services:
        with services.session("bench-dictionary") as s:
            result, proc, out, err = s.run_client(SCRIPT % (json.dumps(DICT_FILE), json.dumps(KEYWORDS), ROUNDS),
                                                  timeout=300)
            if result is None:
                sys.exit("the client failed: " + err[-2000:])
        path = os.path.join(services.files.name, DICT_FILE)
        print("%-6s %6s %12s %12s %12s %12s %8s %14s" % ("key", "shown", "page median", "page p95", "query only",
                                                         "sqlcipher", "ratio", "to next frame"))
        ratios = []
        for k in KEYWORDS:
            page = sorted(result[k]["times"])
            direct = sqlcipher_times(path, services.dict_password, k, ROUNDS)
            page_median, direct_median = statistics.median(page), statistics.median(direct)
            ratio = page_median / direct_median if direct_median > 0 else float("inf")
            ratios.append(ratio)
            print("%-6s %6d %9.3f ms %9.3f ms %9.3f ms %9.3f ms %8.1f %11.1f ms" % (
                k, result[k]["shown"], page_median, page[int(len(page) * 0.95) - 1],
                statistics.median(result[k]["query"]), direct_median, ratio,
                result["frames"][k]))
        print("next frame with no keystroke: %.1f ms (Xvfb paints without a display's clock)" % result["idleFrame"])
        worst = max(statistics.median(sorted(result[k]["times"])) for k in KEYWORDS)
        print("slowest keystroke median %.3f ms (target < 16 ms); median ratio to sqlcipher %.1f"
              % (worst, statistics.median(ratios)))


if __name__ == "__main__":
    main()
