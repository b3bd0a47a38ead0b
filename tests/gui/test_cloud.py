"""Learning records from the real client to the message-queue stand-in,
driven as a pupil would (typing, clicking): records kept across a killed
client, a record the queue refuses, records that cannot convert, the
unsent-records popups at logout, exit and in the service centre, and a
record in flight never sent twice. Payloads are compared byte for byte
as the stand-in decoded them, and read with protoc against the client's
message definitions."""

import base64
import contextlib
import json
import os
import signal
import subprocess
import tempfile
import time
import unittest
import urllib.request

from loopback_service import ApiService, LoopbackService
from quillmar_gui import _children_of, _end
from pupil_session import free_port, pupil_session
from test_login import ENGINE_JSON, PAGE

PROTO_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "res", "proto")

# After PAGE: `login(account)` types and presses login and waits for the
# shell; `record(i, marker)` is an envelope with one test result, one
# duration and one missed word, its texts carrying non-ASCII characters.
CLOUD = PAGE + """
const C = w.Cloud;
const login = async (account = 'pupil01') => {
  if (!await until(configured, 20000)) throw new Error('not configured');
  // a known account is offered as a tile: "添加新账号" leads to the form
  if (view() === 'quickLogin') w.document.querySelector('#module-Login .login-tile[data-account=""]').click();
  type('account', account); type('password', 'abc123'); click('login');
  if (!await until(shell, 20000)) throw new Error('no shell');
};
const record = (i, marker = '') => {
  const r = w.LearnRecords.create();
  r.exam.push({project_id: 3, pack_id: 7, course_id: 70 + i, chapter_id: 1, lesson_id: 2, title: '单元测验 ' + i + marker,
    type: 5, score: 80.5 + i, total_num: 10, correct_num: 8, error_num: 2, unanswer_num: 0, duration: 61000 + i,
    tag: '1.0.7', ext: '{"courseType": 1}', created: '2026-12-14 10:00:00', type_id: 1, is_finished: true,
    record: [{question_id: 900 + i, question_type: 1, question: '{"sequence": ["é", "\\u00ff"]}', user_answer: 'naïve',
              answer_status: -1, duration: 3000}]});
  r.duration.push({project_id: 3, pack_id: 7, course_id: 70 + i, time_frame: 2, is_review: false, duration: 120000,
    tag: '1.0.7', created: '2026-12-14 10:00:00', total_duration: 150000, category_id: 4});
  r.entity.push({project_id: 3, pack_id: 7, course_id: 70 + i, entity_id: 5000 + i, is_error: true, tag: '1.0.7'});
  return r;
};
// Hands a step to the test (a file the test watches) and waits for its answer.
const ask = async (name) => {
  w.File.write(w.QMRDATA_ROOT + name + '.ask', '1');
  if (!await until(() => w.File.isExists(w.QMRDATA_ROOT + name + '.done'), 60000)) throw new Error('no answer to ' + name);
};
const footer = module => w.document.querySelector('#component-footer .footer-item[data-module="' + module + '"]').click();
const entry = module => w.document.querySelector('#module-Service .service-entry[data-module="' + module + '"]').click();
const modal = async () => { await until(() => popup() && popup() !== 'loading', 20000); return popup(); };
"""

# `flashes`: the title of every flash shown since the page began.
FLASHES = """
const flashes = [];
let flashShown = null;
new w.MutationObserver(() => { const t = flash(); if (t !== null && t !== flashShown) flashes.push(t); flashShown = t; })
  .observe(w.document.querySelector('#tip-flash'), {attributes: true, childList: true, subtree: true, characterData: true});
"""


def engine_data(endpoint, topic="learn_record", fails=None):
    """A copy of the API stand-in's data whose learn_record settings name
    the given queue endpoint (when given) and topic, and whose methods in
    `fails` fail their first calls ({"ChangeLocker": 2}, "CallFails" in
    docs/api-service.md); the caller removes the file."""
    with open(ENGINE_JSON) as f:
        data = json.load(f)
    if endpoint:
        data["OnlineConfig"]["config"]["ALIMQ"]["learn_record"].update(endpoint=endpoint, topic=topic)
    if fails:
        data["CallFails"] = fails
    f = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False)
    json.dump(data, f)
    f.close()
    return f.name


def mq_service(port=0, *args):
    return LoopbackService([os.path.join(os.environ["QM_BIN_DIR"], "mq-service"), *args], port=port)


def arrived(mq, topic="learn_record"):
    with urllib.request.urlopen("http://%s/records?topic=%s" % (mq.address, topic)) as r:
        return json.load(r)


def decode(payload):
    """The record as protoc reads it from its bytes (text format)."""
    out = subprocess.run(["protoc", "--decode=mqComsumerV1.Record", "-I", PROTO_DIR, "learn_record.proto"],
                         input=payload, capture_output=True, check=True)
    return out.stdout.decode()


def answer_steps(s, proc, steps, timeout=150):
    """Runs steps[name]() whenever the page asks for it (see `ask`) until
    the client ends."""
    data = os.path.join(s.workdir, "data")
    deadline = time.time() + timeout
    while proc.poll() is None and time.time() < deadline:
        for name, step in steps.items():
            ask, done = os.path.join(data, name + ".ask"), os.path.join(data, name + ".done")
            if os.path.exists(ask) and not os.path.exists(done):
                step()
                open(done, "w").close()
        time.sleep(0.1)


def screenshot(s, name):
    """The whole screen while the client runs, kept with the artifacts."""
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-i", s.display, "-frames:v", "1",
                    s.artifact(name)], check=True, env=s.env())


def cloud_session(name, api):
    """A session whose client takes its online configuration from api."""
    return pupil_session(name, api.address)


class CloudTest(unittest.TestCase):
    session = staticmethod(cloud_session)

    def run_page(self, s, body, screenshot=None, timeout=90):
        result, proc, out, err = s.run_client(CLOUD + body, screenshot=screenshot, timeout=timeout)
        self.assertEqual(proc.returncode, 0, err)
        return result, err

    @staticmethod
    def saved(s, account="pupil01"):
        path = os.path.join(s.workdir, "data", "user_data", account, "unsync_msg.data")
        try:
            with open(path) as f:
                return json.load(f)["message_list"]
        except (OSError, ValueError):
            return None

    def test_records_survive_a_killed_client(self):
        port = free_port()   # nothing listens there yet: the queue is down
        data = engine_data("http://127.0.0.1:%d" % port)
        try:
            with ApiService(data=data) as api, self.session("cloud-killed", api) as s:
                queue_ten = """
await login();
const out = [];
for (let i = 0; i < 10; i++) out.push(C.send(record(i)));
w.File.write(w.QMRDATA_ROOT + 'queued.json', JSON.stringify(out));
await new Promise(() => {});   // until killed
"""
                proc = s.start_client(CLOUD + queue_ten, timeout=120)
                marker = os.path.join(s.workdir, "data", "queued.json")
                deadline = time.time() + 90
                while time.time() < deadline and not os.path.exists(marker) and proc.poll() is None:
                    time.sleep(0.2)
                self.assertTrue(os.path.exists(marker), s.read_log())
                with open(marker) as f:
                    self.assertEqual(json.load(f), [True] * 10)
                # a few failed attempts while the queue is down, then the kill
                time.sleep(1.5)
                self.kill(proc)
                kept = self.saved(s)
                self.assertEqual(len(kept), 10)
                payloads = [base64.b64decode(t, validate=True) for t in kept]

                with mq_service(port) as mq:
                    drain = """
await login();
const drained = await until(() => C.pending() === 0, 60000);
return {drained, pending: C.pending()};
"""
                    r, err = self.run_page(s, drain)
                    self.assertTrue(r["drained"], err)
                    got = [base64.b64decode(m["payload"]) for m in arrived(mq)["messages"]]
                self.assertEqual(sorted(got), sorted(payloads))   # each once, byte for byte
                self.assertEqual(len(set(got)), 10)
                self.assertEqual(self.saved(s), [])
                texts = [decode(p) for p in got]
                for i in range(10):
                    found = [t for t in texts if ('course_id: %d\n' % (70 + i)) in t and 'exam {' in t]
                    self.assertEqual(len(found), 1, i)
                    self.assertIn("user_id: 1001", found[0])
                    self.assertIn('title: "\\345\\215\\225\\345\\205\\203\\346\\265\\213\\351\\252\\214 %d"' % i, found[0])
        finally:
            os.unlink(data)

    def test_refused_and_unconvertible_records(self):
        with mq_service(0, "--refuse-containing", "POISON") as mq:
            data = engine_data("http://" + mq.address)
            try:
                with ApiService(data=data) as api, self.session("cloud-refused", api) as s:
                    body = """
await login();
const out = {};
// a record that is no JSON, and ones that convert to no bytes: refused,
// said on screen, nothing queued
const cyclic = record(0); cyclic.exam[0].self = cyclic;
const notAList = record(1); notAList.exam = 'exam';
const nestedNotAList = record(2); nestedNotAList.exam[0].record = 5;
out.refused = [C.send(cyclic), C.send(notAList), C.send(nestedNotAList), C.send(null), C.pending()];
out.flash = flash();
// the refused record first, three others behind it
out.queued = [C.send(record(0, ' POISON')), C.send(record(1)), C.send(record(2)), C.send(record(3))];
out.othersSent = await until(() => C.pending() === 1, 30000);
await new Promise(r => setTimeout(r, 8000));
out.pending = C.pending();
return out;
"""
                    started = time.time()
                    r, err = self.run_page(s, body)
                    self.assertEqual(r["refused"], [False, False, False, False, 0])
                    self.assertEqual(r["flash"], "数据格式错误！")
                    self.assertEqual(r["queued"], [True] * 4)
                    self.assertTrue(r["othersSent"], err)
                    self.assertEqual(r["pending"], 1)
                    records = arrived(mq)
                    got = [base64.b64decode(m["payload"]) for m in records["messages"]]
                    self.assertEqual(len(got), 3)
                    self.assertTrue(all(got), "an empty record reached the queue")
                    self.assertFalse(any(b"POISON" in p for p in got))
                    # retried with a growing pause (1, 2, 4 s ...), not on every
                    # 40 ms tick: a handful of attempts over the run
                    refusals = records["attempts"] - 3
                    self.assertGreaterEqual(refusals, 2, err)
                    self.assertLessEqual(refusals, 2 + int(time.time() - started) // 4, err)
                    self.assertIn("send front message failed, try again later", err)
                    kept = self.saved(s)
                    self.assertEqual(len(kept), 1)
                    self.assertIn(b"POISON", base64.b64decode(kept[0]))
            finally:
                os.unlink(data)

    def test_unsent_popups_at_leaving_and_in_the_centre(self):
        port = free_port()   # the queue comes up half-way; each send then takes 2 s
        data = engine_data("http://127.0.0.1:%d" % port, topic="fault-delay")
        body = """
const out = {};
await login();
footer('Service');
await until(() => w.Framework.currentModule === 'Service' && w.document.querySelector('#module-Service .service-entry'));
out.entries = [...w.document.querySelectorAll('#module-Service .service-entry')].map(b =>
  [b.textContent, b.dataset.module, b.querySelector('img').getAttribute('src').split('/').pop()]);
const icons = [...w.document.querySelectorAll('#module-Service .service-entry img')];
out.icons = await until(() => icons.every(i => i.complete && i.naturalWidth >= 96), 10000);
await ask('service-shot');
entry('Cloud');
out.none = await modal();
out.nonePicture = !!w.document.querySelector('#tip-normal .tip-text img[src$="list5.png"]');
press('确定');
// three records while the queue is down: they wait
out.sent = [0, 1, 2].map(i => C.send(record(i)));
await new Promise(r => setTimeout(r, 1500));
entry('Cloud');
out.centre = await modal();
out.picture = !!w.document.querySelector('#tip-normal .tip-text img[src$="list5.png"]');
await ask('centre-shot');
press('取消');
out.afterCancel = [w.CTip.showing(), C.pending()];
await ask('queue-up');
// "一键同步" sends the oldest record at once; pressed again while it is in
// flight, nothing more goes
entry('Cloud'); await modal(); press('一键同步');
out.inFlight = C.sending();
entry('Cloud'); await modal(); press('一键同步');
// logout with records waiting
w.CHeader.close(); await modal(); press('退出至登录页面');
out.logout = await modal();
out.logoutDetails = [w.document.querySelector('#tip-normal .tip-details').textContent,
                     w.document.querySelector('#tip-normal [data-close]').classList.contains('hide')];
await ask('logout-shot');
press('一键同步');
out.loggedOut = await until(() => w.Framework.currentModule === 'Login' && !w.Session.user, 30000);
out.savedAtLogout = JSON.parse(w.File.read(w.QMRDATA_USER + 'pupil01/unsync_msg.data')).message_list.length;
// back in: the saved records go on; two more, then exit
await login();
// any other entry opens its module without the footer
footer('Service');
await until(() => w.Framework.currentModule === 'Service' && w.document.querySelector('#module-Service .service-entry'));
entry('TestResult');
await until(() => w.Framework.currentModule === 'TestResult' && w.Footer.classList.contains('hide'));
out.opened = [w.Framework.currentModule, w.Footer.classList.contains('hide')];
C.send(record(3)); C.send(record(4));
w.CHeader.close(); await modal(); press('完全退出');
out.exit = await modal();
w.File.write(w.QMRDATA_ROOT + 'out.json', JSON.stringify(out));
await ask('exit-shot');
press('一键同步');
await new Promise(() => {});   // the window closes
"""
        try:
            with ApiService(data=data) as api, self.session("cloud-popups", api) as s:
                services = []
                proc = s.start_client(CLOUD + body, timeout=150)
                try:
                    answer_steps(s, proc, {
                        "service-shot": lambda: screenshot(s, "service-centre.png"),
                        "centre-shot": lambda: screenshot(s, "cloud-centre-popup.png"),
                        "queue-up": lambda: services.append(mq_service(port, "--delay-ms", "2000")),
                        "logout-shot": lambda: screenshot(s, "cloud-logout-popup.png"),
                        "exit-shot": lambda: screenshot(s, "cloud-exit-popup.png"),
                    })
                    self.assertIsNotNone(proc.poll(), "the client did not close")
                    err = s.read_log()
                    with open(os.path.join(s.workdir, "data", "out.json")) as f:
                        r = json.load(f)
                    got = [base64.b64decode(m["payload"]) for m in arrived(services[0], "fault-delay")["messages"]]
                finally:
                    for service in services:
                        service.close()
                kept = [base64.b64decode(t) for t in self.saved(s)]
        finally:
            os.unlink(data)
        self.assertEqual(r["entries"], [["课程测试", "Test", "list1.png"], ["测试成绩", "TestResult", "list2.png"],
                                        ["生成试卷", "TestPaper", "list3.png"], ["词汇量测试", "Vocabulary", "list4.png"],
                                        ["云同步", "Cloud", "list5.png"], ["个人中心", "Setting", "list7.png"]])
        self.assertTrue(r["icons"])
        self.assertEqual(r["none"], {"name": "normal", "title": "操作提示", "tip": "你没有未同步的学习记录", "buttons": ["确定"]})
        self.assertTrue(r["nonePicture"])
        self.assertEqual(r["sent"], [True] * 3)
        unsent = {"name": "normal", "title": "操作提示", "tip": "你有新的学习记录还未进行云同步大约需要2分钟",
                  "buttons": ["取消", "一键同步"]}
        for name in ("centre", "logout", "exit"):
            self.assertEqual(r[name], unsent, name)
        self.assertTrue(r["picture"])
        self.assertEqual(r["logoutDetails"], ["未完成同步的学习记录只会保存在当前电脑，若你更换了登录设备，可能会丢失部分学习记录", True])
        self.assertEqual(r["afterCancel"], [None, 3])
        self.assertTrue(r["inFlight"])
        self.assertTrue(r["loggedOut"], err)
        # at least the record forced by "一键同步" in the centre went; the
        # others may have followed in the background meanwhile
        self.assertLessEqual(r["savedAtLogout"], 2)
        self.assertEqual(r["opened"], ["TestResult", True])
        # every record arrived once or is kept for the next run, never both
        # and never twice
        self.assertEqual(len(got), len(set(got)), "a record was sent twice")
        self.assertEqual(set(got) & set(kept), set())
        self.assertEqual(len(got) + len(kept), 5)
        titles = sorted(t for p in got + kept for t in [decode(p)] if "title:" in t)
        self.assertEqual(len(titles), 5)


    def queue_and_wait(self, s, body, marker, proc_timeout=120):
        """Starts the client on body, waits until it writes marker (a file of
        the data folder) and answers the started process and the marker's JSON."""
        proc = s.start_client(CLOUD + body, timeout=proc_timeout)
        path = os.path.join(s.workdir, "data", marker)
        deadline = time.time() + 90
        while time.time() < deadline and not os.path.exists(path) and proc.poll() is None:
            time.sleep(0.1)
        self.assertTrue(os.path.exists(path), s.read_log())
        with open(path) as f:
            return proc, json.load(f)

    @staticmethod
    def kill(proc):
        kids = _children_of(proc.pid)
        os.kill(proc.pid, signal.SIGKILL)
        proc.wait(10)
        for pid in kids:
            _end(pid)

    @contextlib.contextmanager
    def slow_queue(self, name, delay_ms):
        """(queue, session): a session whose records go to a queue that
        answers after delay_ms."""
        with mq_service(0, "--delay-ms", str(delay_ms)) as mq:
            data = engine_data("http://" + mq.address, topic="fault-delay")
            try:
                with ApiService(data=data) as api, self.session(name, api) as s:
                    yield mq, s
            finally:
                os.unlink(data)

    def test_a_record_in_flight_at_a_kill(self):
        # The queue answers after 3 s: the client is killed while the first
        # record waits for its answer. The queue stored it, the file still
        # holds it: after the restart it may arrive once more, nothing else
        # twice, nothing lost.
        with self.slow_queue("cloud-in-flight", 3000) as (mq, s):
            body = """
await login();
for (let i = 0; i < 4; i++) C.send(record(i));
await until(() => C.sending(), 20000);
w.File.write(w.QMRDATA_ROOT + 'in-flight.json', JSON.stringify(C.pending()));
await new Promise(() => {});   // until killed
"""
            proc, pending = self.queue_and_wait(s, body, "in-flight.json")
            self.assertEqual(pending, 4)
            self.kill(proc)
            kept = [base64.b64decode(t) for t in self.saved(s)]
            self.assertEqual(len(kept), 4)
            drain = """
await login();
return {drained: await until(() => C.pending() === 0 && !C.sending(), 90000), pending: C.pending()};
"""
            r, err = self.run_page(s, drain, timeout=120)
            self.assertTrue(r["drained"], err)
            # the killed send's late store, if any, is in by now
            deadline = time.time() + 10
            while time.time() < deadline and arrived(mq, "fault-delay")["attempts"] > len(arrived(mq, "fault-delay")["messages"]):
                time.sleep(0.2)
            got = [base64.b64decode(m["payload"]) for m in arrived(mq, "fault-delay")["messages"]]
            self.assertEqual(self.saved(s), [])
        self.assertEqual(set(got), set(kept), "a record was lost")
        copies = sorted(got.count(p) for p in kept)
        self.assertEqual(copies[:3], [1, 1, 1], "a record not in flight arrived twice")
        self.assertLessEqual(copies[3], 2)

    def test_a_slow_queue_gets_at_most_two_copies(self):
        # The queue answers in 6 s, the send time-out is 5 s: the first send
        # times out (the queue still stores it), the time-out grows and the
        # queue drains, each record at most twice.
        with self.slow_queue("cloud-slow", 6000) as (mq, s):
            body = """
await login();
const queued = [0, 1, 2].map(i => C.send(record(i)));
const drained = await until(() => C.pending() === 0 && !C.sending(), 150000);
return {queued, drained, pending: C.pending()};
"""
            r, err = self.run_page(s, body, timeout=200)
            got = [base64.b64decode(m["payload"]) for m in arrived(mq, "fault-delay")["messages"]]
        self.assertEqual(r["queued"], [True] * 3)
        self.assertTrue(r["drained"], err)
        self.assertEqual(len(set(got)), 3)
        self.assertLessEqual(max(got.count(p) for p in got), 2, "a record arrived more than twice")
        # the grown time-out holds for the records after the first
        self.assertLessEqual(len(got), 4)
        self.assertIn("curl error 28", err)

    def test_a_damaged_queue_file(self):
        # Six records saved while the queue is down; the file is then cut in
        # half. At the next login the records still readable go to the
        # queue, the damaged file is kept aside, and the pupil is told once.
        port = free_port()
        data = engine_data("http://127.0.0.1:%d" % port)
        try:
            with ApiService(data=data) as api, self.session("cloud-damaged", api) as s:
                r, err = self.run_page(s, """
await login();
return [0, 1, 2, 3, 4, 5].map(i => C.send(record(i)));
""")
                self.assertEqual(r, [True] * 6)
                path = os.path.join(s.workdir, "data", "user_data", "pupil01", "unsync_msg.data")
                with open(path, "rb") as f:
                    whole = f.read()
                # cut about half-way, inside the fourth record
                texts = json.loads(whole)["message_list"]
                cut = whole[:whole.index(texts[3].encode()) + len(texts[3]) // 2]
                with open(path, "wb") as f:
                    f.write(cut)
                readable = [base64.b64decode(t) for t in texts[:3]]
                with mq_service(port) as mq:
                    body = """
await login();
const out = {drained: await until(() => C.pending() === 0 && !C.sending(), 60000)};
out.flashes = flashes.filter(t => t.startsWith('学习记录文件已损坏'));
// the second login says nothing more
w.CHeader.close(); await modal(); press('退出至登录页面');
await until(() => w.Framework.currentModule === 'Login' && !w.Session.user, 30000);
await login();
out.again = flashes.filter(t => t.startsWith('学习记录文件已损坏')).length;
return out;
"""
                    r, err = self.run_page(s, FLASHES + body)
                    got = [base64.b64decode(m["payload"]) for m in arrived(mq)["messages"]]
                folder = os.path.dirname(path)
                aside = [n for n in os.listdir(folder) if n.startswith("unsync_msg.data.damaged-")]
                self.assertEqual(len(aside), 1, os.listdir(folder))
                with open(os.path.join(folder, aside[0]), "rb") as f:
                    self.assertEqual(f.read(), cut)
                self.assertEqual(self.saved(s), [])
        finally:
            os.unlink(data)
        self.assertTrue(r["drained"], err)
        self.assertEqual(sorted(got), sorted(readable))
        self.assertEqual(r["flashes"], ["学习记录文件已损坏，已找回3条，1条无法找回"], err)
        self.assertEqual(r["again"], 1)
        self.assertIn("unsync_msg.data is damaged: 3 records recovered, 1 unreadable pieces lost", err)

if __name__ == "__main__":
    unittest.main()
