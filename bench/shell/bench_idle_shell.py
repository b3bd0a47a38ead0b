"""CPU of the idle client with a pupil logged in on the English centre,
against the minimal WebKitGTK program on its page, in the same run:

    /usr/bin/python3 bench/shell/bench_idle_shell.py [build/release] [seconds] [--profile] [earlier build]

The client logs in against the loopback API and content services the way a
pupil does (account and password typed, "登录" pressed) and shows the English
centre with the sample packages installed. Once the shell has settled (the
centre shown, no popup, the start's letter pre-fetch over: "cache sound
done.", then 3 s more) the CPU of all its processes (the window, WebKit's
web and network processes) is read from /proc over the window (20 s by
default), with how often their threads woke. The minimal program is
measured the same way on its page, on the same display. Given an earlier
build folder, its client is measured too. Target: the client within 1.5x of
the minimal program.

With --profile the page also counts what fires during the window: script
timers (Crontab, setTimeout, setInterval, requestAnimationFrame) by their
callback, changes of the document by the element changed, and the
animations running; every thread that woke is listed with its process."""

import json
import os
import re
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "gui"))
sys.path.insert(0, os.path.join(ROOT, "bench", "startup"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
from bench_short import full_or_short  # noqa: E402
from idle_cpu_bench import end, measure, print_table, sample  # noqa: E402
from quillmar_gui import _children_of  # noqa: E402
from startup_bench import LOADED_SCRIPT, script_file  # noqa: E402

SETTLE_S = full_or_short(3.0, 0.5)
SHOWN = "QM_IDLE_CENTRE_SHOWN"
PROFILED = "QM_IDLE_PROFILE "
PREFETCH_DONE = "cache sound done."

# Before the login: every firing of a timer the page starts from now on is
# kept (time, kind, interval, callback), and every change of the document
# (time, kind, element); `tally` counts those of a window. Timers started
# before (the connection poll of the start) show by what they change.
COUNTERS = """
const frame = document.getElementById('content').contentWindow;
const fired = [], changed = [];
const nameOf = fn => fn.name || String(fn).replace(/\\s+/g, ' ').slice(0, 80);
const counted = (kind, fn, ms) => {
  if (typeof fn !== 'function') return fn;
  const key = kind + (ms === undefined ? '' : ' ' + ms + ' ms') + ': ' + nameOf(fn);
  return function (...args) { fired.push([Date.now(), key]); return fn.apply(this, args); };
};
const push = w.Crontab.push;
w.Crontab.push = (ms, fn, once) => push(ms, counted(once ? 'Crontab once' : 'Crontab', fn, ms), once);
for (const kind of ['setTimeout', 'setInterval']) {
  const native = frame[kind].bind(frame);
  frame[kind] = (fn, ms, ...rest) => native(counted(kind, fn, ms), ms, ...rest);
}
const raf = frame.requestAnimationFrame.bind(frame);
frame.requestAnimationFrame = fn => raf(counted('requestAnimationFrame', fn));
const describe = node => {
  const el = node.nodeType === 1 ? node : node.parentElement;
  if (!el) return '#document';
  return el.tagName.toLowerCase() + (el.id ? '#' + el.id : '') + (el.classList.length ? '.' + [...el.classList].join('.') : '');
};
new frame.MutationObserver(records => {
  for (const r of records) changed.push([Date.now(), r.type + (r.attributeName ? ' ' + r.attributeName : '') + ' ' + describe(r.target)]);
}).observe(frame.document, {subtree: true, childList: true, attributes: true, characterData: true});
const tally = (list, from, to) => list.filter(([t]) => t >= from && t < to)
  .reduce((o, [, key]) => Object.assign(o, {[key]: (o[key] || 0) + 1}), {});
"""

# The centre shown: tell the bench; with the counters, wait for its start
# file, then report what fired and changed over the window.
SETTLED = """
if (!await until(() => w.CTip.showing() === null, 30000)) throw new Error('a popup stays');
console.log('%s');
""" % SHOWN
COUNT = """
if (!await until(() => w.File.isExists(%(start)s), 600000)) throw new Error('the bench never started');
const from = Date.now();
await new Promise(r => setTimeout(r, %(ms)d));
const to = Date.now();
const animations = [frame.document, document].flatMap(d => d.getAnimations())
  .filter(a => a.playState === 'running')
  .map(a => (a.animationName || a.constructor.name) + ' on ' + describe(a.effect && a.effect.target || frame.document));
console.log('%(mark)s' + JSON.stringify({fired: tally(fired, from, to), changed: tally(changed, from, to), animations}));
"""
HOLD = "await new Promise(r => { globalThis.qmBenchHold = r; });\n"


def wait_in_log(session, proc, marks, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        text = session.read_log()
        if all(m in text for m in marks):
            return text
        if proc.poll() is not None:
            break
        time.sleep(0.2)
    raise RuntimeError(f"the client never showed {marks}; its log ends:\n" + session.read_log()[-3000:])


def measure_shell(session, seconds, profile, bin_dir):
    """The logged-in client's figures (as measure answers them), and the
    page's counts with profile."""
    from test_english_centre import CENTRE
    from test_login import PAGE
    start_file = os.path.join(session.workdir, "qm-idle-start")
    if os.path.exists(start_file):
        os.unlink(start_file)
    script = PAGE + (COUNTERS if profile else "") + CENTRE[len(PAGE):] + SETTLED
    if profile:
        script += COUNT % {"start": json.dumps(start_file), "ms": int(seconds * 1000), "mark": PROFILED}
    session.bin_dir = bin_dir
    proc = session.start_client(script + HOLD, timeout=900)
    wait_in_log(session, proc, [SHOWN, PREFETCH_DONE], 240)
    time.sleep(SETTLE_S)
    children = _children_of(proc.pid)
    if profile:
        open(start_file, "w").close()
    used = sample(proc.pid, seconds)
    if profile:
        text = wait_in_log(session, proc, [PROFILED], 60)
        line = re.search(re.escape(PROFILED) + r"(\{.*\})", text).group(1)
        used["page"] = json.loads(line)
    end(session, proc, children)
    return used


def print_profile(label, used, seconds):
    print(f"-- {label}: threads that woke (wake-ups/s, % of one core)")
    for role, name, woken, cpu in used["threads"][:25]:
        print(f"   {role:<8}{name:<18}{woken:>9.1f}{cpu:>9.3f}")
    page = used.get("page")
    if not page:
        return
    print(f"-- {label}: page timers fired per second")
    for key, n in sorted(page["fired"].items(), key=lambda kv: -kv[1]):
        print(f"   {n / seconds:>8.2f}  {key}")
    print(f"-- {label}: document changes per second")
    for key, n in sorted(page["changed"].items(), key=lambda kv: -kv[1]):
        print(f"   {n / seconds:>8.2f}  {key}")
    print(f"-- {label}: animations running: {page['animations'] or 'none'}")


def main():
    args = [a for a in sys.argv[1:] if a != "--profile"]
    profile = len(args) != len(sys.argv) - 1
    build = os.path.abspath(args[0] if args else os.path.join(ROOT, "build", "release"))
    seconds = full_or_short(float(args[1]) if len(args) > 1 else 20.0, 1.0)
    earlier = os.path.abspath(args[2]) if len(args) > 2 else None
    os.environ["QM_BIN_DIR"] = os.path.join(build, "bin")
    from test_english_centre import centre_fixture
    loaded = script_file(LOADED_SCRIPT)
    rows = []
    try:
        with centre_fixture() as f:
            packages = f.packages()
            with f.service() as service, f.session("bench-idle-shell", service) as s:
                for p in packages:
                    f.install(s, p)
                minimal = [os.path.join(build, "bench", "minimal_webkit"), os.path.join(ROOT, "pc_app"),
                           os.path.join(ROOT, "resources", "res"), loaded]
                rows.append(("minimal", measure(s, minimal, s.env(WEBKIT_DISABLE_COMPOSITING_MODE=1), seconds)))
                rows.append(("QUILLMAR", measure_shell(s, seconds, profile, os.path.join(build, "bin"))))
                if earlier:
                    rows.append(("earlier", measure_shell(s, seconds, profile, os.path.join(earlier, "bin"))))
    finally:
        os.unlink(loaded)

    print(f"idle CPU over {seconds:.0f} s: a pupil on the English centre against the minimal program on its page"
          " (% of one core)")
    print_table(rows)
    roles = ("window", "web", "other")
    total = {label: sum(used[r] for r in roles) for label, used in rows}
    if total["minimal"] > 0:
        print(f"figure: idle on the English centre, CPU against the minimal program: "
              f"{total['QUILLMAR'] / total['minimal']:.2f}x (target 1.5); "
              f"{total['QUILLMAR']:.2f} vs {total['minimal']:.2f} % of a core")
    if profile:
        for label, used in rows:
            print_profile(label, used, seconds)


if __name__ == "__main__":
    main()
