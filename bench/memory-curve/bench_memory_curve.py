"""The memory-curve queue's `error` on a 10,000-entry queue, in the real
client under Xvfb, against a plain copy and sort of the same queue measured
in the same page (target: under 5 ms a call), and the first call on a new queue
(a queue keeps its words' texts between calls). Three shapes: first-time
words only; one word in ten repeating; half the words repeating.
Needs the release build (QM_BIN_DIR, default build/release/bin)."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
os.environ.setdefault("QM_BIN_DIR", os.path.join(ROOT, "build", "release", "bin"))
from bench_short import full_or_short  # noqa: E402
from quillmar_gui import Session  # noqa: E402
from test_pages import BOOTED  # noqa: E402

SCRIPT = BOOTED + f"const N = {full_or_short(10000, 100)}, ROUNDS = {full_or_short(200, 2)};\n" + r"""
w.Session.onlineConfig = {REPEAT_ALGORITHM: "{learn_repeat: {sequence: {general: [1, 2, 3, 4], spell: [1, 5, 5, 5]}}, review_repeat: {sequence: [0, 1, 2, 4, 7], unit: 'day'}}"};
const shapes = {
  plain: i => String(i),
  'one in ten repeating': i => (i % 10 === 5 ? i + '-1' : String(i)),
  'half repeating': i => (i % 2 ? i + '-' + (1 + i % 3) : String(i)),
};
const out = {};
for (const [name, make] of Object.entries(shapes)) {
  const queue = Array.from({length: N}, (_, i) => make(i));
  const q = new w.DemC(1);
  const time = f => { for (let i = 0; i < 20; i++) f(i); const t0 = performance.now(); for (let i = 0; i < ROUNDS; i++) f(i);
                      return (performance.now() - t0) / ROUNDS; };
  const copyMs = time(() => queue.slice());
  const errorMs = time(i => { q.queue = queue.slice(); q.error(String(i % N)); }) - copyMs;
  const sortMs = time(() => queue.slice().sort()) - copyMs;
  // a queue keeps its words' texts from one call to the next: the first
  // call on a new queue, too
  const firstMs = time(i => { const f = new w.DemC(1); f.queue = queue.slice(); f.error(String(i % N)); }) - copyMs;
  out[name] = [errorMs, sortMs, q.queue.length, firstMs];
}
return out;
"""


def main():
    with Session(name="bench-memory-curve") as s:
        result, proc, out, err = s.run_client(SCRIPT, timeout=300)
    for name, (error_ms, sort_ms, length, first_ms) in result.items():
        print("%-22s error %.3f ms a call (target < 5), array sort %.3f ms, ratio %.1f (queue after: %d);"
              " first call on a new queue %.3f ms"
              % (name, error_ms, sort_ms, error_ms / sort_ms if sort_ms > 0 else float("inf"), length, first_ms))


if __name__ == "__main__":
    main()
