"""Start-up to the login page and login to the shell, in the real client
under Xvfb against the local API service, as ratios against the start-page
figure measured in the same run:

    /usr/bin/python3 bench/shell/bench_login.py [build/release] [runs]

Baseline: the client program carrying the former placeholder start page
(QUILLMAR-start-page.exe, bench/pages/start-page), from just before it is
spawned to that page's load: what the client's start-up was measured on.

1. Start to login page shown: from just before QUILLMAR.exe is spawned to
   the login page in the frame.
2. Start to login ready: to the online configuration applied (the API
   address known, no popup left), when pressing "登录" can work.
3. Login to shell: from the click on "登录" (account and password typed) to
   the first module with header and footer, measured in the page.

Each run starts with the same working folder (the account's database
exists after the first run, as on a pupil's computer). Median of the runs;
the programs alternate."""

import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
sys.path.insert(0, os.path.join(ROOT, "bench", "startup"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from bench_short import full_or_short  # noqa: E402
from loopback_service import ApiService  # noqa: E402
from pupil_session import point_at_services  # noqa: E402
from quillmar_gui import PAGE_WINDOW, Session  # noqa: E402
from startup_bench import MARK, LOADED_SCRIPT, measure, script_file  # noqa: E402

SHOWN, READY, SHELL = "QM_BENCH_LOGIN_SHOWN", "QM_BENCH_LOGIN_READY", "QM_BENCH_SHELL_MS"

# Polls every few milliseconds (the figures are hundreds of them); the
# shell is caught by a mutation observer at the change that completes it.
LOGIN_SCRIPT = PAGE_WINDOW + f"""
const w = () => pageWindow();
const tick = () => new Promise(r => setTimeout(r, 2));
while (!(w() && w().Framework && w().Framework.currentModule === 'Login' && w().document.getElementById('module-Login')))
  await tick();
console.log('{SHOWN}');
const W = w();
while (!(W.Session.onlineConfig && W.CONFIG.API_URL === W.Session.onlineConfig.BASE_API && W.CTip.showing() === null)) await tick();
console.log('{READY}');
const field = name => W.document.querySelector('#module-Login [name="' + name + '"]');
for (const [name, text] of [['account', 'pupil01'], ['password', 'abc123']]) {{
  field(name).value = text;
  field(name).dispatchEvent(new W.Event('input', {{bubbles: true}}));
}}
const shell = () => W.Framework.currentModule === 'English' && !!W.document.getElementById('component-header') &&
  !!W.document.getElementById('component-footer');
const shown = new Promise(resolve => {{
  const observer = new MutationObserver(() => {{ if (shell()) {{ observer.disconnect(); resolve(); }} }});
  observer.observe(W.document, {{childList: true, subtree: true}});
}});
const start = performance.now();
W.document.querySelector('#module-Login [data-action="login"]').click();
await shown;
console.log('{SHELL} ' + (performance.now() - start).toFixed(1));
await new Promise(r => {{ globalThis.qmBenchHold = r; }});
"""


def login_run(session, argv, env):
    """Seconds from spawn to the login page shown and ready, and the
    page's milliseconds from the click to the shell."""
    start = time.monotonic()
    proc = subprocess.Popen(argv, cwd=session.workdir, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True)
    session._procs.append(proc)
    session._watched.append(proc.pid)
    figures = {}
    for line in proc.stderr:  # WebKit writes console lines to stderr
        for mark in (SHOWN, READY):
            if mark in line and mark not in figures:
                figures[mark] = time.monotonic() - start
        if SHELL in line:
            figures[SHELL] = float(line.rsplit(SHELL, 1)[1].split()[0])
            break
    proc.terminate()
    proc.wait(timeout=20)
    proc.stderr.close()
    session._procs.remove(proc)
    session._watched.remove(proc.pid)
    if len(figures) != 3:
        raise RuntimeError(f"the client ended before the shell showed: {figures}")
    return figures[SHOWN], figures[READY], figures[SHELL]


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else full_or_short(5, 1)
    os.environ["QM_BIN_DIR"] = os.path.join(build, "bin")
    login, loaded = script_file(LOGIN_SCRIPT), script_file(LOADED_SCRIPT)
    shown, ready, shell, baseline = [], [], [], []
    with ApiService() as service, Session() as s:
        point_at_services(s, service.address)
        env = s.env(WEBKIT_DISABLE_COMPOSITING_MODE=1)
        client_env = dict(env, QUILLMAR_TEST_SCRIPT=login, QUILLMAR_TEST_TIMEOUT="600")
        start_page_env = dict(env, QUILLMAR_TEST_SCRIPT=loaded, QUILLMAR_TEST_TIMEOUT="600")
        for _ in range(runs):
            a, b, c = login_run(s, [os.path.join(build, "bin", "QUILLMAR.exe")], client_env)
            shown.append(a)
            ready.append(b)
            shell.append(c / 1000)
            baseline.append(measure(s, [os.path.join(build, "bin", "QUILLMAR-start-page.exe")], start_page_env,
                                    s.workdir)[0])
    for name in (login, loaded):
        os.unlink(name)

    base = statistics.median(baseline) * 1000
    print(f"login over {runs} runs (median); baseline: the former start page, start to load")
    print(f"{'figure':<36}{'QUILLMAR':>12}{'baseline':>12}{'ratio':>8}")
    for label, values in (("start to login page shown (ms)", shown), ("start to login ready (ms)", ready),
                          ("login pressed to shell (ms)", shell)):
        v = statistics.median(values) * 1000
        print(f"{label:<36}{v:>12.1f}{base:>12.1f}{v / base:>8.2f}")
    print(f"(ranges: shown {min(shown) * 1000:.0f}-{max(shown) * 1000:.0f}, ready {min(ready) * 1000:.0f}-"
          f"{max(ready) * 1000:.0f}, shell {min(shell) * 1000:.0f}-{max(shell) * 1000:.0f}, "
          f"baseline {min(baseline) * 1000:.0f}-{max(baseline) * 1000:.0f} ms)")


if __name__ == "__main__":
    main()
