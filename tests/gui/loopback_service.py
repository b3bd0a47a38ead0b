"""Local stand-in services on a free loopback port for tests that drive the
client against them; each ends with the test (its standard input closes)."""

import os
import subprocess


class LoopbackService:
    """A service program started with --port N (0: a free one) and
    --stop-on-eof; `address` is the host:port it printed first."""

    def __init__(self, command, port=0, env=None):
        self.proc = subprocess.Popen(command + ["--port", str(port), "--stop-on-eof"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     env=dict(os.environ, **env) if env else None)
        line = self.proc.stdout.readline()
        if "listening on 127.0.0.1:" not in line:
            self.close()
            raise RuntimeError("service did not start: " + line)
        self.address = line.split()[-1]

    def close(self):
        self.proc.stdin.close()
        self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def ApiService(proto_dir=None, test_protos=None, data=None, courses=None, env=None, content=None, exam_spool=None):
    """The local api-service of the build, optionally with its test methods,
    another data file, a list of English course packages, more environment
    variables or the content service its configuration names; `exam_spool`
    is the folder where the queue stand-in stores test results for it."""
    command = [os.path.join(os.environ["QM_BIN_DIR"], "api-service")]
    for option, value in (("--proto-dir", proto_dir), ("--test-protos", test_protos), ("--data", data), ("--courses", courses),
                          ("--content-url", content), ("--exam-spool", exam_spool)):
        if value:
            command += [option, value]
    return LoopbackService(command, env=env)
