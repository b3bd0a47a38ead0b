"""Start-up time and memory of QUILLMAR.exe against a minimal WebKitGTK
program showing the same start page, in the same run, as ratios.

    /usr/bin/python3 bench/startup/startup_bench.py [build/release] [runs]

Time: from just before the process is spawned to the moment the client's
login page is shown (its tiles are in the content frame), against the
moment the minimal program's start page and its frame have loaded (its load
event: it stops at its first missing native object, so it never builds the
login page); each reported by a console line the page script writes. Memory: PSS of the program and every process under
it (WebKit's web and network processes), from /proc/<pid>/smaps_rollup, one
second after the load. Median of the runs; the two programs alternate."""

import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from bench_short import full_or_short  # noqa: E402
from quillmar_gui import Session, _children_of  # noqa: E402

MARK = "QM_BENCH_LOADED"
# The script then waits for ever on a promise whose resolver the page keeps:
# a promise nothing can reach is collected, WebKit fails the pending call,
# and the client's test mode ends the client with it.
LOADED = ("await new Promise(r => document.readyState === 'complete' ? r() : "
          "addEventListener('load', () => r(), {once: true}));\n")
# The login page starts after the load (screens come through their
# modules), so the client's mark waits for its tiles, looked for at
# every frame.
LOGIN_SHOWN = ("await new Promise(r => { const shown = () => { const f = document.getElementById('content');\n"
               "  const d = f && f.contentDocument;\n"
               "  if (d && d.querySelector('#module-Login .login-tile')) r(); else requestAnimationFrame(shown); };\n"
               "  shown(); });\n")
HOLD = f"console.log('{MARK}');\nawait new Promise(r => {{ globalThis.qmBenchHold = r; }});\n"
# The mark at the login page shown (the client's start), or at the page's
# load (any other program, and the client where only its load counts).
LOGIN_SHOWN_SCRIPT = LOADED + LOGIN_SHOWN + HOLD
LOADED_SCRIPT = LOADED + HOLD


def pss_kib(pid):
    total = 0
    for p in [pid] + _children_of(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def wait_for_children(children):
    """Waits up to 2 s for each of WebKit's processes: they end when their
    parent goes."""
    for pid in children:
        for _ in range(100):
            if not os.path.exists(f"/proc/{pid}"):
                break
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass
            time.sleep(0.02)


def measure(session, argv, env, cwd):
    start = time.monotonic()
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    session._procs.append(proc)
    session._watched.append(proc.pid)
    loaded = None
    for line in proc.stderr:  # WebKit writes console lines to stderr
        if MARK in line:
            loaded = time.monotonic() - start
            break
    if loaded is None:
        raise RuntimeError(f"{argv[0]} ended before the page loaded")
    time.sleep(1.0)
    memory = pss_kib(proc.pid)
    children = _children_of(proc.pid)
    proc.terminate()
    proc.wait(timeout=20)
    proc.stderr.close()
    wait_for_children(children)
    session._procs.remove(proc)
    session._watched.remove(proc.pid)
    return loaded, memory


def script_file(text):
    """A file holding a test script, for QUILLMAR_TEST_SCRIPT; its path."""
    f = tempfile.NamedTemporaryFile("w", suffix=".js", delete=False)
    f.write(text)
    f.close()
    return f.name


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else full_or_short(7, 1)
    os.environ["QM_BIN_DIR"] = os.path.join(build, "bin")
    script = script_file(LOGIN_SHOWN_SCRIPT)
    minimal_script = script_file(LOADED_SCRIPT)
    client = {"time": [], "pss": []}
    baseline = {"time": [], "pss": []}
    with Session() as s:
        # Both programs run without compositing, the client's default.
        env = s.env(WEBKIT_DISABLE_COMPOSITING_MODE=1)
        client_env = dict(env, QUILLMAR_TEST_SCRIPT=script, QUILLMAR_TEST_TIMEOUT="600")
        minimal = [os.path.join(build, "bench", "minimal_webkit"), os.path.join(ROOT, "pc_app"),
                   os.path.join(ROOT, "resources", "res"), minimal_script]
        for _ in range(runs):
            for target, argv, e in ((client, [os.path.join(build, "bin", "QUILLMAR.exe")], client_env),
                                    (baseline, minimal, env)):
                t, m = measure(s, argv, e, s.workdir)
                target["time"].append(t)
                target["pss"].append(m)
    os.unlink(script)
    os.unlink(minimal_script)

    print(f"start-up over {runs} runs (median)")
    print(f"{'figure':<28}{'QUILLMAR':>12}{'minimal':>12}{'ratio':>8}")
    figures = []
    for key, label, unit, scale, figure, target in (
            ("time", "start to page shown", "ms", 1000.0, "start to the login page against the minimal program", 1.2),
            ("pss", "PSS, all processes", "MiB", 1 / 1024.0, "PSS against the minimal program", 1.1)):
        c = statistics.median(client[key]) * scale
        b = statistics.median(baseline[key]) * scale
        print(f"{label + ' (' + unit + ')':<28}{c:>12.1f}{b:>12.1f}{c / b:>8.2f}")
        figures.append(f"figure: {figure}: {c / b:.2f}x (target {target}); {c:.0f} vs {b:.0f} {unit}")
    print("\n".join(figures))


if __name__ == "__main__":
    main()
