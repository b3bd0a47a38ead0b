"""The database, compression, Security and Utils objects used by a page
script in the real client under Xvfb (the test build, QM_BIN_DIR)."""

import os
import subprocess
import sys
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
from quillmar_gui import Session  # noqa: E402

HELPERS = """
const errorOf = f => { try { f(); return 'no error'; } catch (e) { return e.message; } };
const unpack = (c, inPath, outPath) => new Promise(resolve => {
  setTimeout(() => resolve({event: 'none within 10 s'}), 10000);
  const options = {type: Symbol.for('zip'), inPath, outPath,
                   success: (path, code) => resolve({event: 'success', path, code}),
                   error: (message, code) => resolve({event: 'error', message: String(message), code})};
  view.threadTask(c, 'decompress', options);
});
"""


class ScriptObjectsTest(unittest.TestCase):
    def run_script(self, session, script, **env):
        result, proc, out, err = session.run_client(HELPERS + script, **env)
        self.assertEqual(proc.returncode, 0, err)
        return result

    def test_keyed_database_rows_from_a_page(self):
        script = """
const db = view.SQLite_create().open('lesson.db');
const missing = String(view.SQLite_create().open('missing.db'));
const throwAway = ['', ':memory:'].map(name => String(view.SQLite_create().open(name)));
const keyed = db.password('page key');
db.exec('create table words(id integer primary key, Word text, at integer, pic blob)');
db.exec('insert into words(Word, at, pic) values(?, ?, ?)', ['apple', 1700000000123, new Uint8Array([0, 1, 255])]);
db.exec('insert into words(id, Word, at) values(?, ?, ?)', [2 ** 33, 'pear', 2 ** 40]);
const lastId = db.lastRowId();
const refused = errorOf(() => db.exec('insert into words(Word) values(?); drop table words', ['x']));
const rs = db.exec('select id, Word, at, pic from words order by id');
const rows = [];
do {
  rows.push({byNumber: rs[1], byName: rs.Word, byIndexText: rs['2'], wrongCase: String(rs.word),
             outside: String(rs[9]), hasWord: 'Word' in rs, length: rs.length, column: rs.name(1, 'table'),
             fields: [...rs].map(v => v instanceof Uint8Array ? 'bytes:' + Array.from(v).join(',') : v)});
} while (rs.next());
const afterEnd = {valid: rs.isValid(), length: errorOf(() => rs.length)};
const closed = db.close();
return {missing, throwAway, keyed, lastId, refused, rows, afterEnd, closed};
"""
        with Session() as s:
            open(os.path.join(s.workdir, "lesson.db"), "wb").close()
            r = self.run_script(s, script)

            self.assertEqual(r["missing"], "undefined")
            self.assertEqual(r["throwAway"], ["undefined", "undefined"])
            self.assertFalse(os.path.exists(os.path.join(s.workdir, "missing.db")))
            self.assertTrue(r["keyed"])
            self.assertEqual(r["lastId"], 2 ** 33)
            self.assertEqual(r["refused"], "parameters bind to a single statement; the text holds several")
            self.assertEqual(r["rows"], [
                {"byNumber": "apple", "byName": "apple", "byIndexText": 1700000000123, "wrongCase": "undefined",
                 "outside": "undefined", "hasWord": True, "length": 4, "column": "words",
                 "fields": [1, "apple", 1700000000123, "bytes:0,1,255"]},
                {"byNumber": "pear", "byName": "pear", "byIndexText": 2 ** 40, "wrongCase": "undefined",
                 "outside": "undefined", "hasWord": True, "length": 4, "column": "words",
                 "fields": [2 ** 33, "pear", 2 ** 40, None]},
            ])
            self.assertEqual(r["afterEnd"], {"valid": False, "length": "Recordset is already closed"})
            self.assertEqual(r["closed"], 0)

            with open(os.path.join(s.workdir, "lesson.db"), "rb") as f:
                self.assertNotEqual(f.read(16), b"SQLite format 3\0")
            cli = subprocess.run(["sqlcipher", os.path.join(s.workdir, "lesson.db")], capture_output=True, text=True,
                                 input="PRAGMA key='page key';\nselect id, Word, at from words order by id;\n")
            self.assertEqual(cli.stdout, "1|apple|1700000000123\n8589934592|pear|1099511627776\n")

    def test_recordset_batches_and_parameter_roads(self):
        # Rows cross in batches (64, 256, then 1024 rows) and flat parameter
        # arrays as packed text: 700 rows cross the batch boundaries.
        script = """
const db = view.SQLite_create().open('rows.db');
db.password('k');
db.exec('create table t(id integer primary key, word text, at integer, pic blob)');
db.exec('begin');
for (let i = 0; i < 700; i++)
  db.exec('insert into t(id, word, at, pic) values(?, ?, ?, ?)', [i, i % 5 ? 'w' + i : null, 2 ** 40 + i, null]);
db.exec('update t set pic = ? where id = 3', [new Uint8Array([0, 9])]);
db.exec('update t set word = ? where id = 4', ['a\\0b']);
db.exec('commit');
const rs = db.exec('select id, word, at, pic from t order by id');
const wrong = [];
let rows = 0;
do {
  const i = rows++;
  const word = i === 4 ? 'a\\0b' : i % 5 ? 'w' + i : null;
  const fields = [...rs];
  if (rs[0] !== i || rs.word !== word || rs['2'] !== 2 ** 40 + i || fields[1] !== word || fields.length !== 4 ||
      (i !== 3 && rs.pic !== null) || !('word' in rs) || 'Word' in rs || rs[4] !== undefined)
    wrong.push(i);
  // The current and earlier rows may change while the query runs.
  if (i === 100) db.exec('update t set word = ? where id <= ?', ['changed', i]);
} while (rs.next());
const afterEnd = {valid: rs.isValid(), next: errorOf(() => rs.next()), field: String(rs[0]), byName: String(rs.word)};
const first = rs => { const v = rs[0]; rs.close(); return v; };
const blob = first(db.exec('select pic from t where id = 3'));
const changed = first(db.exec('select count(*) from t where word = ?', ['changed']));

const early = db.exec('select id from t order by id');
for (let i = 0; i < 70; i++) early.next();
const busy = db.close();
const earlyRow = early[0];
const earlyClose = early.close();
const afterClose = {valid: early.isValid(), field: String(early[0]), length: errorOf(() => early.length)};

const kinds = db.exec('select ?, ?, ?, ?, ?, ?, ?', [2 ** 31, -0, 1.5, true, false, null, '']);
const members = db.exec('select 1 as next, 2 as name, 3 as length, 4 as get, 5 as close, 6 as word');
const roads = {
  kinds: [...kinds], members: [typeof members.next, typeof members.name, members.length, members[1]],
  byName: ['next', 'name', 'length', 'get', 'close', 'word', 'Name', 'missing', 0, 5].map(k => String(members.get(k))),
  undefinedParam: db.exec('insert into t(word) values(?)', [undefined]),
  nested: first(db.exec('select ?', [[1, 'last']])),
  tooMany: errorOf(() => db.exec('select 1', [], 3)),
  noParams: first(db.exec('select count(*) from t')),
  unbound: (f => first(f('select 7')))(db.exec),
  nonString: errorOf(() => db.exec(42, [])),
};
kinds.close(); members.close();
return {rows, wrong: wrong.slice(0, 5), afterEnd, blob: Array.from(blob), changed, busy, earlyRow, earlyClose,
        afterClose, roads, closed: db.close()};
"""
        with Session() as s:
            open(os.path.join(s.workdir, "rows.db"), "wb").close()
            r = self.run_script(s, script)
            self.assertEqual(r["rows"], 700)
            self.assertEqual(r["wrong"], [])
            self.assertEqual(r["afterEnd"], {"valid": False, "next": "Recordset is already closed",
                                             "field": "undefined", "byName": "undefined"})
            self.assertEqual(r["blob"], [0, 9])
            self.assertEqual(r["changed"], 101)
            self.assertEqual(r["busy"], 5)
            self.assertEqual(r["earlyRow"], 70)
            self.assertTrue(r["earlyClose"])
            self.assertEqual(r["afterClose"], {"valid": False, "field": "undefined",
                                               "length": "Recordset is already closed"})
            self.assertEqual(r["roads"], {
                "kinds": [2 ** 31, 0, 1.5, 1, 0, None, ""], "members": ["function", "function", 6, 2],
                "byName": ["1", "2", "3", "4", "5", "6", "undefined", "undefined", "1", "6"],
                "undefinedParam": 1, "nested": "last", "tooMany": "DB.exec takes 2 arguments, got 3",
                "noParams": 700, "unbound": 7, "nonString": 'near "42": syntax error'})
            self.assertEqual(r["closed"], 0)

    def test_recordset_values_of_every_kind_and_wide_rows(self):
        # Each kind of value as the page reads it from a batch, a wide query
        # read by number and by name across batches, and a query without rows.
        script = """
const db = view.SQLite_create().open('kinds.db');
db.password('k');
const show = v => v instanceof Uint8Array ? 'bytes:' + Array.from(v).join(',')
                : typeof v === 'number' && !Number.isFinite(v) ? String(v) : Object.is(v, -0) ? '-0' : v;
const kinds = db.exec("select 2147483648, 4294967296, 9007199254740991, 9007199254740992, -9007199254740992, -7, " +
                      "0.1, -0.0, 1e300 * 1e300, null, '', 'x' || char(0) || 'y', 'Grüße', x'0001ff', zeroblob(0)");
const values = [...kinds].map(show);
kinds.close();
const columns = 120;
let sql = 'with recursive r(n) as (select 0 union all select n + 1 from r where n < 1499) select ';
for (let c = 0; c < columns; c++) sql += (c ? ', ' : '') + (c %% 2 ? `'t' || (n * 1000 + ${c}) as c${c}` : `n * 1000 + ${c} as c${c}`);
const wide = db.exec(sql + ' from r');
const wrong = [];
let rows = 0;
do {
  for (let c = 0; c < columns; c += 7) {
    const n = rows * 1000 + c, want = c %% 2 ? 't' + n : n;
    if (wide[c] !== want || wide['c' + c] !== want) wrong.push([rows, c]);
  }
  rows++;
} while (wide.next());
return {values, rows, wrong: wrong.slice(0, 5), none: db.exec('select 1 where 0'), closed: db.close()};
"""
        with Session() as s:
            open(os.path.join(s.workdir, "kinds.db"), "wb").close()
            r = self.run_script(s, script.replace("%%", "%"))
            self.assertEqual(r["values"], [2 ** 31, 2 ** 32, 2 ** 53 - 1, 2 ** 53, -(2 ** 53), -7, 0.1, "-0", "Infinity",
                                           None, "", "x\0y", "Grüße", "bytes:0,1,255", "bytes:"])
            self.assertEqual(r["rows"], 1500)
            self.assertEqual(r["wrong"], [])
            self.assertEqual(r["none"], [101, 0])
            self.assertEqual(r["closed"], 0)

    def test_zip_through_thread_task_symbols_and_device_caps(self):
        script = """
const c = view.Compression_create();
const good = await unpack(c, 'pkg.zip', 'unpacked/');
const bad = await unpack(c, 'bad.zip', 'unpacked2/');
const aes = view.Security_create(Symbol.for('AES'));
const text = aes.encrypt(['lesson', '0123456789abcdef', 'fedcba9876543210']);
const caps = await new Promise(resolve => view.Utils_create().getDeviceCaps({success: (m, code) => resolve([m, code])}));
const volume = await new Promise(resolve => view.Utils_create().setVolume({volume: 50, error: (m, code) => resolve([m, code])}));
const power = await new Promise(resolve => view.Utils_create().powerStatus({success: (m, code) => resolve(code)}));
return {
  plainString: errorOf(() => view.Security_create('AES')),
  lowerCase: errorOf(() => view.Security_create(Symbol.for('aes'))),
  stringType: errorOf(() => view.Compression_create().compress({type: 'gzip', data: new Uint8Array([1])})),
  text: String(text),
  back: String(aes.decrypt([text, '0123456789abcdef', 'fedcba9876543210'])),
  threeArguments: errorOf(() => aes.encrypt('lesson', '0123456789abcdef', 'fedcba9876543210')),
  caps, volume, power, good, bad,
};
"""
        with Session() as s:
            with zipfile.ZipFile(os.path.join(s.workdir, "pkg.zip"), "w", zipfile.ZIP_DEFLATED) as z:
                z.writestr("course/", "")
                z.writestr("course/words.txt", "apple pear\n")
            with zipfile.ZipFile(os.path.join(s.workdir, "bad.zip"), "w") as z:
                z.writestr("fine.txt", "fine")
                z.writestr("../escaped.txt", "escaped")
            # No sound server: the system volume layer refuses the change.
            r = self.run_script(s, script, GDK_SCALE=2, PULSE_SERVER="unix:/nonexistent/quillmar-no-server")
            self.assertEqual(r["good"], {"event": "success", "path": "unpacked/", "code": 0})
            with open(os.path.join(s.workdir, "unpacked", "course", "words.txt")) as f:
                self.assertEqual(f.read(), "apple pear\n")
            self.assertEqual(r["bad"], {"event": "error", "code": -1,
                                        "message": "entry name leaves the target folder: ../escaped.txt"})
            self.assertFalse(os.path.exists(os.path.join(s.workdir, "escaped.txt")))
            self.assertEqual(os.listdir(os.path.join(s.workdir, "unpacked2")), [])

        self.assertEqual(r["plainString"], "type is not symbol.")
        self.assertEqual(r["lowerCase"], "not support cryptography type.")
        self.assertEqual(r["stringType"], "unkonw compression type(gzip, zip, zstd)")
        self.assertTrue(r["text"].endswith("\n"))
        self.assertEqual(r["back"], "lesson")
        self.assertTrue(r["threeArguments"].startswith("Security.encrypt takes 1 arguments"), r["threeArguments"])
        self.assertEqual(r["caps"], [{"dpi": 200}, 0])
        self.assertEqual(r["volume"], ["volume control is not available", -1])
        self.assertEqual(r["power"], 0)


if __name__ == "__main__":
    unittest.main()
