"""Drives the real client under Xvfb like a user: a private X display (and a
window manager when asked), a temporary working directory, the test mode of
the client, and clean-up by process id (PID 1 here does not reap orphans)."""

import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time

RESULT_MARK = "QUILLMAR_TEST_RESULT: "
# `pageWindow()` is the boot page's window as the tests reach it: a name the
# page's modules export (the registry the test mode opens) first, the
# window's own members otherwise. The window's own functions (setTimeout,
# getComputedStyle...) are called on the window itself.
PAGE_WINDOW = """
var pageWindow = (frame = document.getElementById('content')) => {
  const page = frame.contentWindow;
  const own = value => typeof value === 'function' && /^[a-z]/.test(value.name)
    && /\\{\\s*\\[native code\\]\\s*\\}$/.test(Function.prototype.toString.call(value));
  const exported = name => {
    const registry = page.QuillmarModules;
    return registry && typeof name === 'string' && Object.prototype.hasOwnProperty.call(registry, name) ? registry : null;
  };
  return new Proxy(page, {
    get(target, name) {
      const registry = exported(name);
      if (registry) return registry[name];
      const value = Reflect.get(target, name, target);
      return own(value) ? value.bind(target) : value;
    },
    set(target, name, value) { return Reflect.set(target, name, value, target); },
    has(target, name) { return !!exported(name) || name in target; },
  });
};
"""
# For scripts run with shots: `shoot(name)` keeps the screen as the
# artifact name (a ".png") and goes on once it is written.
SHOOT_HELPER = PAGE_WINDOW + """
const shoot = async name => {
  const page = pageWindow();
  // two frames: what the page changed last is painted
  await new Promise(r => page.requestAnimationFrame(() => page.requestAnimationFrame(r)));
  console.log('QUILLMAR_SHOOT ' + name);
  const done = page.view.home() + 'shot-done/' + name;
  for (const end = Date.now() + 60000; Date.now() < end; await new Promise(r => setTimeout(r, 50)))
    if (page.File.isExists(done)) return;
  throw new Error('no screenshot ' + name);
};
"""
# For scripts run with shots: `pupil(actions)` has the X server do what a
# pupil's mouse and keyboard do, then goes on: actions are ["click", x, y]
# (a point of the screen, in pixels) and ["type", text].
INPUT_HELPER = PAGE_WINDOW + """
let inputs = 0;
const pupil = async actions => {
  const page = pageWindow(), id = 'input-' + ++inputs;
  console.log('QUILLMAR_INPUT ' + id + ' ' + JSON.stringify(actions));
  const done = page.view.home() + 'shot-done/' + id;
  for (const end = Date.now() + 60000; Date.now() < end; await new Promise(r => setTimeout(r, 50)))
    if (page.File.isExists(done)) return;
  throw new Error('no input ' + id);
};
// The screen point at the middle of an element of the page.
const screenPoint = el => {
  const frame = document.getElementById('content'), f = frame.getBoundingClientRect(), r = el.getBoundingClientRect();
  return [Math.round(f.left + frame.clientLeft + r.left + r.width / 2), Math.round(f.top + frame.clientTop + r.top + r.height / 2)];
};
"""
ERROR_MARK = "QUILLMAR_TEST_ERROR: "


def _become_subreaper():
    """WebKit's processes outlive their parent by a moment; as subreaper we
    inherit and reap them instead of leaving zombies to a PID 1 that won't."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    except (OSError, AttributeError):
        pass


def _reap_orphans():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def _children_of(pid):
    """Every living descendant of pid, read from /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        parents.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in parents.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def _end(pid, wait=5.0):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    deadline = time.time() + wait
    while time.time() < deadline:
        try:
            done, _ = os.waitpid(pid, os.WNOHANG)
            if done:
                return
        except ChildProcessError:  # not ours: poll /proc instead
            if not os.path.exists(f"/proc/{pid}") or _is_zombie(pid):
                return
        time.sleep(0.05)
    try:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    except (ProcessLookupError, ChildProcessError):
        pass


def _is_zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


class Session:
    """One X display, optionally a window manager, and a working directory
    laid out like an installation (res, quillmar.conf)."""

    def __init__(self, window_manager=False, screen="1600x1000x24", name="session"):
        self.name = name
        self.bin_dir = os.environ["QM_BIN_DIR"]
        self.artifacts = os.environ.get("QM_ARTIFACTS_DIR", tempfile.gettempdir())
        os.makedirs(self.artifacts, exist_ok=True)
        _become_subreaper()
        self.workdir = tempfile.mkdtemp(prefix="quillmar-gui-")
        # A private runtime folder: the single-instance lock of one session
        # must not see the clients of another running in parallel.
        self.runtime_dir = tempfile.mkdtemp(prefix="quillmar-run-")
        for name in ("res", "quillmar.conf"):
            src = os.path.join(self.bin_dir, name)
            if os.path.exists(src):
                shutil.copy(src, self.workdir)
        self._procs = []
        self._watched = []  # clients whose descendants we must end too
        read_fd, write_fd = os.pipe()
        # Xvfb picks a free display itself and tells us which.
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp"],
                                pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        self._procs.append(xvfb)
        # A session that fails to start still ends its X server and folders:
        # the caller gets no object to close.
        try:
            with os.fdopen(read_fd) as f:
                number = f.readline().strip()
            if not number:
                raise RuntimeError("Xvfb did not start")
            self.display = ":" + number
            self._wait_for_display()
            if window_manager:
                self._wait_for_window_manager()
        except BaseException:
            self.close()
            raise

    def env(self, **extra):
        env = {k: v for k, v in os.environ.items() if not k.startswith("QUILLMAR_")}
        env["DISPLAY"] = self.display
        env["XDG_RUNTIME_DIR"] = self.runtime_dir
        env.pop("WAYLAND_DISPLAY", None)
        env.update({k: str(v) for k, v in extra.items()})
        return env

    # Start-up waits are bounded by time, not by tries: on a small, busy
    # machine each xprop call alone can take a good part of a second.
    START_BOUND_S = 60

    def _wait_for_display(self):
        # Under load a client may still be refused just after Xvfb reported
        # its number; a first answered request shows it takes clients.
        deadline = time.monotonic() + self.START_BOUND_S
        while time.monotonic() < deadline:
            if subprocess.run(["xprop", "-root", "-len", "1", "_XKB_RULES_NAMES"], env=self.env(),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                return
            time.sleep(0.05)
        raise RuntimeError("Xvfb does not take clients")

    def _start_window_manager(self):
        self._wm_log = self.artifact(f"{self.name}-openbox.log")
        with open(self._wm_log, "a") as log:
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(),
                                  stdout=subprocess.DEVNULL, stderr=log)
        self._procs.append(wm)
        return wm

    def _wait_for_window_manager(self):
        # A window manager that gave up early (seen once on a loaded CI
        # machine) is started again rather than waited on for the whole bound.
        wm = self._start_window_manager()
        starts = 1
        deadline = time.monotonic() + self.START_BOUND_S
        while time.monotonic() < deadline:
            out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env(),
                                 capture_output=True, text=True).stdout
            if "window id" in out:
                return
            if wm.poll() is not None and starts < 3:
                wm = self._start_window_manager()
                starts += 1
            time.sleep(0.05)
        with open(self._wm_log) as f:
            tail = f.read()[-2000:]
        raise RuntimeError(f"window manager did not start ({starts} starts); its log:\n{tail}")

    def start_client(self, script=None, screenshot=None, timeout=30, program="QUILLMAR.exe", **extra):
        """Starts QUILLMAR.exe (or another program of the build, such as
        LAUNCHER.exe) in the working directory; script is the body of an
        async JS function run in the start page."""
        env = self.env(**extra)
        if script is not None:
            path = os.path.join(self.workdir, "test-script.js")
            with open(path, "w") as f:
                f.write(script)
            env["QUILLMAR_TEST_SCRIPT"] = path
            env["QUILLMAR_TEST_TIMEOUT"] = str(timeout)
        if screenshot:
            env["QUILLMAR_SCREENSHOT"] = self.artifact(screenshot)
        # stderr (WebKit's and the page console's lines) is kept for diagnosis.
        self.client_log = self.artifact(f"{self.name}-client{len(self._watched)}.log")
        with open(self.client_log, "w") as log:
            proc = subprocess.Popen([os.path.join(self.bin_dir, program)], cwd=self.workdir, env=env,
                                    stdout=subprocess.PIPE, stderr=log, text=True)
        self._procs.append(proc)
        self._watched.append(proc.pid)
        return proc

    def run_client(self, script, screenshot=None, timeout=30, program="QUILLMAR.exe", shots=False, **extra):
        """Runs the client in test mode to its end; answers (result, proc, stdout, stderr).
        With shots, screenshots the script asks for while it runs are kept
        too: it prints "QUILLMAR_SHOOT <name>" and waits for the file
        "shot-done/<name>" of the working folder (`shoot` of SHOOT_HELPER);
        the whole screen goes to the artifact <name>. Input it asks for
        ("QUILLMAR_INPUT <id> <actions>", `pupil` of INPUT_HELPER) is done
        the same way."""
        proc = self.start_client(script, screenshot, timeout, program, **extra)
        watcher = None
        if shots:
            done = os.path.join(self.workdir, "shot-done")
            os.makedirs(done, exist_ok=True)
            watcher = threading.Thread(target=self._shoot_on_request, args=(proc, done), daemon=True)
            watcher.start()
        try:
            out, _ = proc.communicate(timeout=timeout + 30)
        except subprocess.TimeoutExpired:
            self.close()
            raise
        if watcher:
            watcher.join(10)
        err = self.read_log()
        try:
            return parse_result(out), proc, out, err
        except AssertionError as e:
            raise AssertionError(f"{e}\nclient stderr:\n{err}") from None

    def _shoot_on_request(self, proc, done):
        taken = set()
        while proc.poll() is None:
            with open(self.client_log) as f:
                log = f.read()
            for name in re.findall(r"QUILLMAR_SHOOT ([\w.-]+\.png)", log):
                if name in taken:
                    continue
                taken.add(name)
                dump = self.artifact(name) + ".xwd"
                subprocess.run(["xwd", "-root", "-silent", "-out", dump], env=self.env())
                subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-i", dump, "-frames:v", "1", self.artifact(name)])
                os.unlink(dump)
                open(os.path.join(done, name), "w").close()
            for name, actions in re.findall(r"QUILLMAR_INPUT (input-\d+) (.*)", log):
                if name in taken:
                    continue
                taken.add(name)
                self.pupil_input(json.loads(actions))
                open(os.path.join(done, name), "w").close()
            time.sleep(0.05)

    def pupil_input(self, actions):
        """Mouse clicks (["click", x, y]) and typing (["type", text]) on the
        display, through the X server as a pupil's would come."""
        for action in actions:
            if action[0] == "click":
                command = ["mousemove", "--sync", str(action[1]), str(action[2]), "click", "1"]
            elif action[0] == "type":
                command = ["type", "--delay", "20", action[1]]
            else:
                raise ValueError("unknown input " + repr(action))
            subprocess.run(["xdotool", *command], env=self.env(), check=True, capture_output=True, timeout=30)

    def wait_for_log(self, proc, text, bound_s):
        """Waits until the running client's log (its page's console
        included) holds text, at most bound_s seconds or until the client
        ended; answers whether it came."""
        deadline = time.monotonic() + bound_s
        while time.monotonic() < deadline and proc.poll() is None:
            if text in self.read_log():
                return True
            time.sleep(0.05)
        return text in self.read_log()

    def read_log(self):
        with open(self.client_log) as f:
            return f.read()

    def artifact(self, name):
        return os.path.join(self.artifacts, name)

    def x_windows(self):
        """(id, name, class) of every top-level client window."""
        out = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env(), capture_output=True, text=True).stdout
        found = []
        for line in out.splitlines():
            line = line.strip()
            if not line.startswith("0x") or '("' not in line:
                continue
            wid = line.split()[0]
            name = line.split('"')[1] if line.count('"') >= 2 and ' "' in line else ""
            klass = line[line.index('("') + 1:line.index(")", line.index('("'))]
            found.append((wid, name, klass))
        return found

    def xprop(self, wid, *props):
        return subprocess.run(["xprop", "-id", wid, *props], env=self.env(), capture_output=True, text=True).stdout

    def close(self):
        # Only processes not reaped yet: the pid of one already waited for
        # may belong to another test's process by now (pids wrap at 32768
        # on a busy machine), and signalling it, or what runs under it,
        # ends that test's X server or client.
        running = [proc for proc in self._procs if proc.poll() is None]
        finished = {proc.pid for proc in self._procs} - {proc.pid for proc in running}
        # Clients first (with WebKit's processes), then the window manager and X.
        descendants = [c for pid in self._watched if pid not in finished for c in _children_of(pid)]
        for proc in reversed(running):
            _end(proc.pid)
        for pid in descendants:
            _end(pid)
        for proc in self._procs:
            for stream in (proc.stdout, proc.stderr):
                if stream:
                    stream.close()
        self._procs, self._watched = [], []
        _reap_orphans()
        shutil.rmtree(self.workdir, ignore_errors=True)
        shutil.rmtree(self.runtime_dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def parse_result(stdout):
    """The test mode's result line as a Python value; raises on its error line."""
    for line in stdout.splitlines():
        if line.startswith(RESULT_MARK):
            return json.loads(line[len(RESULT_MARK):])
        if line.startswith(ERROR_MARK):
            raise AssertionError("client test script failed: " + line[len(ERROR_MARK):])
    raise AssertionError("no result from the client; stdout:\n" + stdout)


def main(argv):
    """quillmar_gui.py [--wm] -- command...: runs a command under a private
    Xvfb (for native tests that need a display) and answers its exit code."""
    wm = "--wm" in argv[:argv.index("--")] if "--" in argv else False
    command = argv[argv.index("--") + 1:] if "--" in argv else argv
    os.environ.setdefault("QM_BIN_DIR", os.getcwd())
    with Session(window_manager=wm) as s:
        proc = subprocess.Popen(command, env=s.env())
        s._procs.append(proc)
        s._watched.append(proc.pid)
        return proc.wait()


if __name__ == "__main__":
    import sys
    sys.exit(main(sys.argv[1:]))
