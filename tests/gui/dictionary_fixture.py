"""A client working folder whose online configuration offers dictionaries and
the vocabulary database made by tools/dictionary/make_dictionary.py, served
by the local content service; the pupil logs in and the start-up downloads
them. Shared by the dictionary and vocabulary tests and the benchmark."""

import json
import os
import secrets
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "net"))
from content_service import ContentService  # noqa: E402
from loopback_service import ApiService  # noqa: E402
from pupil_session import pupil_session  # noqa: E402
from test_login import PAGE  # noqa: E402

SOURCE = os.path.join(HERE, "..", "..")
MAKER = os.path.join(SOURCE, "tools", "dictionary", "make_dictionary.py")
ENGINE_JSON = os.path.join(SOURCE, "tools", "api-service", "data", "engine.json")
DICT_FILE = "quillmar_dict.db"
VOCABULARY_FILE = "quillmar_vocabulary.db"

# Headwords a pupil's dictionary does not have, added to every made
# dictionary: a per cent sign and an underscore, which a look-up takes as
# letters, never as wildcards ("1%" finds nothing, "a_" finds "a_b" alone).
EDGES = [{"word": "100%", "meaning": "adj. 百分之百的", "example": "I am 100% sure.\n我百分之百确定。"},
         {"word": "a_b", "meaning": "n. 带下划线的示例词", "example": "An a_b word.\n带下划线的词。"}]

# Headwords at the bounds of a look-up, which a pupil's dictionary does not
# need (Services(extra=EDGES + BOUNDS)): the longest text the client looks up (100
# characters: typed whole it is found), a headword one character longer
# (its first 100 characters find it among the guesses, all 101 find
# nothing: a text past the bound is never looked up), and a Chinese
# headword listing more English words than SQLite takes in one query.
LONGEST = ("elongated" * 12)[:100]
PAST_THE_BOUND = LONGEST + "d"
BOUNDS = [{"word": LONGEST, "meaning": "adj. 最长的示例词"}, {"word": PAST_THE_BOUND, "meaning": "adj. 过长的示例词"},
          {"word": "词表", "english": ";".join(["apple"] + ["listed%d" % i for i in range(1199)])}]

# The shell after a pupil logged in by typing; `downloaded(name)` is true
# once the start-up wrote the version file of that download.
LOGGED_IN = PAGE + """
if (!await until(configured, 30000)) throw new Error('no online configuration');
type('account', 'pupil01'); type('password', 'abc123'); click('login');
if (!await until(shell, 30000)) throw new Error('no shell after login');
const downloaded = name => w.File.isExists(w.QMRDATA_SYS + name.split('.')[0] + '.version');
const footer = text => [...w.document.querySelectorAll('#component-footer .footer-item')].find(e => e.textContent.includes(text)).click();
"""


def make(kind, out, data_file, *extra):
    subprocess.run([sys.executable, MAKER, kind, out, "--config", data_file, *extra], check=True)


class Services:
    """The content service with a folder of made databases and the API
    service whose online configuration points at them."""

    def __init__(self, words=0, dict_version="1", vocabulary_version="1", share_fails=(), extra=EDGES):
        self.files = tempfile.TemporaryDirectory()
        self.content = ContentService(files_dir=self.files.name)
        with open(ENGINE_JSON, encoding="utf-8") as f:
            data = json.load(f)
        config = data["OnlineConfig"]["config"]
        base = self.content.base + "/files/"
        # passwords of this run: the databases are keyed with what the
        # configuration says, nothing built in
        self.dict_password = "dict-" + secrets.token_hex(8)
        self.vocabulary_password = "vocabulary-" + secrets.token_hex(8)
        config["DICT"] = [{"url": base + DICT_FILE, "version": dict_version, "password": self.dict_password,
                           "title": "英汉词典"}]
        config["VOCABULARY"] = {"url": base + VOCABULARY_FILE, "version": vocabulary_version,
                                "password": self.vocabulary_password}
        config["SHARE_HOST"] = self.content.base
        # the share methods that answer with a failure (every call); the
        # results kept
        data["CallFails"] = {name: 1 << 40 for name in share_fails}
        self.share_records = os.path.join(self.files.name, "shares.jsonl")
        data["ShareRecords"] = self.share_records
        self.data_file = os.path.join(self.files.name, "engine.json")
        with open(self.data_file, "w", encoding="utf-8") as f:
            json.dump(data, f, ensure_ascii=False)
        # the sample dictionary, filled up with made-up words to `words`
        # entries when a benchmark asks for volume
        options = ["--words", str(words)]
        if extra:
            options += ["--extra", os.path.join(self.files.name, "extra.json")]
            with open(options[-1], "w", encoding="utf-8") as f:
                json.dump(list(extra), f, ensure_ascii=False)
        make("dict", os.path.join(self.files.name, DICT_FILE), self.data_file, *options)
        make("vocabulary", os.path.join(self.files.name, VOCABULARY_FILE), self.data_file)
        self.api = ApiService(data=self.data_file)

    def session(self, name):
        return pupil_session(name, self.api.address)

    def close(self):
        self.api.close()
        self.content.close()
        self.files.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
