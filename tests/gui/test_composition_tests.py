"""A course test of a composition course in the real client under Xvfb,
driven as a pupil would from the service centre: the downloaded
composition course chosen in the course chooser, its knowledge lessons in
the range chooser, the questions of the course database answered in the
runner, the result popup, and the record reaching the message-queue
stand-in (decoded with protoc)."""

import base64
import json
import os
import subprocess
import zipfile

from loopback_service import ApiService
from quillmar_gui import Session
from test_cloud import arrived, decode, mq_service, screenshot
from test_course_tests import CourseTestsTest, data_file

HERE = os.path.dirname(os.path.abspath(__file__))
MAKER = os.path.join(HERE, "..", "..", "tools", "composition-course", "make_composition_packages.py")


def install_composition(s):
    """The sample package 5 downloaded into the session; answers the package list file."""
    out = os.path.join(s.workdir, "packages")
    binaries = os.environ["QM_BIN_DIR"]
    subprocess.run(["/usr/bin/python3", MAKER, out, "--conf", os.path.join(s.workdir, "quillmar.conf"),
                    "--scrambler", os.path.join(binaries, "lesson-scrambler")], check=True)
    with open(os.path.join(out, "courses.json")) as f:
        courses = json.load(f)
    package = next(p for p in courses["packages"] if p["id"] == 5)
    courses["packages"] = [package]
    course = package["courseLists"][0]
    with zipfile.ZipFile(os.path.join(out, "files", "composition", course["identity"] + ".zip")) as z:
        z.extractall(os.path.join(s.workdir, "data", "app_data", package["identity"], course["identity"]))
    with open(os.path.join(s.workdir, "data", "app_data", package["identity"], "version.json"), "w") as f:
        json.dump({"version": package["version"]}, f)
    path = os.path.join(out, "courses-test.json")
    with open(path, "w") as f:
        json.dump(courses, f, ensure_ascii=False)
    return path


class CompositionCourseTestsTest(CourseTestsTest):
    def test_composition_course_test_from_course_to_result_and_queue(self):
        with mq_service(0) as mq:
            data = data_file("http://" + mq.address)
            try:
                with Session(name="composition-test") as s:
                    courses = install_composition(s)
                    with ApiService(data=data, courses=courses) as api:
                        self.point_at(s, api)
                        shots = {"shot-" + n: (lambda n=n: screenshot(s, n + ".png"))
                                 for n in ("composition-test-running", "composition-test-result")}
                        r, err = self.run_pupil(s, BODY, steps=shots)
            finally:
                os.unlink(data)
            got = arrived(mq)["messages"]
        self.assertEqual(r["courses"], [["写人记事", "小学作文 三年级上册", True]], err[-3000:])
        # the knowledge lessons of the course, chapter by chapter
        self.assertEqual(r["range"], ["写人记事", ["第一课时 写人.2", "第一课时 写人.6", "第二课时 记事.1", "第三课时 写景.1"]])
        self.assertEqual(r["fewer"], "所选课时只有7题")
        self.assertEqual(r["firstQuestion"], ["课程测试", "1 / 7"])
        self.assertTrue(all(q.startswith("下面哪一项符合") for q in r["questions"]), r["questions"])
        text, buttons = r["popup"]
        # six right and one wrong of 7: 100 * (4 * 6 + 0 - 7) / 21 = 80
        self.assertIn("80分", text)
        self.assertIn("《写人记事》", text)
        self.assertEqual(buttons, ["再测一次", "完成", "查看测试详情"])
        self.assertTrue(r["sent"])
        self.assertEqual(len(got), 1)
        record = decode(base64.b64decode(got[0]["payload"]))
        for field in ("project_id: 1", "pack_id: 5", "course_id: 51", "type: 8", "score: 80", "total_num: 7", "correct_num: 6",
                      "error_num: 1", 'ext: "{\\"courseType\\":4}"'):
            self.assertIn(field, record)
        # the title: the course, "@@" and the range ("全部")
        self.assertIn('title: "\\345\\206\\231\\344\\272\\272\\350\\256\\260\\344\\272\\213@@\\345\\205\\250\\351\\203\\250"', record)
        self.assertEqual(record.count("record {"), 7)


BODY = """
await openChooser('Test');
const out = {};
out.courses = items().map(i => [i.querySelector('.course-title').textContent, i.querySelector('.course-pack').textContent,
                                i.classList.contains('selected')]);
q('#component-setCourse .course-next').click();
if (!await until(() => q('#component-setRange .range-lesson'), 60000)) throw new Error('no range chooser');
out.range = [q('#component-setRange .range-title').textContent, qa('#component-setRange .range-lesson').map(l => l.textContent)];
q('#component-setRange .range-all').click();
clickText('#component-setRange .range-number', '20题');
q('#component-setRange .range-next').click();
// fewer questions than asked for: said first
if (!await until(() => popup() && popup().name === 'normal', 10000)) throw new Error('no word of the questions');
out.fewer = popup().tip;
press('开始测试');
if (!await until(() => q('#component-test .testing-option'), 60000)) throw new Error('no test');
const T = w.Testing;
out.firstQuestion = [q('#component-test .testing-title').textContent, q('#component-test .testing-progress').textContent];
out.questions = [];
for (let k = 0; k < 7; k++) {
  const s = T.state();
  out.questions.push(String(s.question.describe));
  const button = qa('#component-test .testing-option').find(b => (b.textContent.slice(3) === s.question.correct) === (k !== 2));
  button.click();
  await until(() => T.state().question !== s.question || T.state().done, 60000);
  if (k === 1) await shot('composition-test-running');
}
if (!await until(() => w.CTip.showing() === 'study', 60000)) throw new Error('no result popup');
out.popup = [q('#tip-study').textContent.replace(/\\s+/g, ' ').trim(), qa('#tip-study .tip-buttons button').map(b => b.textContent)];
await shot('composition-test-result');
out.sent = await until(() => w.Cloud.pending() === 0, 60000);
return out;
"""
