"""A local stand-in service (api-service, content-service, mq-service) on a
free loopback port, for page tests and benchmarks. Started with "--port 0
--stop-on-eof", it names its address on its first line and stops when its
standard input closes, also when the test itself dies."""

import os
import subprocess


def program(name):
    """The build's copy of a service program (QM_BIN_DIR; a test build
    links the release programs beside its own bin folder)."""
    bin_dir = os.environ["QM_BIN_DIR"]
    path = os.path.join(bin_dir, name)
    return path if os.path.exists(path) else os.path.join(bin_dir, "..", "bin", name)


class LoopbackService:
    def __init__(self, args):
        self.proc = subprocess.Popen(list(args) + ["--port", "0", "--stop-on-eof"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if "127.0.0.1:" not in line:
            self.close()
            raise RuntimeError("%s did not start: %s" % (os.path.basename(args[0]), line))
        self.address = line.split()[-1]  # host:port

    def close(self):
        self.proc.stdin.close()
        self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
