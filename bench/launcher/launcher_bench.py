"""The updater against plain tools, in one run, as ratios.

    /usr/bin/python3 bench/launcher/launcher_bench.py [build/release] [runs]

1. Installing a 200 MiB package (verify its SHA-256, unpack, back up,
   replace, with the journal and the flushes to disk) against the same files
   handled by `sha256sum`, `unzip` and `cp` (no backup, nothing flushed).
   Each run starts from a fresh copy of the installed version and the
   package; only the install is timed.
2. The updater's time from its start to its start page loaded, against the
   client's (the start-page figure of bench/startup), the programs
   alternating. Median of the runs."""

import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bench", "startup"))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from bench_short import full_or_short  # noqa: E402
from quillmar_gui import Session  # noqa: E402
from startup_bench import LOADED_SCRIPT, measure, script_file  # noqa: E402

MIB = 1024 * 1024
# The package's part size: 25 MiB (1 MiB in the short mode).
PART = full_or_short(25, 1) * MIB


def make_package(folder):
    """A client package of about 200 MiB: eight 25 MiB files that do not
    compress (videos, pictures) and a 50 MiB one that does, some in
    sub-folders; and the installed version it replaces."""
    files = {"res": b"lesson text " * (2 * PART // 12)}
    for i in range(8):
        name = ("lib/" if i % 4 == 1 else "data/video/" if i % 4 == 3 else "") + f"part{i}.bin"
        files[name] = os.urandom(PART)
    package = os.path.join(folder, "pc_app.zip")
    with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
        for name, data in files.items():
            z.writestr(name, data)
    installed = os.path.join(folder, "installed")
    for name in files:
        os.makedirs(os.path.dirname(os.path.join(installed, name)), exist_ok=True)
        with open(os.path.join(installed, name), "wb") as f:
            f.write(b"old version\n" * 1000)
    return package, installed


def fresh(folder, package, installed):
    work = os.path.join(folder, "work")
    shutil.rmtree(work, ignore_errors=True)
    shutil.copytree(installed, work)
    os.makedirs(os.path.join(work, "data", "update"), exist_ok=True)
    shutil.copy(package, os.path.join(work, "data", "update", "pc_app.zip"))
    subprocess.run(["sync"])
    return work


def timed(argv, **kw):
    start = time.monotonic()
    subprocess.run(argv, check=True, **kw)
    return time.monotonic() - start


def install_figures(build, runs):
    folder = tempfile.mkdtemp(prefix="launcher-bench-", dir=os.path.join(build))
    try:
        package, installed = make_package(folder)
        with open(package, "rb") as f:
            sha = hashlib.sha256(f.read()).hexdigest()
        ours, tools = [], []
        for _ in range(runs):
            work = fresh(folder, package, installed)
            ours.append(timed([os.path.join(build, "bin", "bench_update_install"), work, sha]))
            work = fresh(folder, package, installed)
            zip_path = os.path.join(work, "data", "update", "pc_app.zip")
            unpacked = os.path.join(work, "data", "update", "pc_app")
            tools.append(timed(["sh", "-c", 'sha256sum "$1" >/dev/null && unzip -q -o "$1" -d "$2" && cp -r "$2/." "$3"',
                                "sh", zip_path, unpacked, work]))
        size = os.path.getsize(package) / MIB
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return size, statistics.median(ours), statistics.median(tools), ours, tools


def start_figures(build, runs):
    os.environ["QM_BIN_DIR"] = os.path.join(build, "bin")
    # Both to their page's load: the updater's page has no login to wait for.
    script = script_file(LOADED_SCRIPT)
    launcher, client = [], []
    with Session() as s:
        env = s.env(WEBKIT_DISABLE_COMPOSITING_MODE=1, QUILLMAR_TEST_SCRIPT=script, QUILLMAR_TEST_TIMEOUT="600")
        for _ in range(runs):
            for target, program in ((launcher, "LAUNCHER.exe"), (client, "QUILLMAR.exe")):
                t, _ = measure(s, [os.path.join(build, "bin", program)], env, s.workdir)
                target.append(t)
    os.unlink(script)
    return statistics.median(launcher), statistics.median(client)


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else full_or_short(3, 1)
    size, ours, tools, all_ours, all_tools = install_figures(build, runs)
    print(f"installing a {size:.0f} MiB package over {runs} runs (median; runs: "
          f"{', '.join(f'{t:.2f}' for t in all_ours)} s against {', '.join(f'{t:.2f}' for t in all_tools)} s)")
    print(f"{'figure':<40}{'updater':>10}{'tools':>10}{'ratio':>8}")
    print(f"{'verify, unpack, back up, replace (s)':<40}{ours:>10.2f}{tools:>10.2f}{ours / tools:>8.2f}")
    launcher, client = start_figures(build, full_or_short(max(runs, 5), 1))
    print(f"{'start to start page loaded (ms)':<40}{launcher * 1000:>10.1f}{client * 1000:>10.1f}"
          f"{launcher / client:>8.2f}  (updater against the client)")


if __name__ == "__main__":
    main()
