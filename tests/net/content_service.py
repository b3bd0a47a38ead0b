"""The local content service on free loopback ports for page tests and
benchmarks (QM_BIN_DIR holds the program)."""

import json
import os
import sys
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
from loopback_service import LoopbackService  # noqa: E402


class ContentService(LoopbackService):
    def __init__(self, files_dir=None):
        bin_dir = os.environ["QM_BIN_DIR"]
        program = os.path.join(bin_dir, "content-service")
        if not os.path.exists(program):  # the test build links the release programs
            program = os.path.join(bin_dir, "..", "bin", "content-service")
        super().__init__([program] + (["--files", files_dir] if files_dir else []))
        self.base = "http://" + self.address

    def url(self, path):
        return self.base + path

    def recorded(self):
        """Every request the service recorded, oldest first."""
        with urllib.request.urlopen(self.url("/_all")) as r:
            return json.loads(r.read())

    def clear(self):
        """Forgets the recorded requests."""
        urllib.request.urlopen(urllib.request.Request(self.url("/_clear"), method="POST")).close()
