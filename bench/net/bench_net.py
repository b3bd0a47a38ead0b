"""Net against its baselines, all in one run, in the real client under Xvfb
with the local content service:
  - download of a 256 MiB file through Net ("threadTask" into a file)
    against the curl command line tool writing the same file;
  - a small GET from a page script against a bare libcurl easy handle in a
    native process;
  - readLine lines per second against `zstd -dc | wc -l` on the same body.
Needs the release build (QM_BIN_DIR, default build/release/bin)."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
sys.path.insert(0, os.path.join(ROOT, "tests", "net"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
os.environ.setdefault("QM_BIN_DIR", os.path.join(ROOT, "build", "release", "bin"))
from bench_short import full_or_short  # noqa: E402
from content_service import ContentService  # noqa: E402
from quillmar_gui import Session  # noqa: E402

BIG = full_or_short(256, 16) * 1024 * 1024
GETS = full_or_short(300, 20)
LINES = full_or_short(500000, 5000)
# A small answer the service sends as it is (no compression on either side).
SMALL = "/echo?type=application/octet-stream"

SCRIPT = r"""
const BASE = %s, TARGET = %s, GETS = %d, LINES = %d, SMALL = %s;
const sleep = ms => new Promise(r => setTimeout(r, ms));
const net = view.Net_create(null);
const download = async () => {
  let done = false, status = 0;
  const t0 = performance.now();
  view.threadTask(net, 'request', {type: 'get', url: BASE + '/files/big.bin', toFile: TARGET,
                                   progress: () => {}, complete: (a, b) => { status = b; done = true; }});
  while (!done) await sleep(1);
  return [performance.now() - t0, status];
};
const downloads = [];
for (let i = 0; i < 5; i++) downloads.push(await download());

let best = Infinity;
for (let round = 0; round < 5; round++) {
  const t0 = performance.now();
  for (let i = 0; i < GETS; i++) net.request({type: 'get', url: BASE + SMALL, success: () => {}});
  best = Math.min(best, (performance.now() - t0) * 1000 / GETS);
}

const header = {'Content-Type': 'application/qmr_v3'};
// Best of three streams, as the other side is the best of three runs.
let lines = 0, readMs = Infinity;
for (let round = 0; round < 3; round++) {
  const id = net.request({type: 'get', url: BASE + '/lines?count=' + LINES + '&width=60',
                          header, output: Symbol.for('stream')});
  const t0 = performance.now();
  lines = 0;
  while (net.readLine(id) !== null) lines++;
  readMs = Math.min(readMs, performance.now() - t0);
}
return {downloads, getUs: best, lines, readMs};
"""


def best_of(n, f):
    return min(f() for _ in range(n))


def timed(cmd, **kw):
    t0 = time.perf_counter()
    subprocess.run(cmd, check=True, **kw)
    return time.perf_counter() - t0


def main():
    bin_dir = os.environ["QM_BIN_DIR"]
    files = tempfile.mkdtemp(prefix="qm-bench-net-")
    try:
        with open(os.path.join(files, "big.bin"), "wb") as f:
            for _ in range(BIG // (16 << 20)):
                f.write(os.urandom(16 << 20))
        service = ContentService(files)
        try:
            out = os.path.join(files, "curl.bin")
            curl = lambda: timed(["curl", "-s", "-o", out, service.url("/files/big.bin")])  # noqa: E731
            baseline = lambda: float(subprocess.run(  # noqa: E731
                [os.path.join(bin_dir, "bench_net_baseline"), service.url(SMALL), str(GETS)],
                check=True, capture_output=True, text=True).stdout)
            # Baselines before and after the page, best of all, so that a
            # busy machine hurts neither side alone.
            curl_s = best_of(3, curl)
            base_us = baseline()
            stream = os.path.join(files, "lines.zst")
            subprocess.run(["curl", "-s", "-o", stream, service.url("/lines?count=%d&width=60" % LINES)], check=True)
            zstd_s = best_of(3, lambda: timed(["sh", "-c", "zstd -dc '%s' | wc -l > /dev/null" % stream]))
            with Session(name="bench-net") as s:
                target = os.path.join(s.workdir, "big.bin")
                script = SCRIPT % (json.dumps(service.base), json.dumps(target), GETS, LINES, json.dumps(SMALL))
                result, proc, _, err = s.run_client(script, timeout=300)
                if proc.returncode != 0:
                    sys.exit("bench_net: the page failed: " + err[-2000:])
            curl_s = min(curl_s, best_of(3, curl))
            base_us = min(base_us, baseline())
            os.remove(out)
        finally:
            service.close()
    finally:
        shutil.rmtree(files)

    statuses = {d[1] for d in result["downloads"]}
    if statuses != {200}:
        sys.exit("bench_net: downloads ended with %s" % statuses)
    net_s = min(d[0] for d in result["downloads"]) / 1000
    mib = BIG / (1 << 20)
    print("download 256 MiB: Net %.0f MiB/s, curl tool %.0f MiB/s, ratio %.2f (target >= 0.95)"
          % (mib / net_s, mib / curl_s, curl_s / net_s))
    print("small GET round trip: page %.0f us, bare libcurl %.0f us, ratio %.2f (target <= 1.3)"
          % (result["getUs"], base_us, result["getUs"] / base_us))
    page_lps = result["lines"] / (result["readMs"] / 1000)
    zstd_lps = LINES / zstd_s
    print("readLine: page %.0f lines/s, zstd -dc | wc -l %.0f lines/s, ratio %.3f (target >= 0.5; %d lines)"
          % (page_lps, zstd_lps, page_lps / zstd_lps, result["lines"]))
    print("figure: small GET from a page against libcurl: %.2fx (target 1.3); %.0f vs %.0f us"
          % (result["getUs"] / base_us, result["getUs"], base_us))
    print("figure: 256 MiB download through Net against curl: %.2fx (target >= 0.95); %.0f vs %.0f MiB/s"
          % (curl_s / net_s, mib / net_s, mib / curl_s))
    print("figure: line stream read by a page against zstd -dc | wc -l: %.3fx (target >= 0.5); %.0f vs %.0f lines/s"
          % (page_lps / zstd_lps, page_lps, zstd_lps))


if __name__ == "__main__":
    main()
