"""Script-to-native costs in the real client under Xvfb, measured inside the
page: a native call against a plain JavaScript call, the latency of events
raised on a worker until their handler runs, and the jitter of a 10 ms
timer. Needs the test build of the client (QM_BIN_DIR, default
build/release/test-bin)."""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "gui"))
sys.path.insert(0, os.path.join(HERE, ".."))
from bench_short import full_or_short  # noqa: E402
from quillmar_gui import Session  # noqa: E402

# Call counts are divided by SCALE (100 in the short mode).
SCRIPT = f"const SCALE = {full_or_short(1, 100)};\n" + r"""
const sleep = ms => new Promise(r => setTimeout(r, ms));
const probe = view.QmProbe_create();
const stats = xs => {
  const s = [...xs].sort((a, b) => a - b);
  const at = q => s[Math.min(s.length - 1, Math.floor(q * s.length))];
  return {count: s.length, median: at(0.5), p99: at(0.99), max: s[s.length - 1]};
};
// Best of several rounds, in nanoseconds per call.
const perCall = (n, body) => {
  let best = Infinity;
  for (let round = 0; round < 7; round++) {
    const t0 = performance.now();
    body(n);
    best = Math.min(best, (performance.now() - t0) * 1e6 / n);
  }
  return best;
};
function plain(x) { return x + 1; }
let sink = 0;
const jsNs = perCall(2000000 / SCALE, n => { for (let i = 0; i < n; i++) sink = plain(sink); });
const nativeNs = perCall(200000 / SCALE, n => { for (let i = 0; i < n; i++) sink += probe.noop(); });
const viewNs = perCall(200000 / SCALE, n => { for (let i = 0; i < n; i++) sink += view.removeTimer(-1) ? 1 : 0; });

let done = false;
view.threadTask(probe, 'fireEvents', {count: 2000 / SCALE, gapMs: 1, progress: i => probe.mark(i), complete: () => { done = true; }});
while (!done) await sleep(20);
const events = probe.latencies();
await sleep(500);  // let the page settle after the event flood

const stamps = [];
const id = view.addTimer(() => stamps.push(probe.now()), 10, false);
while (stamps.length < 1 + 300 / SCALE) await sleep(50);
view.removeTimer(id);
const jitter = stamps.slice(1).map((t, i) => Math.abs(t - stamps[i] - 10));
const intervals = stamps.slice(1).map((t, i) => t - stamps[i]);

return {jsNs, nativeNs, viewNs, events, jitter: stats(jitter), intervals: stats(intervals), sink: sink > 0};
"""


def run(bin_dir):
    os.environ["QM_BIN_DIR"] = bin_dir
    with Session() as s:
        result, proc, out, err = s.run_client(SCRIPT, timeout=120)
    if proc.returncode != 0:
        sys.exit("client failed (%s): %s" % (bin_dir, err))
    return result


def report(label, result):
    print("[%s]" % label)
    native_us = result["nativeNs"] / 1000
    print("script-to-native call (QmProbe.noop): %.2f us; plain JS call: %.1f ns; ratio %.0fx  (target < 5 us)"
          % (native_us, result["jsNs"], result["nativeNs"] / max(result["jsNs"], 1e-3)))
    print("window function call (view.removeTimer(-1)): %.2f us; ratio %.0fx"
          % (result["viewNs"] / 1000, result["viewNs"] / max(result["jsNs"], 1e-3)))
    ev = result["events"]
    print("worker event -> script handler: median %.3f ms, p99 %.3f ms, max %.3f ms over %d events  (target median < 0.1 ms)"
          % (ev["medianMs"], ev["p99Ms"], ev["maxMs"], ev["count"]))
    j = result["jitter"]
    print("10 ms repeating timer: jitter median %.2f ms, p99 %.2f ms, max %.2f ms over %d intervals; "
          "interval median %.2f ms  (target jitter median < 0.5 ms, p99 < 2 ms)"
          % (j["median"], j["p99"], j["max"], j["count"], result["intervals"]["median"]))
    print(json.dumps(result))


def main():
    """Optional argument: the test-bin folder of an earlier build, measured in
    the same run as the baseline (bench/baseline-build.sh makes one)."""
    current = os.environ.get("QM_BIN_DIR", os.path.join(HERE, "..", "..", "build", "release", "test-bin"))
    baseline = sys.argv[1] if len(sys.argv) > 1 else None
    result = run(current)
    report("this build", result)
    if not baseline:
        return
    earlier = run(baseline)
    report("baseline " + baseline, earlier)
    print("ratios this/baseline: event latency median %.2f, p99 %.2f; timer jitter median %.2f, p99 %.2f"
          % tuple(a / max(b, 1e-6) for a, b in (
              (result["events"]["medianMs"], earlier["events"]["medianMs"]),
              (result["events"]["p99Ms"], earlier["events"]["p99Ms"]),
              (result["jitter"]["median"], earlier["jitter"]["median"]),
              (result["jitter"]["p99"], earlier["jitter"]["p99"]))))


if __name__ == "__main__":
    main()
