"""Net in the real client page: "Net_create", a #json POST to the local
content service reaching the page's "success" handler, and "threadTask"
running a download with "progress" events."""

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


class NetPageTest(unittest.TestCase):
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
