"""Sample files made once: a second maker with the same inputs copies what
the first kept; other inputs, no cache folder, a failed or half entry make
the files again."""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "sample-cache"))
from sample_cache import digest_of, made_once  # noqa: E402


class SampleCacheTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="qm-sample-cache-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)
        self.cache = os.path.join(self.dir, "cache")
        self.made = []
        old = os.environ.get("QM_SAMPLE_CACHE")
        self.addCleanup(lambda: os.environ.__setitem__("QM_SAMPLE_CACHE", old) if old is not None
                        else os.environ.pop("QM_SAMPLE_CACHE", None))
        os.environ["QM_SAMPLE_CACHE"] = self.cache

    def make_into(self, outputs, text):
        def make():
            self.made.append(text)
            for n, out in enumerate(outputs):
                with open(out, "w") as f:
                    f.write("%s %d" % (text, n))
        return make

    def read(self, path):
        with open(path) as f:
            return f.read()

    def run_maker(self, name, digest, text):
        """Makes two files into a fresh folder `name`; answers their texts."""
        folder = os.path.join(self.dir, name)
        os.makedirs(folder)
        outputs = [os.path.join(folder, "a.mp4"), os.path.join(folder, "sub", "a.png")]
        os.makedirs(os.path.dirname(outputs[1]))
        made_once("clip", digest, outputs, self.make_into(outputs, text))
        return [self.read(p) for p in outputs]

    def test_each_case(self):
        # (what happens before the second maker, whether it makes again)
        cases = [
            ("nothing", False),
            ("no cache folder", True),
            ("other inputs", True),
            ("a half entry", True),
        ]
        for case, makes_again in cases:
            with self.subTest(case):
                shutil.rmtree(self.cache, ignore_errors=True)
                self.made.clear()
                first = digest_of("inputs", ("file", __file__))
                self.assertEqual(self.run_maker(case + " 1", first, "first"), ["first 0", "first 1"])
                second = first
                if case == "no cache folder":
                    os.environ["QM_SAMPLE_CACHE"] = ""
                elif case == "other inputs":
                    second = digest_of("other inputs", ("file", __file__))
                elif case == "a half entry":
                    os.unlink(os.path.join(self.cache, "clip-" + first, "1"))
                texts = self.run_maker(case + " 2", second, "second")
                os.environ["QM_SAMPLE_CACHE"] = self.cache
                self.assertEqual(texts, ["second 0", "second 1"] if makes_again else ["first 0", "first 1"])
                self.assertEqual(self.made, ["first", "second"] if makes_again else ["first"])
                self.assertEqual([n for n in os.listdir(self.cache) if n.startswith(".making-")], [])

    def test_a_failed_maker_keeps_nothing(self):
        out = os.path.join(self.dir, "out.mp4")

        def fails():
            with open(out, "w") as f:
                f.write("half")
            raise RuntimeError("ffmpeg failed")
        with self.assertRaises(RuntimeError):
            made_once("clip", "d1", [out], fails)
        self.assertFalse(os.path.exists(os.path.join(self.cache, "clip-d1")))
        made_once("clip", "d1", [out], self.make_into([out], "whole"))
        self.assertEqual(self.read(out), "whole 0")

    def test_the_digest_follows_file_contents_not_names(self):
        a, b = os.path.join(self.dir, "a"), os.path.join(self.dir, "b")
        for path, text in ((a, "same"), (b, "same")):
            with open(path, "w") as f:
                f.write(text)
        self.assertEqual(digest_of(("file", a)), digest_of(("file", b)))
        with open(b, "w") as f:
            f.write("changed")
        self.assertNotEqual(digest_of(("file", a)), digest_of(("file", b)))
        self.assertNotEqual(digest_of("ab", "c"), digest_of("a", "bc"))


if __name__ == "__main__":
    unittest.main()
