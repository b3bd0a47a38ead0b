"""CPU used by the idle client on its start page against a minimal WebKitGTK
program showing the same page, in the same run.

    /usr/bin/python3 bench/startup/idle_cpu_bench.py [build/release] [seconds] [earlier build]

Each program loads the start page, rests 3 s, then its processes' CPU time
(user + system, /proc/<pid>/stat) is read over the window (30 s by default),
and how often their threads woke up (/proc/<pid>/task/*/schedstat):
the window process, WebKit's web process, and the other helpers (network
process). Given an earlier build folder, its client is measured the same
way, so a change can be compared with what it replaced. Target: the client
within 1.2x of the minimal program and under 0.5% of one core."""

import os
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from bench_short import full_or_short  # noqa: E402
from quillmar_gui import Session, _children_of  # noqa: E402
from startup_bench import LOADED_SCRIPT, LOGIN_SHOWN_SCRIPT, MARK, script_file, wait_for_children  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")
SETTLE_S = full_or_short(3.0, 0.5)


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime, stime
    except OSError:
        return 0


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


def thread_times(pid):
    """Per thread: (name, ns on a CPU, times put on a CPU) so far (schedstat)."""
    out = {}
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        tasks = []
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                name = f.read().strip()
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                ran, _, woken = (int(n) for n in f.read().split()[:3])
            out[task] = (name, ran, woken)
        except (OSError, IndexError, ValueError):
            pass
    return out


def roles_of(pid):
    """The window process, WebKit's web process and the other helpers."""
    roles = {pid: "window"}
    for child in _children_of(pid):
        # comm is cut at 15 characters: "WebKitWebProces".
        roles[child] = "web" if "WebProces" in name_of(child) else "other"
    return roles


def sample(pid, seconds):
    """Percent of one core per role (window, web, other) over seconds, and
    wake-ups per second; "threads" lists each thread that woke or ran as
    (role, name, wake-ups/s, % of one core), busiest first."""
    roles = roles_of(pid)
    before = {p: cpu_ticks(p) for p in roles}
    threads = {p: thread_times(p) for p in roles}
    start = time.monotonic()
    time.sleep(seconds)
    after = {p: cpu_ticks(p) for p in roles}
    elapsed = time.monotonic() - start
    used = {"window": 0.0, "web": 0.0, "other": 0.0}
    for p, role in roles.items():
        used[role] += (after[p] - before[p]) / TICK / elapsed * 100.0
    # Threads started meanwhile count from zero; ended ones are not seen.
    rows = []
    for p, role in roles.items():
        for task, (name, ran, woken) in thread_times(p).items():
            _, ran0, woken0 = threads[p].get(task, (name, 0, 0))
            if woken > woken0:
                rows.append((role, name, (woken - woken0) / elapsed, (ran - ran0) / 1e9 / elapsed * 100.0))
    rows.sort(key=lambda r: (-r[2], -r[3]))
    used["wakeups"] = sum(r[2] for r in rows)
    used["threads"] = rows
    return used


def end(session, proc, children):
    proc.terminate()
    proc.wait(timeout=20)
    if proc in session._procs:
        session._procs.remove(proc)
    session._watched.remove(proc.pid)
    wait_for_children(children)


def measure(session, argv, env, seconds):
    """Percent of one core per role (window, web, other) and wake-ups per second."""
    proc = subprocess.Popen(argv, cwd=session.workdir, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    session._procs.append(proc)
    session._watched.append(proc.pid)
    for line in proc.stderr:  # WebKit writes console lines to stderr
        if MARK in line:
            break
    else:
        raise RuntimeError(f"{argv[0]} ended before the page loaded")
    # Keep reading stderr so the program never blocks on a full pipe.
    drain = subprocess.Popen(["cat"], stdin=proc.stderr, stdout=subprocess.DEVNULL)
    time.sleep(SETTLE_S)
    children = _children_of(proc.pid)
    used = sample(proc.pid, seconds)
    end(session, proc, children)
    drain.wait(timeout=20)
    proc.stderr.close()
    return used


def print_table(rows):
    """One line per (label, figures) of measure, the first row the baseline
    of the ratios."""
    roles = ("window", "web", "other")
    base = sum(rows[0][1][r] for r in roles)
    print(f"{'program':<12}{'window':>10}{'web':>10}{'other':>10}{'total':>10}{'ratio':>8}{'wakeups/s':>11}")
    for label, used in rows:
        total = sum(used[r] for r in roles)
        ratio = total / base if base > 0 else float("inf")
        print(f"{label:<12}{used['window']:>10.3f}{used['web']:>10.3f}{used['other']:>10.3f}{total:>10.3f}{ratio:>8.2f}"
              f"{used['wakeups']:>11.1f}")


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release"))
    seconds = full_or_short(float(sys.argv[2]) if len(sys.argv) > 2 else 30.0, 1.0)
    earlier = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    os.environ["QM_BIN_DIR"] = os.path.join(build, "bin")
    # The client idles on its login page, the minimal program on its loaded page.
    script, minimal_script = script_file(LOGIN_SHOWN_SCRIPT), script_file(LOADED_SCRIPT)
    rows = []
    with Session() as s:
        env = s.env(WEBKIT_DISABLE_COMPOSITING_MODE=1)
        client_env = dict(env, QUILLMAR_TEST_SCRIPT=script, QUILLMAR_TEST_TIMEOUT="600")
        minimal = [os.path.join(build, "bench", "minimal_webkit"), os.path.join(ROOT, "pc_app"),
                   os.path.join(ROOT, "resources", "res"), minimal_script]
        rows.append(("minimal", measure(s, minimal, env, seconds)))
        rows.append(("QUILLMAR", measure(s, [os.path.join(build, "bin", "QUILLMAR.exe")], client_env, seconds)))
        if earlier:
            rows.append(("earlier", measure(s, [os.path.join(earlier, "bin", "QUILLMAR.exe")], client_env, seconds)))
    os.unlink(script)
    os.unlink(minimal_script)

    print(f"idle CPU on the start page over {seconds:.0f} s (% of one core)")
    print_table(rows)
    print("(target: QUILLMAR within 1.2x of minimal and under 0.5% of one core)")


if __name__ == "__main__":
    main()
