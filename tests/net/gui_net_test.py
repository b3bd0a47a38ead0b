"""Net in the real client page: "Net_create", a #json POST to the local
content service reaching the page's "success" handler, "threadTask"
running a download with "progress" events, and line streams read with
readLine (lines come over from native code in batches)."""

import hashlib
import json
import os
import shutil
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "gui"))
sys.path.insert(0, HERE)
from content_service import ContentService  # noqa: E402
from quillmar_gui import Session  # noqa: E402

PAGE_SCRIPT = """
const BASE = %s, TARGET = %s;
const sleep = ms => new Promise(r => setTimeout(r, ms));
const net = view.Net_create(null);
const events = [];
const on = tag => ({
  success: (a, b) => events.push([tag, 'success', a instanceof Uint8Array ? Array.from(a) : a, b]),
  error: (a, b) => events.push([tag, 'error', String(a), b]),
  complete: (a, b) => events.push([tag, 'complete', a, b]),
});
const id = net.request({type: Symbol.for('post'), url: BASE + '/echo?body=' + encodeURIComponent('{"saved":true}'),
                        protocol: Symbol.for('json'), params: {word: 'apple', count: 2},
                        output: Symbol.for('string'), ...on('json')});
const progress = [];
let done = false;
const download = {type: Symbol.for('get'), url: BASE + '/files/package.zip', toFile: TARGET,
                  progress: (received, total) => progress.push([received, total]),
                  ...on('download'), complete: (a, b) => { events.push(['download', 'complete', a, b]); done = true; }};
const taskId = view.threadTask(net, 'request', download);
// the POST and the download run at once: wait for both to complete
const completed = () => events.filter(e => e[1] === 'complete').length;
for (const end = Date.now() + 60000; (!done || completed() < 2) && Date.now() < end;) await sleep(20);
return {id, taskId, requestId: download.requestId, events, progress};
"""

LINES_SCRIPT = """
const BASE = %s, CASES = %s;
const net = view.Net_create(null);
const header = {'Content-Type': 'application/qmr_v3'};
// Every line up to null, or the text of the error thrown (then once more).
const readAll = (id) => {
  const lines = [];
  try {
    for (let line; (line = net.readLine(id)) !== null;) lines.push(line);
    lines.push(null);
    lines.push(net.readLine(id));
  } catch (e) {
    lines.push('!' + e.message);
    try { net.readLine(id); lines.push('no second error'); } catch (again) { lines.push('!' + again.message); }
  }
  return lines;
};
const start = ([name, path, timeout]) => {
  const events = [];
  const id = net.request({type: Symbol.for('get'), url: BASE + path, header, output: Symbol.for('stream'),
                          timeout, error: (text, status) => events.push(['error', status]),
                          success: (value, status) => events.push(['success', status])});
  return {name, id, events};
};
const results = {};
for (const started of CASES.map(start)) results[started.name] = {events: started.events, lines: readAll(started.id)};
// Two streams read in turns keep their own batches.
const [a, b] = [start(['a', '/lines?count=5000&width=90']), start(['b', '/lines?count=5000&width=30&tail=1'])];
const turns = [];
for (let i = 0; i < 10002; i++) turns.push(net.readLine(i %% 2 ? b.id : a.id));
const wrongIds = [];
for (const id of ['1', 987654]) try { net.readLine(id); } catch (e) { wrongIds.push(e.message); }
return {results, turns, wrongIds};
"""

BATCH = 64 << 10


def stream_lines(count, width, tail=False):
    """The lines the content service's /lines sends."""
    lines = ["line-%d-%s\n" % (i, "x" * (i * 7 % (width + 1))) for i in range(count)]
    return lines + ["tail-without-line-feed"] if tail else lines


def filling(size):
    """(count, width) whose lines add up to exactly size bytes."""
    for width in range(40, 400):
        total = 0
        for count, line in enumerate(stream_lines(size, width), 1):
            total += len(line)
            if total >= size:
                break
        if total == size:
            return count, width
    raise AssertionError("no line stream fills %d bytes" % size)


class NetPageTest(unittest.TestCase):
    def test_line_streams_read_a_line_at_a_time(self):
        one, width = filling(BATCH)
        cases = [
            ["frames and a tail", "/lines?count=3000&width=60&frames=2&tail=1"],
            ["empty body", "/lines?count=0"],
            ["exactly one batch", "/lines?count=%d&width=%d" % (one, width)],
            ["one line past a batch", "/lines?count=%d&width=%d" % (one + 1, width)],
            ["corrupt", "/lines?count=2000&corrupt=1"],
            ["a line past the bound", "/lines?count=3&width=0&long_line=5000000"],
            ["connection cut mid-body", "/drop?size=100000&sent=5000"],
            ["peer slower than the time-out", "/stall?size=100000&sent=100&hold_ms=20000", 500],
        ]
        service = ContentService()
        try:
            with Session(name="net-lines") as s:
                result, proc, out, err = s.run_client(LINES_SCRIPT % (json.dumps(service.base), json.dumps(cases)),
                                                      timeout=90)
                self.assertEqual(proc.returncode, 0, err)
        finally:
            service.close()
        results = result["results"]
        ended = [None, None]
        self.assertEqual(results["frames and a tail"]["lines"], stream_lines(3000, 60, tail=True) + ended)
        self.assertEqual(results["empty body"]["lines"], ended)
        self.assertEqual(results["exactly one batch"]["lines"], stream_lines(one, width) + ended)
        self.assertEqual(results["one line past a batch"]["lines"], stream_lines(one + 1, width) + ended)
        for name in ["frames and a tail", "empty body", "exactly one batch", "one line past a batch", "corrupt"]:
            self.assertEqual(results[name]["events"], [["success", 200]], name)
        # What a damaged block decodes to before its check fails is not fixed.
        corrupt = results["corrupt"]["lines"]
        self.assertTrue(corrupt[-2].startswith("!corrupt line stream"), corrupt[-2])
        self.assertEqual(corrupt[-1], corrupt[-2])
        refused = "!line stream: a line longer than 4194304 bytes"
        self.assertEqual(results["a line past the bound"]["lines"], stream_lines(3, 0) + [refused, refused])
        for name, status in [["connection cut mid-body", 18], ["peer slower than the time-out", 28]]:
            self.assertEqual(results[name], {"events": [["error", status]], "lines": ended}, name)
        a, b = stream_lines(5000, 90), stream_lines(5000, 30, tail=True)
        self.assertEqual(result["turns"], [line for pair in zip(a, b) for line in pair] + [None, b[-1]])
        self.assertEqual(result["wrongIds"], ["not set request id", "not existed instance"])

    def test_json_post_and_thread_task_download(self):
        files = tempfile.mkdtemp(prefix="qm-net-page-")
        package = os.urandom(6 * 1024 * 1024 + 3)
        with open(os.path.join(files, "package.zip"), "wb") as f:
            f.write(package)
        service = ContentService(files)
        try:
            with Session(name="net-page") as s:
                target = os.path.join(s.workdir, "package.zip")
                script = PAGE_SCRIPT % (json.dumps(service.base), json.dumps(target))
                result, proc, out, err = s.run_client(script, screenshot="net-page.png", timeout=90)
                self.assertEqual(proc.returncode, 0, err)
                with open(target, "rb") as f:
                    downloaded = f.read()
                recorded = service.recorded()
        finally:
            service.close()
            shutil.rmtree(files)
        events = result["events"]
        # each request's own events in order; the two requests may interleave
        self.assertEqual([e for e in events if e[0] == "json"],
                         [["json", "success", '{"saved":true}', 200], ["json", "complete", None, 200]])
        self.assertIsInstance(result["id"], int)
        self.assertEqual(hashlib.sha256(downloaded).digest(), hashlib.sha256(package).digest())
        self.assertEqual([e for e in events if e[0] == "download"],
                         [["download", "success", "", 200], ["download", "complete", None, 200]])
        self.assertEqual(result["requestId"], result["taskId"])
        progress = result["progress"]
        self.assertTrue(progress)
        self.assertEqual(progress[-1], [len(package), len(package)])
        received = [p[0] for p in progress]
        self.assertEqual(received, sorted(set(received)))
        self.assertEqual(sorted((r["method"], r["path"]) for r in recorded), [("GET", "/files/package.zip"), ("POST", "/echo")])
        post = next(r for r in recorded if r["method"] == "POST")
        self.assertEqual(post["headers"]["Content-Type"], "application/json")
        self.assertEqual(json.loads(post["body"]), {"word": "apple", "count": 2})
        self.assertEqual(post["headers"]["Accept-Encoding"], "gzip")


if __name__ == "__main__":
    unittest.main()
