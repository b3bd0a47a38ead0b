"""Databases, zip extraction and gzip, each against a baseline measured in
the same run:
- 100,000 rows inserted and read back by a page script in the real client
  (through DB.exec and the Recordset) against the same statements through
  the SQLCipher library from C++;
- a 100 MiB package unpacked by our extraction against the unzip command;
- 100 MiB compressed by our gzip against the gzip -9 command.
Needs the release build (QM_BIN_DIR, default build/release/test-bin)."""

import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "gui"))
sys.path.insert(0, os.path.join(HERE, ".."))
from bench_short import full_or_short  # noqa: E402
from quillmar_gui import Session  # noqa: E402

ROWS = full_or_short(100000, 1000)
MIB = 1024 * 1024
FILE_MIB = full_or_short(100, 2)
TRIES = full_or_short(3, 1)

PAGE = r"""
const db = view.SQLite_create().open('bench.db');
db.password('bench-key');
const t0 = performance.now();
db.exec('create table words(id integer primary key, word text, at integer)');
db.exec('begin');
for (let i = 0; i < %d; i++) db.exec('insert into words(id, word, at) values(?, ?, ?)', [i, 'word' + i, 1700000000000 + i]);
db.exec('commit');
const insertMs = performance.now() - t0;
const t1 = performance.now();
const rs = db.exec('select id, word, at from words');
let sum = 0, rows = 0;
do { sum += rs[0] + rs[1].length + rs[2] %% 7; rows++; } while (rs.next());
const readMs = performance.now() - t1;
db.close();
return {insertMs, readMs, rows, check: sum > 0 ? 1 : 0};
"""


def timed(cmd, stdout=subprocess.DEVNULL):
    t0 = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=stdout)
    return (time.perf_counter() - t0) * 1000


def native(*args):
    out = subprocess.run([os.path.join(BIN, "bench_data_native"), *args], check=True, capture_output=True, text=True)
    return json.loads(out.stdout)


def sample_text(size, seed):
    rnd = random.Random(seed)
    words = ["".join(rnd.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9))) for _ in range(5000)]
    parts, n = [], 0
    while n < size:
        line = " ".join(rnd.choice(words) for _ in range(12)) + " %d\n" % rnd.randint(0, 10 ** 6)
        parts.append(line)
        n += len(line)
    return "".join(parts).encode()[:size]


def best(n, f):
    return min(f() for _ in range(n))


def bench_database(runs=TRIES):
    """Best of `runs` on each side (a fresh database each time), so one
    stall of a busy machine does not decide the ratio."""
    pages, directs = [], []
    for _ in range(runs):
        with Session() as s:
            open(os.path.join(s.workdir, "bench.db"), "wb").close()
            page, proc, _, err = s.run_client(PAGE % ROWS, timeout=600)
            if proc.returncode != 0 or page.get("rows") != ROWS:
                raise SystemExit(f"page run failed: {page}\n{err}")
            pages.append(page)
        work = tempfile.mkdtemp(prefix="qm-bench-db-")
        try:
            db = os.path.join(work, "bench.db")
            open(db, "wb").close()
            directs.append(native("sqlcipher", db, str(ROWS)))
        finally:
            shutil.rmtree(work)
    fastest = lambda runs_, key: min(r[key] for r in runs_)
    page_insert, page_read = fastest(pages, "insertMs"), fastest(pages, "readMs")
    c_insert, c_read = fastest(directs, "insertMs"), fastest(directs, "readMs")
    print(f"database, {ROWS} rows, best of {runs}: insert page {page_insert:.0f} ms vs C++ {c_insert:.0f} ms "
          f"= {page_insert / c_insert:.2f}x; read page {page_read:.0f} ms vs C++ "
          f"{c_read:.0f} ms = {page_read / c_read:.2f}x (target within 3x); "
          f"every read page/C++: {[round(p['readMs']) for p in pages]} / {[round(d['readMs']) for d in directs]} ms")
    print(f"figure: {ROWS:,} database rows read by a page against SQLCipher: {page_read / c_read:.2f}x (target 3); "
          f"{page_read:.0f} vs {c_read:.0f} ms; insert {page_insert / c_insert:.2f}x")


def bench_files():
    work = tempfile.mkdtemp(prefix="qm-bench-files-")
    try:
        text = sample_text(FILE_MIB * MIB, 7)
        plain = os.path.join(work, "plain.txt")
        with open(plain, "wb") as f:
            f.write(text)
        package = os.path.join(work, "pkg.zip")
        with zipfile.ZipFile(package, "w", zipfile.ZIP_DEFLATED) as z:
            for i in range(200):
                z.writestr(f"course/unit{i // 20}/part{i}.dat", text[i * len(text) // 200:(i + 1) * len(text) // 200])

        def ours_unzip():
            shutil.rmtree(os.path.join(work, "a"), ignore_errors=True)
            return native("unzip", package, os.path.join(work, "a") + "/")["ms"]

        def their_unzip():
            shutil.rmtree(os.path.join(work, "b"), ignore_errors=True)
            return timed(["unzip", "-o", "-q", package, "-d", os.path.join(work, "b")])

        unzip_theirs, unzip_ours = best(TRIES, their_unzip), best(TRIES, ours_unzip)
        print(f"unzip {FILE_MIB} MiB: ours {unzip_ours:.0f} ms vs unzip {unzip_theirs:.0f} ms "
              f"= {unzip_ours / unzip_theirs:.2f}x (target within 1.2x)")

        def their_gzip():
            with open(os.path.join(work, "theirs.gz"), "wb") as out:
                return timed(["gzip", "-9", "-c", plain], stdout=out)

        gzip_theirs = best(min(TRIES, 2), their_gzip)
        gzip_ours = best(min(TRIES, 2), lambda: native("gzip", plain)["ms"])
        print(f"gzip {FILE_MIB} MiB: ours {gzip_ours:.0f} ms vs gzip -9 {gzip_theirs:.0f} ms "
              f"= {gzip_ours / gzip_theirs:.2f}x (target within 1.1x)")
    finally:
        shutil.rmtree(work)


def main():
    global BIN
    os.environ.setdefault("QM_BIN_DIR", os.path.join(HERE, "..", "..", "build", "release", "test-bin"))
    BIN = os.path.join(HERE, "..", "..", "build", "release", "bin")
    bench_files()
    bench_database()


if __name__ == "__main__":
    main()
