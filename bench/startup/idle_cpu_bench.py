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
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quillmar_gui import Session, _children_of  # noqa: E402
from startup_bench import MARK, SCRIPT, wait_for_children  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime, stime
    except OSError:
        return 0


def wakeups(pid):
    """Per thread: times it was put on a CPU so far (schedstat)."""
    counts = {}
    try:
        tasks = os.listdir(f"/proc/{pid}/task")
    except OSError:
        tasks = []
    for task in tasks:
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                counts[task] = int(f.read().split()[2])
        except (OSError, IndexError, ValueError):
            pass
    return counts


def name_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return ""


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
    time.sleep(3.0)
    children = _children_of(proc.pid)
    roles = {proc.pid: "window"}
    for pid in children:
        # comm is cut at 15 characters: "WebKitWebProces".
        roles[pid] = "web" if "WebProces" in name_of(pid) else "other"
    before = {pid: cpu_ticks(pid) for pid in roles}
    woken = {pid: wakeups(pid) for pid in roles}
    start = time.monotonic()
    time.sleep(seconds)
    after = {pid: cpu_ticks(pid) for pid in roles}
    # Threads started meanwhile count from zero; ended ones are not seen.
    woken = sum(n - woken[pid].get(task, 0) for pid in roles for task, n in wakeups(pid).items())
    elapsed = time.monotonic() - start
    used = {"window": 0.0, "web": 0.0, "other": 0.0}
    for pid, role in roles.items():
        used[role] += (after[pid] - before[pid]) / TICK / elapsed * 100.0
    used["wakeups"] = woken / elapsed
    proc.terminate()
    proc.wait(timeout=20)
    drain.wait(timeout=20)
    proc.stderr.close()
    session._procs.remove(proc)
    session._watched.remove(proc.pid)
    wait_for_children(children)
    return used


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release"))
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 30.0
    earlier = os.path.abspath(sys.argv[3]) if len(sys.argv) > 3 else None
    os.environ["QM_BIN_DIR"] = os.path.join(build, "bin")
    script = tempfile.NamedTemporaryFile("w", suffix=".js", delete=False)
    script.write(SCRIPT)
    script.close()
    rows = []
    with Session() as s:
        env = s.env(WEBKIT_DISABLE_COMPOSITING_MODE=1)
        client_env = dict(env, QUILLMAR_TEST_SCRIPT=script.name, QUILLMAR_TEST_TIMEOUT="600")
        minimal = [os.path.join(build, "bench", "minimal_webkit"), os.path.join(ROOT, "pc_app"),
                   os.path.join(ROOT, "resources", "res"), script.name]
        rows.append(("minimal", measure(s, minimal, env, seconds)))
        rows.append(("QUILLMAR", measure(s, [os.path.join(build, "bin", "QUILLMAR.exe")], client_env, seconds)))
        if earlier:
            rows.append(("earlier", measure(s, [os.path.join(earlier, "bin", "QUILLMAR.exe")], client_env, seconds)))
    os.unlink(script.name)

    base = rows[0][1]
    print(f"idle CPU on the start page over {seconds:.0f} s (% of one core)")
    print(f"{'program':<12}{'window':>10}{'web':>10}{'other':>10}{'total':>10}{'ratio':>8}{'wakeups/s':>11}")
    roles = ("window", "web", "other")
    base_total = sum(base[r] for r in roles)
    for label, used in rows:
        total = sum(used[r] for r in roles)
        ratio = total / base_total if base_total > 0 else float("inf")
        print(f"{label:<12}{used['window']:>10.3f}{used['web']:>10.3f}{used['other']:>10.3f}{total:>10.3f}{ratio:>8.2f}"
              f"{used['wakeups']:>11.1f}")
    print("(target: QUILLMAR within 1.2x of minimal and under 0.5% of one core)")


if __name__ == "__main__":
    main()
