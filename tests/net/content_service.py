"""The local content service on free loopback ports for page tests and
benchmarks (QM_BIN_DIR holds the program)."""

import json
import os
import subprocess
import urllib.request


class ContentService:
    def __init__(self, files_dir=None, bin_dir=None):
        bin_dir = bin_dir or os.environ["QM_BIN_DIR"]
        program = os.path.join(bin_dir, "content-service")
        if not os.path.exists(program):  # the test build links the release programs
            program = os.path.join(bin_dir, "..", "bin", "content-service")
        args = [program, "--port", "0", "--stop-on-eof"]
        if files_dir:
            args += ["--files", files_dir]
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if "127.0.0.1:" not in line:
            self.close()
            raise RuntimeError("content-service did not start: " + line)
        self.base = "http://" + line.split()[-1]

    def url(self, path):
        return self.base + path

    def recorded(self):
        """Every request the service recorded, oldest first."""
        with urllib.request.urlopen(self.url("/_all")) as r:
            return json.loads(r.read())

    def close(self):
        self.proc.stdin.close()
        self.proc.terminate()
        self.proc.wait(10)
        self.proc.stdout.close()
