"""Runs bench_engine_page under a private Xvfb and prints its figures as
ratios against the baselines of the same run.

Also runs bench_engine_convert (the same conversion without a page).

    /usr/bin/python3 bench/engine/run.py [build/release]"""

import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release")
    program = os.path.join(build, "bench", "bench_engine_page")
    out = subprocess.run([sys.executable, os.path.join(ROOT, "tests", "gui", "quillmar_gui.py"), "--", program],
                         capture_output=True, text=True, timeout=600, env=dict(os.environ, QM_BIN_DIR=build))
    line = next((l for l in out.stdout.splitlines() if l.startswith("{")), None)
    if out.returncode != 0 or line is None:
        sys.exit("bench_engine_page failed:\n" + out.stdout + out.stderr)
    r = json.loads(line)
    print("1 MiB picture by fetch: this://db/ %.2f ms, this://app/ %.2f ms; ratio db/app %.2fx  (median of 21)"
          % (r["dbMs"], r["appMs"], r["dbMs"] / max(r["appMs"], 1e-3)))
    first = r["keys"][0]
    for k in r["keys"]:
        print("object of %6d keys to a native function: %7.2f ms (%.0f ns a key); JS copy %6.2f ms; ratio %.1fx;"
              " growth against %dk keys %.2fx for %.0fx the keys  (target < 100 ms at 100k, linear)"
              % (k["n"], k["nativeMs"], k["nativeMs"] * 1e6 / k["n"], k["jsCopyMs"],
                 k["nativeMs"] / max(k["jsCopyMs"], 1e-3), first["n"] // 1000,
                 k["nativeMs"] / max(first["nativeMs"], 1e-3), k["n"] / first["n"]))
    # The same conversion on a context in this process (texts, numbers and
    # nested objects mixed), without the page's own noise.
    out = subprocess.run([os.path.join(build, "bench", "bench_engine_convert")], capture_output=True, text=True,
                         timeout=600)
    if out.returncode != 0:
        sys.exit("bench_engine_convert failed:\n" + out.stdout + out.stderr)
    for k in json.loads(out.stdout)["keys"]:
        print("in-process object of %6d mixed keys: %7.2f ms (%.0f ns a key); JS copy %6.2f ms; ratio %.1fx"
              % (k["n"], k["nativeMs"], k["nativeMs"] * 1e6 / k["n"], k["jsCopyMs"],
                 k["nativeMs"] / max(k["jsCopyMs"], 1e-3)))


if __name__ == "__main__":
    main()
