"""The pages' data layer in the real client under Xvfb: the database layer
over real keyed files, the log database (read back with the sqlcipher
tool), files through the window functions, the keys and passwords as
settings, and "this://data/"."""

import os
import struct
import subprocess
import time
import unittest
import zlib

from quillmar_gui import Session
from test_pages import BOOTED

DAY = 24 * 60 * 60
LOG_TABLE = ("CREATE TABLE logs (id INTEGER NOT NULL DEFAULT 1 PRIMARY KEY AUTOINCREMENT,version TEXT,"
             "level TEXT,msg TEXT,created_at INTEGER);")


def sqlcipher(path, key, sql):
    """(exit code, output) of the sqlcipher tool on a keyed file."""
    proc = subprocess.run(["sqlcipher", path], input="PRAGMA key='%s';\n%s\n" % (key, sql),
                          capture_output=True, text=True)
    return proc.returncode, proc.stdout + proc.stderr


def red_png(size):
    """A red square picture, size by size pixels."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + b"\xff\0\0" * size for _ in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def rows(path, key, sql):
    code, out = sqlcipher(path, key, sql)
    if code != 0 or "Error" in out:
        raise AssertionError("sqlcipher: " + out)
    return [line.split("|") for line in out.splitlines() if line]


class PageDataTest(unittest.TestCase):
    def test_database_layer(self):
        script = BOOTED + """
const S = w.SQLite, dir = w.HOME + 'data/', exists = p => w.File.isExists(p);
const out = {};
const db = S.create(dir + 'words.db', 'CREATE TABLE words(id INTEGER PRIMARY KEY, word TEXT, note TEXT, n INTEGER, flag, pic BLOB);' +
                    'CREATE TABLE later(x)', 'key one');
out.created = db !== null && exists(dir + 'words.db');
// one connection per path: a second open shares it and ignores its password
out.samePool = S.open(dir + 'words.db', 'another key') === db;
out.inserts = [
  db.insert('words', {word: "it''s O'Brien's", note: "x' OR '1'='1", n: 1, flag: true, pic: new Uint8Array([0, 255])}),
  db.insert('words', {word: 'pear', note: null, n: 2, flag: false}),
  db.insert('words', {word: 'plum', n: 3, flag: undefined}),
  db.insert('words', {'word] = 1; --': 'x'}),           // no column name
];
const count = () => db.select('words', 'count(*) AS c').rowAsObject().c;
// an update or delete without a condition runs nothing
out.noCondition = [db.update('words', {note: 'all'}, ''), db.update('words', {note: 'all'}), db.remove('words', ''),
                   db.remove('words', []), count()];
out.update = db.update('words', {note: 'changed'}, ['word = ?', "it''s O'Brien's"]);
out.none = ['asObject', 'rowAsObject', 'asArray'].map(f => db.select('words', '*', 'id = -1')[f]())
  .concat([db.select('words', '*', ['word = ?', 'none']).asModel({model: {}})]);
out.lastOfThree = db.select('words', 'word, n', '', 'ORDER BY n').rowAsObject();
out.objects = db.select('words', ['word', 'note', 'flag'], ['n < ?', 3], 'ORDER BY n').asObject();
out.arrays = db.select('words', 'n, pic', '', 'ORDER BY n LIMIT 1').asArray().map(r => [r[0], Array.from(r[1])]);
const model = {table: 'words', model: {id: 0, word: '', n: 0}, tags: ['a', {b: 1}]};
const models = db.select('words', 'id, word', ['n >= ?', 2], 'ORDER BY n').asModel(model);
out.models = models.map(m => m.model);
out.modelsAreCopies = models[0].tags !== model.tags && models[0].tags[1] !== models[1].tags[1] && model.model.word === '';
out.save = db.save({table: 'words', model: {id: 10, word: 'saved', note: w.Integer.MAX, n: 10}});
out.saved = db.select('words', 'word, note', 'id = 10').rowAsObject();
out.replace = [db.replaceInto('words', 'not a row'), db.replaceInto('words', null), db.replaceInto('words', {id: 10, word: 'again'})];
out.badSql = db.exec('SELEC nothing');
const rs = db.exec('SELECT ? AS a, ? AS b', ['x', 5]);
out.execParams = [rs.name(1, 'logical'), rs.b];
rs.close();
out.count = count();
// a failed create leaves no file; a missing file is not opened (nor made)
out.failedCreate = [S.create(dir + 'bad.db', 'CREATE TABLE t(x); NOT SQL AT ALL', 'k'), exists(dir + 'bad.db'),
                    S.create(dir + 'no/such/folder/x.db', 'CREATE TABLE t(x)', 'k'), S.create('', 'CREATE TABLE t(x)')];
out.missing = [S.open(dir + 'missing.db', 'k'), exists(dir + 'missing.db')];
// journals left by a replaced file are not replayed into the new one
out.journals = [S.create(dir + 'old.db', 'CREATE TABLE t(x)', 'k') !== null,
                ...['-journal', '-wal', '-shm'].map(x => exists(dir + 'old.db' + x))];
// a wrong password is refused at open, not at the first query
const keyed = S.create(dir + 'keyed.db', 'CREATE TABLE t(x)', 'right');
S.close(keyed);
out.wrongKey = [S.open(dir + 'keyed.db', 'wrong'), S.open(dir + 'keyed.db') === null, S.open(dir + 'keyed.db', 'right') !== null];
// destroy closes the pool but what the owner closes itself
const own = S.create(dir + 'own.db', 'CREATE TABLE t(x)', 'mine', true);
own.insert('t', {x: 1});
S.destroy();
out.afterDestroy = [db.exec('SELECT 1'), S.open(dir + 'own.db', 'mine') === own, own.select('t', 'x').asArray(),
                    S.open(dir + 'words.db', 'key one') !== db];
S.close(own);
out.reopened = S.open(dir + 'own.db', 'mine') !== own;
return out;
"""
        with Session(name="database") as s:
            os.makedirs(os.path.join(s.workdir, "data"))
            for name in ("old.db", "old.db-journal", "old.db-wal", "old.db-shm"):
                with open(os.path.join(s.workdir, "data", name), "wb") as f:
                    f.write(os.urandom(4096))
            r, proc, out, err = s.run_client(script)
            words = os.path.join(s.workdir, "data", "words.db")
            stored = rows(words, "key one", "SELECT id, word, note, n, flag, hex(pic) FROM words ORDER BY id;")
            code, plain = sqlcipher(words, "another key", "SELECT count(*) FROM words;")
        self.assertTrue(r["created"], err)
        self.assertTrue(r["samePool"])
        self.assertEqual(r["inserts"], [[101, 1], [101, 1], [101, 1], None])
        self.assertEqual(r["noCondition"], [False, False, False, False, 3])
        self.assertEqual(r["update"], [101, 1])
        self.assertEqual(r["none"], [None, None, None, None])
        self.assertEqual(r["lastOfThree"], {"word": "plum", "n": 3})
        self.assertEqual(r["objects"], [{"word": "it''s O'Brien's", "note": "changed", "flag": 1},
                                        {"word": "pear", "note": None, "flag": 0}])
        self.assertEqual(r["arrays"], [[1, [0, 255]]])
        self.assertEqual(r["models"], [{"id": 2, "word": "pear", "n": 0}, {"id": 3, "word": "plum", "n": 0}])
        self.assertTrue(r["modelsAreCopies"])
        self.assertTrue(r["save"])
        self.assertEqual(r["saved"], {"word": "saved", "note": None})
        self.assertEqual(r["replace"], [False, False, True])
        self.assertIsNone(r["badSql"])
        self.assertEqual(r["execParams"], ["b", 5])
        self.assertEqual(r["count"], 4)
        self.assertEqual(r["failedCreate"], [None, False, None, None])
        self.assertEqual(r["missing"], [None, False])
        self.assertEqual(r["journals"], [True, False, False, False])
        self.assertEqual(r["wrongKey"], [None, True, True])
        self.assertEqual(r["afterDestroy"], [None, True, [[1]], True])
        self.assertTrue(r["reopened"])
        self.assertIn("password error", err)
        self.assertIn("SELEC nothing", err)  # a failing statement is printed with its path
        self.assertIn("SQLite::destroy", err)
        # the keyed file as another program reads it: texts exactly as given
        self.assertEqual(stored, [
            ["1", "it''s O'Brien's", "changed", "1", "1", "00FF"],
            ["2", "pear", "", "2", "0", ""],
            ["3", "plum", "", "3", "", ""],
            ["10", "again", "", "", "", ""],
        ])
        self.assertIn("not a database", plain)

    def test_native_objects_keep_their_methods_later(self):
        # A class's prototype (its methods) must outlive its first objects:
        # made again after the collector ran, the objects still work.
        script = BOOTED + """
const probe = () => {
  const db = w.SQLite.create(w.QMRDATA_CACHE + 'later-' + Math.random() + '.db', 'CREATE TABLE t(x)', 'key');
  if (!db) return 'no database';
  const rows = db.select('t', 'count(*) AS n').asObject();
  w.SQLite.close(db);
  return rows;
};
w.File.mkdir(w.QMRDATA_CACHE);
const first = probe();
const garbage = []; for (let i = 0; i < 300000; i++) garbage.push({i}); garbage.length = 0;
await new Promise(r => setTimeout(r, 2500));
return [first, probe(), typeof w.view.SQLite_create().open];
"""
        with Session(name="native-later") as s:
            r, proc, out, err = s.run_client(script, timeout=40)
        self.assertEqual(r, [[{"n": 0}], [{"n": 0}], "function"], err)

    def test_log_database(self):
        now = int(time.time())
        script = BOOTED + """
const L = w.Log, C = w.CONFIG.LOG;
L.info('info %s and %d', 'text', 42.9);
L.warning('warning %05.1f;%-4s;%x', 3.14159, 'ab', 255);
L.action('action %s', {a: [1]});
L.error('error no values %s %%');
L.always('always %d%% done', 50);
C.LEVEL = 'ERROR';
L.info('hidden info'); L.action('hidden action'); L.warning('hidden warning');
L.error('error at ERROR'); L.always('always at ERROR');
C.LEVEL = 'ALWAYS';                      // a level of number 0 keeps ERROR and above
L.action('hidden action 2'); L.error('error at ALWAYS');
C.LEVEL = 'INFO';
// the error-log producer from the online configuration, which holds texts
w.Session.onlineConfig = {ALIMQ: "{error_log: {endpoint: 'http://127.0.0.1:9', accessKey: 'a', secretKey: 'b', topic: 'error_log', instanceID: ''}}"};
const mq = L.initMQ();
w.Session.onlineConfig = {};
const noMq = L.initMQ();
L.uninit();
L.info('after uninit');
L.uninit();
return {mq: mq !== null && typeof mq.send === 'function', noMq, format: w.Log.format('%s-%s', 'a')};
"""
        with Session(name="log") as s:
            log_dir = os.path.join(s.workdir, "data", "log")
            os.makedirs(log_dir)
            app_db = os.path.join(log_dir, "app.db")
            rows(app_db, "907381", LOG_TABLE + "INSERT INTO logs(version, level, msg, created_at) VALUES "
                 "('old', 'INFO', 'older than 30 days', %d), ('old', 'INFO', 'within 30 days', %d);"
                 % (now - 31 * DAY, now - 29 * DAY))
            r, proc, out, err = s.run_client(script)
            stored = rows(app_db, "907381", "SELECT version, level, msg, created_at FROM logs ORDER BY id;")

            # a log written with another key is replaced by a new one at the next start
            for name in ("app.db", "app.db-wal", "app.db-shm"):
                if os.path.exists(os.path.join(log_dir, name)):
                    os.remove(os.path.join(log_dir, name))
            rows(app_db, "another key", LOG_TABLE + "INSERT INTO logs(level, msg) VALUES ('INFO', 'foreign');")
            r2, proc2, out2, err2 = s.run_client(BOOTED + "w.Log.info('second start'); return 1;")
            recreated = rows(app_db, "907381", "SELECT level, msg FROM logs ORDER BY id;")
            code, foreign = sqlcipher(app_db, "another key", "SELECT count(*) FROM logs;")

            # a first run (no log file at all) is told as such, not as a failure
            for name in os.listdir(log_dir):
                os.remove(os.path.join(log_dir, name))
            r3, proc3, out3, err3 = s.run_client(BOOTED + "return 1;")

        self.assertEqual(r, {"mq": True, "noMq": None, "format": "a-%s"}, err)
        self.assertEqual(stored[0][2], "within 30 days")          # the old record went at start
        messages = [(level, msg) for _, level, msg, _ in stored[1:]]
        self.assertEqual(messages[:2], [("ALWAYS", "[TIS][ALWAYS]: init logging..."), messages[1]])
        self.assertTrue(messages[1][1].startswith("[TIS][ALWAYS]: start at "))
        # the start-up script's own lines come before the test's
        first = messages.index(("INFO", "[TIS][INFO]: info text and 42"))
        self.assertEqual(messages[first:], [
            ("INFO", "[TIS][INFO]: info text and 42"),
            ("WARNING", "[TIS][WARNING]: warning 003.1;ab  ;ff"),
            ("ACTION", '[TIS][ACTION]: action {"a":[1]}'),
            ("ERROR", "[TIS][ERROR]: error no values %s %%"),
            ("ALWAYS", "[TIS][ALWAYS]: always 50% done"),
            ("ERROR", "[TIS][ERROR]: error at ERROR"),
            ("ALWAYS", "[TIS][ALWAYS]: always at ERROR"),
            ("ERROR", "[TIS][ERROR]: error at ALWAYS"),
            ("ERROR", "[TIS][ERROR]: Log.initMQ: the online configuration holds no error_log settings"),
        ])
        for version, _, _, created in stored[1:]:
            self.assertEqual(version, "PC home 1.0.4")
            self.assertLessEqual(abs(int(created) - now), 120)
        self.assertIn("CONSOLE LOG [TIS][INFO]: info text and 42", err)
        self.assertNotIn("[TIS][INFO]: hidden info", err)
        self.assertIn("[TIS][ERROR]: open log file failed: ", err2)
        self.assertNotIn("open log file failed", err3)
        self.assertIn("[TIS][INFO]: no log file yet (a first run): ", err3)
        self.assertEqual(recreated[0], ["ALWAYS", "[TIS][ALWAYS]: init logging..."])
        self.assertEqual(recreated[-1], ["INFO", "[TIS][INFO]: second start"])
        self.assertNotIn(["INFO", "foreign"], recreated)
        self.assertIn("not a database", foreign)

    def test_files(self):
        script = BOOTED + """
const F = w.File, d = w.HOME + 'files/';
const out = {};
out.mkdir = [F.mkdir(d + 'a/b/c/'), F.isExists(d + 'a/b/c'), F.mkdir(d + 'a'), F.mkdir(''), F.mkdir(7)];
out.write = [F.write(d + 'text.txt', 'один\\ntwo\\r\\nthree'), F.write(d + 'empty.txt'), F.write(d + 'no/such/x.txt', 'x'),
             F.write(d + 'bytes.bin', new Uint8Array([0, 1, 254, 255]))];
out.read = [F.read(d + 'text.txt'), F.read(d + 'empty.txt'), F.read(d + 'missing.txt'), F.read(d + 'a'), F.read(null)];
out.copy = [F.copy(d + 'bytes.bin', d + 'copy.bin'), Array.from(w.view.fileRead(d + 'copy.bin')), F.copy(d + 'missing', d + 'x')];
F.write(d + 'loose.conf', "{a: 1, 'b': [1, 2,], // note\\n c: 0x10}");
F.write(d + 'broken.json', '{a: ');
out.json = [F.readJson(d + 'loose.conf'), F.readJson(d + 'missing.json'), F.readJson(d + 'broken.json')];
out.exists = [F.isExists(d + 'text.txt'), F.isExists(d + 'missing'), F.isExists(''), F.isExists(0), F.exists(d + 'a')];
out.unlink = [F.unlink(d + 'copy.bin'), F.isExists(d + 'copy.bin'), F.unlink(d + 'copy.bin')];
// a folder holding a link to a folder outside: the link goes, the outside stays
out.rmdir = [F.rmdir(d + 'tree'), F.isExists(d + 'tree'), F.rmdir(d + 'tree'), F.rmdir(d + 'link-to-outside')];
out.page = [F.loadFile('modules/login/login.html').includes('module-Login'), F.loadFile('no/such/page.html')];
const errorOf = f => { try { f(); return 'no error'; } catch (e) { return e.message; } };
out.errors = [errorOf(() => w.view.fileRead(5)), errorOf(() => w.view.fileWrite(d + 'x', {})),
              w.view.fileRead(d + 'text.txt\\0.png')];
return out;
"""
        with Session(name="files") as s:
            outside = os.path.join(s.workdir, "outside")
            os.makedirs(os.path.join(outside, "deep"))
            for name in ("keep.txt", "deep/keep.txt"):
                with open(os.path.join(outside, name), "w") as f:
                    f.write("keep")
            tree = os.path.join(s.workdir, "files", "tree")
            os.makedirs(os.path.join(tree, "sub"))
            with open(os.path.join(tree, "sub", "file"), "w") as f:
                f.write("x")
            os.symlink(outside, os.path.join(tree, "sub", "to-outside"))
            os.symlink(os.path.join(outside, "keep.txt"), os.path.join(tree, "to-file"))
            os.symlink(outside, os.path.join(s.workdir, "files", "link-to-outside"))
            r, proc, out, err = s.run_client(script)
            with open(os.path.join(s.workdir, "files", "text.txt"), "rb") as f:
                written = f.read()
            kept = sorted(os.path.relpath(os.path.join(p, n), outside) for p, _, names in os.walk(outside) for n in names)
            link_kept = os.path.islink(os.path.join(s.workdir, "files", "link-to-outside"))
        self.assertEqual(r["mkdir"], [True, True, True, False, False], err)
        self.assertEqual(r["write"], [True, True, False, True])
        self.assertEqual(written, "один\ntwo\r\nthree".encode())  # UTF-8, no byte-order mark
        self.assertEqual(r["read"], ["один\ntwo\r\nthree\n", "", "", "", ""])
        self.assertEqual(r["copy"], [True, [0, 1, 254, 255], False])
        self.assertEqual(r["json"], [{"a": 1, "b": [1, 2], "c": 16}, "", ""])
        self.assertEqual(r["exists"], [True, False, False, False, True])
        self.assertEqual(r["unlink"], [True, False, False])
        self.assertEqual(r["rmdir"], [True, False, False, False])
        self.assertEqual(kept, ["deep/keep.txt", "keep.txt"])
        self.assertTrue(link_kept)
        self.assertEqual(r["page"], [True, None])
        self.assertEqual(r["errors"], ["fileRead: the path must be a text",
                                       "fileWrite: the content must be a text or bytes", None])
        self.assertIn("File.read: the path must be a non-empty text, not null", err)

    def test_settings_and_data_scheme(self):
        # a theme picture in the data folder, and a file outside it that a
        # link inside points to
        picture = red_png(16)
        script = BOOTED + """
const C = w.CONFIG;
const load = src => new Promise(resolve => {
  const img = w.document.createElement('img');
  img.onload = () => resolve(img.naturalWidth);
  img.onerror = () => resolve('error');
  img.style.width = img.style.height = '48px';   // large enough to see in the screenshot
  img.src = src;
  w.Footer.append(img);
});
const status = async url => { try { return (await w.fetch(url)).status; } catch (e) { return e.name; } };
return {settings: [C.AES_KEY, C.AES_IV, C.LOG.PASSWORD, C.COURSE.english.DBPwd, C.COURSE.composition.DBPwd],
        theme: await load(w.Theme.Rabbit.loading),
        outside: [await load('this://data/static/setting/theme/Rabbit/escape.gif'), await status('this://data/%2e%2e/quillmar.conf'),
                  await status('this://data/static/setting/theme/Rabbit/up/quillmar.conf')],
        missing: await load(w.Theme.Horse.loading)};
"""
        with Session(name="settings") as s:
            theme = os.path.join(s.workdir, "data", "static", "setting", "theme", "Rabbit")
            os.makedirs(os.path.join(theme, "tip"))
            with open(os.path.join(theme, "tip", "loading.gif"), "wb") as f:
                f.write(picture)
            with open(os.path.join(s.workdir, "outside.gif"), "wb") as f:
                f.write(picture)
            os.symlink(os.path.join(s.workdir, "outside.gif"), os.path.join(theme, "escape.gif"))
            os.symlink(s.workdir, os.path.join(theme, "up"))
            r, proc, out, err = s.run_client(script, screenshot="data-theme-picture.png")
            # the values come from the installation's settings file
            conf = os.path.join(s.workdir, "quillmar.conf")
            with open(conf) as f:
                lines = [line for line in f if not line.startswith(("aes_key=", "log_password="))]
            with open(conf, "w") as f:
                f.writelines(lines + ["aes_key=0123456789abcdef\n"])
            r2, proc2, out2, err2 = s.run_client(BOOTED + "return [w.CONFIG.AES_KEY, w.CONFIG.LOG.PASSWORD];")
        self.assertEqual(r, {"settings": ["k7wq2mhe94zrtn0v", "t5ngyr1ohd8uqjfz", "907381", "ZEBRA_MINT_HOLLOW_Q",
                                          "BIRCH_VELVET_MEADOW_PLUMS_GRAIN"],
                             "theme": 16, "outside": ["error", 404, 404], "missing": "error"}, err)
        self.assertEqual(r2, ["0123456789abcdef", ""])
        self.assertIn("quillmar.conf holds no LOG_PASSWORD", err2)
        self.assertIn("no log password is set", err2)


if __name__ == "__main__":
    unittest.main()
