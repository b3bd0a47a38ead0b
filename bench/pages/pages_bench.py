"""The boot page and module pages, as ratios against baselines measured in
the same run.

    /usr/bin/python3 bench/pages/pages_bench.py [build/release] [runs]

1. Start: from just before QUILLMAR.exe is spawned to the boot page showing
   its first module, against the same program carrying the former
   placeholder start page (bench/pages/start-page, kept as it was: a
   picture and a text from "this://db/"; QUILLMAR-start-page.exe) from its
   start to that page's load, which is what the client's start-up was
   measured on before the boot existed. The two alternate; median of the
   runs.
2. Module pages per second: `Framework.module` (read the page from
   "this://db/", insert it, run its scripts) in a loop over the routes for
   two seconds, against inserting the same page texts with innerHTML."""

import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
sys.path.insert(0, os.path.join(ROOT, "bench", "startup"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from bench_short import full_or_short  # noqa: E402
from quillmar_gui import PAGE_WINDOW, Session, parse_result  # noqa: E402
from startup_bench import MARK, LOADED_SCRIPT, measure, script_file  # noqa: E402

FIRST_MODULE = PAGE_WINDOW + f"""
for (;;) {{
  const f = pageWindow().Framework;
  if (f && f.currentModule === 'Login' && pageWindow().document.getElementById('module-Login')) break;
  await new Promise(r => setTimeout(r, 5));
}}
console.log('{MARK}');
await new Promise(r => {{ globalThis.qmBenchHold = r; }});
"""

OPEN_RATE = PAGE_WINDOW + f"const RATE_MS = {full_or_short(2000, 200)};\n" + """
const w = pageWindow();
while (!(w.Framework && w.Framework.currentModule === 'Login')) await new Promise(r => setTimeout(r, 20));
const routes = Object.keys(w.routerList);
const rate = (step) => {
  let n = 0;
  const end = performance.now() + RATE_MS;
  while (performance.now() < end) step(routes[n++ % routes.length]);
  return n * 1000 / RATE_MS;
};
const texts = Object.fromEntries(routes.map(r => [r, w.File.loadFile(w.routerList[r].path)]));
const modules = rate(r => w.Framework.module(w.APP, r));
const plain = rate(r => { w.APP.innerHTML = texts[r]; });
return {modules, plain};
"""


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else full_or_short(7, 1)
    os.environ["QM_BIN_DIR"] = os.path.join(build, "bin")
    first, loaded, rate = script_file(FIRST_MODULE), script_file(LOADED_SCRIPT), script_file(OPEN_RATE)
    client, baseline = [], []
    with Session() as s:
        env = s.env(WEBKIT_DISABLE_COMPOSITING_MODE=1)
        client_env = dict(env, QUILLMAR_TEST_SCRIPT=first, QUILLMAR_TEST_TIMEOUT="600")
        start_page_env = dict(env, QUILLMAR_TEST_SCRIPT=loaded, QUILLMAR_TEST_TIMEOUT="600")
        for _ in range(runs):
            client.append(measure(s, [os.path.join(build, "bin", "QUILLMAR.exe")], client_env, s.workdir)[0])
            baseline.append(measure(s, [os.path.join(build, "bin", "QUILLMAR-start-page.exe")], start_page_env,
                                    s.workdir)[0])
        proc = subprocess.run([os.path.join(build, "bin", "QUILLMAR.exe")], cwd=s.workdir, capture_output=True,
                              text=True, env=dict(env, QUILLMAR_TEST_SCRIPT=rate, QUILLMAR_TEST_TIMEOUT="60"))
        pages = parse_result(proc.stdout)
    for name in (first, loaded, rate):
        os.unlink(name)

    c, b = statistics.median(client) * 1000, statistics.median(baseline) * 1000
    print(f"start over {runs} runs (median)")
    print(f"{'figure':<40}{'QUILLMAR':>12}{'baseline':>12}{'ratio':>8}  (baseline: former start page; innerHTML)")
    print(f"{'start to first module (ms)':<40}{c:>12.1f}{b:>12.1f}{c / b:>8.2f}")
    m, p = pages["modules"], pages["plain"]
    print(f"{'module pages opened per second':<40}{m:>12.1f}{p:>12.1f}{m / p:>8.2f}")


if __name__ == "__main__":
    main()
