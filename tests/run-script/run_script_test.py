"""scripts/run.sh as a newcomer meets it.

The failure tests run the real script (with --no-build) in a temporary copy
of the project's layout whose programs are links to this build's, so that
damaging "res" there leaves the build alone, and the service's port is one
this test holds, never the shared 50051 (every port variable gets a free
port unless a test names it)."""

import os
import re
import shutil
import socket
import subprocess
import tempfile
import unittest

SOURCE = os.environ["QM_SOURCE_DIR"]
BUILD = os.environ["QM_BUILD_DIR"]
BIN = os.environ["QM_BIN_DIR"]
RES_BUILDER = os.environ["QM_RES_BUILDER"]


PORT_VARIABLES = ("API_SERVICE_PORT", "CONTENT_SERVICE_PORT", "CONTENT_SERVICE_TLS_PORT", "MQ_SERVICE_PORT",
                  "SPEECH_SERVICE_PORT")


def make_root(tmp):
    """A project root holding the run scripts, the source's tools and this
    build's programs; its "res", "quillmar.conf" and the client's own files
    are copies or new, so the test may change them."""
    os.makedirs(os.path.join(tmp, "scripts"))
    for name in ("run.sh", "run-services.sh", "run-content-service.sh"):
        shutil.copy(os.path.join(SOURCE, "scripts", name), os.path.join(tmp, "scripts", name))
    os.symlink(os.path.join(SOURCE, "tools"), os.path.join(tmp, "tools"))
    bin_dir = os.path.join(tmp, "build", "release", "bin")
    os.makedirs(bin_dir)
    for name in os.listdir(BIN):
        if name in ("res", "quillmar.conf"):
            shutil.copy(os.path.join(BIN, name), os.path.join(bin_dir, name))
        elif name not in ("data", "cacert.pem", "version.json"):  # what a run writes there
            os.symlink(os.path.join(BIN, name), os.path.join(bin_dir, name))
    tools = os.path.join(tmp, "build", "release", "tools", "res-builder")
    os.makedirs(tools)
    os.symlink(RES_BUILDER, os.path.join(tools, "res-builder"))
    return bin_dir


def free_ports(count, besides=()):
    """count free loopback ports, none of them in besides. All are held
    open while drawing, so the kernel cannot hand the same one out twice."""
    held, ports = [], []
    try:
        while len(ports) < count:
            s = socket.socket()
            held.append(s)   # one in besides stays held too, so it is not drawn again
            s.bind(("127.0.0.1", 0))
            if s.getsockname()[1] not in besides:
                ports.append(s.getsockname()[1])
        return ports
    finally:
        for s in held:
            s.close()


def run_script(root, timeout=60, **ports):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    unnamed = [name for name in PORT_VARIABLES if not ports.get(name)]
    for name, port in zip(unnamed, free_ports(len(unnamed), besides=set(ports.values()))):
        env[name] = str(port)
    for name, port in ports.items():
        env[name] = str(port)
    return subprocess.run(["bash", os.path.join(root, "scripts", "run.sh"), "--no-build"], env=env,
                          capture_output=True, text=True, timeout=timeout)


class RunScriptTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="run-script-")
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def test_builds_only_what_running_needs(self):
        # The targets run.sh builds before the client starts, as written in
        # the script, need nothing of the tests or benchmarks.
        script = open(os.path.join(SOURCE, "scripts", "run.sh")).read()
        match = re.search(r"scripts/build\.sh release (.+)", script)
        self.assertIsNotNone(match, "run.sh builds named targets")
        targets = match.group(1).split()
        self.assertTrue({"quillmar", "resource-db", "api-service"} <= set(targets), targets)
        if not os.path.exists(os.path.join(BUILD, "build.ninja")):
            self.skipTest("the build was not generated for ninja")
        commands = subprocess.run(["ninja", "-C", BUILD, "-t", "commands", *targets], capture_output=True,
                                  text=True, check=True).stdout
        self.assertIn("QUILLMAR.exe", commands)
        for line in commands.splitlines():
            self.assertNotRegex(line, r"/(tests|bench)/", "built before the client starts")

    def test_a_first_run_prints_the_accounts_and_each_step(self):
        # A fresh project root: the sample content is made on this run, a
        # line per step, the accounts are printed before the client starts,
        # and the first start of the client is no failure.
        root = self.tmp
        make_root(root)
        result = run_script(root, timeout=1500)
        self.assertEqual(result.returncode, 0, result.stderr[-3000:])
        out = result.stdout
        for line in ("run: content: making the sample English course packages",
                     "run: content: making the sample Chinese packages",
                     "run: content: making the sample word sounds", "run: content:   word sounds: 10 of 38",
                     "run: content: making the sample dictionary",
                     'run: sample accounts, password "abc123" for each:', "run:   explorer01", "run:   pupil01",
                     "~/Desktop", "screenshot written to out/screenshot.png"):
            self.assertIn(line, out)
        # the steps come before the services listen, the accounts before the client
        self.assertLess(out.index("run: content: making"), out.index("content-service listening on"))
        self.assertLess(out.index("run: sample accounts"), out.index("screenshot written"))
        for service in ("api-service", "content-service", "mq-service", "speech-service"):
            self.assertIn(f"run: {service} listening on 127.0.0.1:", out)
        self.assertTrue(os.path.getsize(os.path.join(root, "out", "screenshot.png")) > 0)
        self.assertNotIn("open log file failed", result.stderr)
        self.assertNotIn("Traceback", result.stderr)

    def test_fails_plainly_when_a_port_is_taken(self):
        # Each port is checked before anything starts: the same message
        # naming the variable, a non-zero exit, nothing started.
        root = self.tmp
        make_root(root)
        for name in PORT_VARIABLES:
            with self.subTest(name), socket.socket() as taken:
                taken.bind(("127.0.0.1", 0))
                taken.listen()
                port = taken.getsockname()[1]
                result = run_script(root, **{name: port})
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn(f"port {port} is already in use", result.stderr)
                self.assertIn(f"choose another port with {name}=N", result.stderr)
                self.assertNotIn("listening", result.stdout)
                self.assertNotIn("screenshot written", result.stdout)

    def test_refuses_a_port_that_is_no_port(self):
        root = self.tmp
        make_root(root)
        for value in ("abc", "0", "70000", "12a"):
            with self.subTest(value):
                result = run_script(root, CONTENT_SERVICE_PORT=value)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(f"CONTENT_SERVICE_PORT={value} is not a port number", result.stderr)

    def test_refuses_two_services_on_one_port(self):
        # Two services told the same port would fail only when the second
        # binds: the script names both variables before starting anything.
        root = self.tmp
        make_root(root)
        port = free_ports(1)[0]
        result = run_script(root, MQ_SERVICE_PORT=port, SPEECH_SERVICE_PORT=port)
        self.assertEqual(result.returncode, 1, result.stdout)
        self.assertIn(f"SPEECH_SERVICE_PORT and MQ_SERVICE_PORT both name port {port}", result.stderr)
        self.assertNotIn("listening", result.stdout)

    def test_fails_plainly_when_res_cannot_be_read(self):
        def damage(bin_dir):
            with open(os.path.join(bin_dir, "res"), "r+b") as f:
                f.write(os.urandom(4096))

        def remove(bin_dir):
            os.remove(os.path.join(bin_dir, "res"))

        def rekey(bin_dir):
            conf = os.path.join(bin_dir, "quillmar.conf")
            with open(conf) as f:
                text = f.read()
            with open(conf, "w") as f:
                f.write(re.sub(r"res_key=.*", "res_key=not-the-key-it-was-built-with", text))

        for name, change, cause in (("damaged", damage, "not a database"), ("missing", remove, "does not exist"),
                                    ("another key", rekey, "not a database")):
            with self.subTest(name):
                root = tempfile.mkdtemp(dir=self.tmp)
                change(make_root(root))
                result = run_script(root)
                self.assertNotEqual(result.returncode, 0, result.stdout)
                self.assertIn('the resource database "res" cannot be opened or read', result.stderr)
                self.assertIn(cause, result.stderr)
                self.assertNotIn("listening", result.stdout)  # the client and service were not started

    def test_res_is_rebuilt_when_damaged_or_stale(self):
        folder = os.path.join(self.tmp, "res-folder")
        os.makedirs(os.path.join(folder, "proto"))
        with open(os.path.join(folder, "a.txt"), "w") as f:
            f.write("first")
        with open(os.path.join(folder, "proto", "b.proto"), "w") as f:
            f.write("syntax = 'proto3';")
        settings = os.path.join(self.tmp, "quillmar.conf")
        with open(settings, "w") as f:
            f.write("res_key=test-key\n")
        db = os.path.join(self.tmp, "res")

        def build():
            subprocess.run([RES_BUILDER, folder, db, settings], check=True, capture_output=True)

        def verify():
            return subprocess.run([RES_BUILDER, "--verify", db, settings], capture_output=True, text=True)

        build()
        self.assertEqual(verify().returncode, 0)
        # Intact: left as it is (nothing that depends on it is redone).
        os.utime(db, (1, 1))
        build()
        self.assertEqual(os.stat(db).st_mtime, 1)
        # Damaged after the build: the next build replaces it.
        with open(db, "r+b") as f:
            f.seek(100)
            f.write(b"\0" * 2000)
        self.assertNotEqual(verify().returncode, 0)
        build()
        self.assertEqual(verify().returncode, 0, verify().stderr)
        # Stale (a file changed, even with an older time stamp): rewritten.
        os.utime(db, (1, 1))
        with open(os.path.join(folder, "a.txt"), "w") as f:
            f.write("second")
        os.utime(os.path.join(folder, "a.txt"), (0, 0))
        build()
        self.assertNotEqual(os.stat(db).st_mtime, 1)


if __name__ == "__main__":
    unittest.main()
