"""The course centres' shared fixture: a subject's sample packages made
once per test class by its package maker (with a hostile zip beside them),
a content service serving them per test, and the package list the API
service offers (packages(change) writes it). A subclass names its maker,
the files folder, the course database and what else the list carries."""

import copy
import json
import os
import shutil
import subprocess
import tempfile
import zipfile

from loopback_service import LoopbackService

PLACEHOLDER = "http://content.invalid/files/"


def unzip_into(zip_path, folder):
    os.makedirs(folder, exist_ok=True)
    with zipfile.ZipFile(zip_path) as z:
        z.extractall(folder)


class PackageFixture:
    MAKER = None        # the subject's make_*_packages.py
    FOLDER = None       # its folder under files/ ("english", "composition")
    DATABASE = None     # the course database file a zip holds

    @classmethod
    def maker_options(cls, binaries):
        return []

    def list_extra(self):
        """What the course list carries besides the packages."""
        return {}

    @classmethod
    def setUpClass(cls):
        cls.samples = tempfile.mkdtemp(prefix="qm-%s-centre-" % cls.FOLDER)
        binaries = os.environ["QM_BIN_DIR"]
        subprocess.run(["/usr/bin/python3", cls.MAKER, cls.samples, "--conf", os.path.join(binaries, "quillmar.conf"),
                        "--base-url", PLACEHOLDER] + cls.maker_options(binaries), check=True)
        with open(os.path.join(cls.samples, "courses.json"), encoding="utf-8") as f:
            cls.catalog = json.load(f)
        # a course zip whose entries climb out of the course folder
        with zipfile.ZipFile(os.path.join(cls.samples, "files", cls.FOLDER, "hostile.zip"), "w") as z:
            z.writestr(cls.DATABASE, b"not used")
            z.writestr("../../../escaped.txt", b"should never be written")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.samples, ignore_errors=True)

    def setUp(self):
        self.content = LoopbackService([os.path.join(os.environ["QM_BIN_DIR"], "content-service"),
                                        "--files", os.path.join(self.samples, "files")])
        self.addCleanup(self.content.close)
        self.base = "http://%s/" % self.content.address
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
            self.courses = f
        self.addCleanup(os.unlink, self.courses.name)

    def packages(self, change=None):
        """The sample list served from this test's content service; change(list) edits it."""
        packages = copy.deepcopy(self.catalog["packages"])
        for p in packages:
            p["cover"] = p.get("cover", "").replace(PLACEHOLDER, self.base + "files/")
            for c in p["courseLists"]:
                c["downloadUrl"] = c["downloadUrl"].replace(PLACEHOLDER, self.base + "files/")
        if change:
            change(packages)
        with open(self.courses.name, "w", encoding="utf-8") as f:
            json.dump(dict(self.list_extra(), packages=packages), f, ensure_ascii=False)
        return packages

    def app_data(self, s, *parts):
        return os.path.join(s.workdir, "data", "app_data", *parts)

    def install(self, s, package, version=None, sample=lambda identity: identity):
        """The package as a finished download leaves it (another version when
        given); sample(identity) names the sample course to unpack."""
        for c in package["courseLists"]:
            unzip_into(os.path.join(self.samples, "files", self.FOLDER, sample(c["identity"]) + ".zip"),
                       self.app_data(s, package["identity"], c["identity"]))
        with open(self.app_data(s, package["identity"], "version.json"), "w") as f:
            json.dump(dict(package, version=version or package["version"]), f, ensure_ascii=False)
