"""Course tests, test papers and test results in the real client under Xvfb
against the local services, driven as a pupil would from the service
centre: a course test from choosing the course and range to the result
popup, with its record reaching the message-queue stand-in (decoded with
protoc); test papers written to the desktop (opened as text, holding the
questions; a second export numbered; a course title that is no file name
refused); the results list with its filters, pages and details, and a
result sheet. Screenshots of each screen stay in the test artifacts."""

import base64
import glob
import json
import os
import re
import subprocess
import tempfile
import unittest
import zipfile

from loopback_service import ApiService
from quillmar_gui import Session
from test_cloud import CLOUD, arrived, decode, engine_data, mq_service
from pupil_session import point_at_services
from test_login import ENGINE_JSON

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGES = os.path.join(HERE, "..", "..", "tools", "english-course", "make_english_packages.py")

# After CLOUD: `openEntry(module)` goes to the service centre and opens an
# entry; `shot(name)` asks the test for a screenshot of the screen as it is.
PUPIL = CLOUD + """
const openEntry = async module => {
  footer('Service');
  if (!await until(() => w.document.querySelector('#module-Service .service-entry[data-module="' + module + '"]'), 60000))
    throw new Error('no service centre');
  entry(module);
};
const shot = name => ask('shot-' + name);
const q = sel => w.document.querySelector(sel);
const qa = sel => [...w.document.querySelectorAll(sel)];
const items = () => qa('#component-setCourse .course-item');
// the course chooser of a service-centre entry, once it lists courses
const openChooser = async module => {
  await login();
  await openEntry(module);
  if (!await until(() => items().length > 0, 60000)) throw new Error('no courses');
};
const clickText = (sel, text) => { const b = qa(sel).find(e => e.textContent.trim() === text); if (!b) throw new Error('no ' + text); b.click(); };
"""


def exam(k, **fields):
    """A stored result of the API stand-in's data."""
    e = {"exam_id": 100 + k, "project_id": 3, "pack_id": 1, "course_id": 11, "chapter_id": 10, "lesson_id": 1001,
         "title": "Unit course %d@@Unit 1.Lesson 1" % k, "type": 8, "score": 50 + k, "total_num": 2, "correct_num": 1,
         "error_num": 1, "unanswer_num": 0, "duration": 61000 + k * 1000, "tag": "PC home 1.0.4", "ext": '{"courseType":1}',
         "created": "2026-10-%02d 08:00:00" % (1 + k), "type_id": 1, "is_finished": False,
         "record": [{"question_id": 1000, "question_type": 1, "answer_status": 1, "user_answer": "苹果", "duration": 1500,
                     "question": json.dumps({"question_describe": "apple", "sequence": [
                         {"text": "香蕉", "isCorrect": False}, {"text": "苹果", "isCorrect": True},
                         {"text": "橙子", "isCorrect": False}, {"text": "<b>葡萄</b>", "isCorrect": False}]}, ensure_ascii=False)},
                    {"question_id": 1001, "question_type": 1, "answer_status": -1, "user_answer": "猫", "duration": 2500,
                     "question": json.dumps({"question_describe": "dog", "sequence": [
                         {"text": "猫", "isCorrect": False}, {"text": "鸟", "isCorrect": False},
                         {"text": "狗", "isCorrect": True}, {"text": "鱼", "isCorrect": False}]}, ensure_ascii=False)}]}
    e.update(fields)
    return e


def data_file(endpoint="http://127.0.0.1:1", exams=None, extra=None):
    """A copy of the API stand-in's data with these results (and other
    entries); the caller removes it."""
    name = engine_data(endpoint)
    with open(name) as f:
        data = json.load(f)
    if exams is not None:
        data["Exams"] = exams
    data.update(extra or {})
    with open(name, "w") as f:
        json.dump(data, f, ensure_ascii=False)
    return name


def install_packages(s):
    """The sample packages of the package maker: "eng_starter" downloaded
    (its courses unpacked, its version file written), "eng_journey" bound but
    never downloaded, and "eng_odd" downloaded with a course whose title is
    no file name. The starter's recognition course has two missed words in
    chapter 10, lesson 1002 (and one text of eight parts, which counts for
    nothing). Answers the package list file for the API stand-in."""
    out = os.path.join(s.workdir, "packages")
    subprocess.run(["/usr/bin/python3", PACKAGES, out, "--conf", os.path.join(s.workdir, "quillmar.conf"), "--no-sound"],
                   check=True)
    with open(os.path.join(out, "courses.json")) as f:
        courses = json.load(f)
    starter = next(p for p in courses["packages"] if p["identity"] == "eng_starter")
    recognize = next(c for c in starter["courseLists"] if c["typeId"] == 1)
    recognize["wrong"] = ["3_501_5011_10_1002_1006_0_2026-12-01 10:00:00_2026-12-01 10:00:00",
                          "3_501_5011_10_1002_1007_1_2026-12-02 10:00:00_2026-12-01 10:00:00",
                          "3_501_5011_10_1001_1001_0_2026-12-01 10:00:00"]
    odd = {"id": 509, "identity": "eng_odd", "title": "Odd package", "version": "1.0", "bindDate": "", "subjectId": 3,
           "categoryId": 1, "courseLists": [dict(recognize, id=5091, identity="eng_odd_recognize", title="Unit 1/../Unit 2")]}
    odd["courseLists"][0].pop("wrong")
    courses["packages"].append(odd)
    app = os.path.join(s.workdir, "data", "app_data")
    for package in (starter, odd):
        for course in package["courseLists"]:
            source = course["identity"] if package is starter else recognize["identity"]
            with zipfile.ZipFile(os.path.join(out, "files", "english", source + ".zip")) as z:
                z.extractall(os.path.join(app, package["identity"], course["identity"]))
        with open(os.path.join(app, package["identity"], "version.json"), "w") as f:
            json.dump({"version": package["version"]}, f)
    path = os.path.join(out, "courses-test.json")
    with open(path, "w") as f:
        json.dump(courses, f, ensure_ascii=False)
    return path


class CourseTestsTest(unittest.TestCase):
    def session(self, name, api):
        s = Session(name=name)
        self.point_at(s, api)
        return s

    @staticmethod
    def point_at(s, api):
        """The session's client against this API stand-in, with a home of
        its own whose desktop the documents go to."""
        point_at_services(s, api.address)
        s.home = os.path.join(s.workdir, "home")
        s.desktop = os.path.join(s.home, "Desktop")
        os.makedirs(s.desktop, exist_ok=True)

    def run_pupil(self, s, body, steps=None, timeout=240):
        """Runs the page; screenshots and other steps when the page asks."""
        from test_cloud import answer_steps, screenshot
        proc = s.start_client(PUPIL + body, timeout=timeout, HOME=s.home)
        handlers = dict(steps or {})

        def shot_step(name):
            return lambda: screenshot(s, name + ".png")
        for name in ("course-chooser", "range-chooser", "test-running", "test-result", "test-details", "results-list",
                     "result-details", "paper-range", "paper-exported"):
            handlers.setdefault("shot-" + name, shot_step(name))
        answer_steps(s, proc, handlers, timeout=timeout + 30)
        out, _ = proc.communicate(timeout=60)
        err = s.read_log()
        line = [l for l in out.splitlines() if l.startswith("QUILLMAR_TEST_RESULT: ")]
        self.assertTrue(line, out + err)
        return json.loads(line[0][len("QUILLMAR_TEST_RESULT: "):]), err

    def test_results_list_filters_pages_and_details(self):
        exams = [exam(k) for k in range(27)]
        exams.append(exam(40, exam_id=900, type=1, title="词汇量测试 : 初级", score=0, duration=125400, created="2026-12-01 09:00:00",
                          record=[exam(0)["record"][0]]))
        exams.append(exam(41, exam_id=901, type=7, project_id=1, title="作文知识点", score=88, created="2026-11-30 09:00:00"))
        data = data_file(exams=exams)
        try:
            with ApiService(data=data) as api, self.session("results", api) as s:
                body = """
await login();
await openEntry('TestResult');
const rows = () => qa('#module-TestResult .result-row').map(r => [...r.children].map(td => td.textContent));
const page = () => q('#module-TestResult .result-page').textContent;
const waitRows = async (check) => { if (!await until(check, 60000)) throw new Error('rows: ' + JSON.stringify(rows()) + page()); };
const out = {};
await waitRows(() => rows().length === 14);
out.first = [page(), rows().slice(0, 3)];
out.types = qa('#module-TestResult .result-type option').map(o => o.textContent);
out.grey = q('#module-TestResult .result-range').textContent;
await shot('results-list');
// paging: next, next, not past the last, back, a typed page out of range
q('#module-TestResult .result-next').click(); await waitRows(() => page() === '2 / 3');
q('#module-TestResult .result-next').click(); await waitRows(() => page() === '3 / 3');
out.last = rows().length;
q('#module-TestResult .result-next').click(); await new Promise(r => setTimeout(r, 500));
out.afterLast = page();
q('#module-TestResult .result-page-input').value = '4'; q('#module-TestResult .result-go').click();
await new Promise(r => setTimeout(r, 500));
out.typedOutside = page();
q('#module-TestResult .result-page-input').value = '1'; q('#module-TestResult .result-go').click();
await waitRows(() => page() === '1 / 3');
// subject English: its type list has no knowledge test; a type filter
clickText('#module-TestResult .result-subject', '英语');
await waitRows(() => page() === '1 / 2' && rows().length === 14);
out.englishTypes = qa('#module-TestResult .result-type option').map(o => o.textContent);
const typeSelect = q('#module-TestResult .result-type'); typeSelect.value = '1'; typeSelect.dispatchEvent(new w.Event('change'));
await waitRows(() => rows().length === 1);
out.vocabulary = rows();
clickText('#module-TestResult .result-subject', '语文');
await waitRows(() => rows().length === 1 && rows()[0][0] === '作文知识点');
out.chinese = [rows(), qa('#module-TestResult .result-type option').map(o => o.textContent).includes('词汇量测试')];
// searching with nothing typed does nothing; a text, then clearing
clickText('#module-TestResult .result-subject', '全部');
await waitRows(() => page() === '1 / 3');
q('#module-TestResult .result-search-go').click();
q('#module-TestResult .result-search').value = 'course 2';
q('#module-TestResult .result-search-go').click();
await waitRows(() => rows().length === 8);
out.search = [page(), rows().map(r => r[0]).includes('Unit course 2（Unit 1.Lesson 1）')];
q('#module-TestResult .result-search-clear').click();
await waitRows(() => page() === '1 / 3');
// a row's details, and its result sheet on the desktop
qa('#module-TestResult .result-row').find(r => r.textContent.startsWith('Unit course 26')).click();
await until(() => q('#component-testResultDetails .details-question'), 60000);
const d = '#component-testResultDetails ';
out.details = [q(d + '.details-title').textContent, q(d + '.details-name').textContent, q(d + '.details-course').textContent,
               q(d + '.details-summary').textContent, qa(d + '.details-question').map(e => e.textContent)];
await shot('result-details');
q(d + '.details-export').click();
await until(() => flash(), 10000);
out.flash = flash();
q(d + '.details-close').click();
out.back = !q('#module-TestResult .result-list').classList.contains('hide');
// an id the service does not hold
out.unknown = await new Promise(done => w.Net.GRPC({method: '/appApi.Engine/GetExamDetail', requestName: 'appApi.GetExamDetailRequest',
  responseName: 'appApi.GetExamDetailResponse', request: {exam_id: 424242}, success: () => done('answered'), error: (m, status) => done(status)}));
return out;
"""
                r, err = self.run_pupil(s, body)
                self.assertEqual(r["first"][0], "1 / 3", err)
                self.assertEqual(r["first"][1][0], ["词汇量测试 : 初级", "词汇量测试", "2分5秒", "较少", "2026-12-01 09:00:00"])
                self.assertEqual(r["first"][1][1], ["作文知识点", "知识点测试", "1分42秒", "88分", "2026-11-30 09:00:00"])
                self.assertEqual(r["first"][1][2], ["Unit course 26（Unit 1.Lesson 1）", "课程测试", "1分27秒", "76分",
                                                    "2026-10-27 08:00:00"])
                self.assertEqual(r["grey"], "（Unit 1.Lesson 1）")
                self.assertEqual(r["types"], ["全部测试类型", "学前总测试", "课时学前测试", "课时学后测试", "学后总测试", "课程测试",
                                              "知识点测试", "词汇量测试", "备忘本测试"])
                self.assertEqual([r["last"], r["afterLast"], r["typedOutside"]], [1, "3 / 3", "3 / 3"])
                self.assertNotIn("知识点测试", r["englishTypes"])
                self.assertEqual(r["vocabulary"], [["词汇量测试 : 初级", "词汇量测试", "2分5秒", "较少", "2026-12-01 09:00:00"]])
                self.assertEqual(r["chinese"], [[["作文知识点", "知识点测试", "1分42秒", "88分", "2026-11-30 09:00:00"]], False])
                self.assertEqual(r["search"], ["1 / 1", True])
                title, name, course, summary, questions = r["details"]
                self.assertEqual([title, name, course], ["课程测试", "小明", "Unit course 26（Unit 1.Lesson 1）"])
                self.assertIn("成绩 76", summary)
                self.assertIn("1分27秒", summary)
                self.assertEqual(questions, [
                    "1. appleA.香蕉   B.苹果   C.橙子   D.<b>葡萄</b>你的答案：苹果   正确答案：B",
                    "2. dogA.猫   B.鸟   C.狗   D.鱼你的答案：猫   正确答案：C"])
                sheets = glob.glob(os.path.join(s.desktop, "*.doc"))
                self.assertEqual([os.path.basename(p) for p in sheets], ["课程测试测试成绩.doc"])
                self.assertEqual(r["flash"], "已下载成绩单至 " + sheets[0])
                with open(sheets[0], encoding="utf-8") as f:
                    text = f.read()
                self.assertIn("B.苹果", text)
                self.assertIn("D.&lt;b&gt;葡萄&lt;/b&gt;", text)   # the service's text is never markup in the sheet
                self.assertIn("正确答案：C", text)
                self.assertIn("小明", text)
                self.assertTrue(r["back"])
                self.assertEqual(r["unknown"], 5)
        finally:
            os.unlink(data)


    def run_with_packages(self, name, body, endpoint="http://127.0.0.1:1"):
        """The pupil's page against the API stand-in offering the sample
        packages (installed as `install_packages` says); answers the page's
        result, the client's log and the session's desktop folder."""
        data = data_file(endpoint)
        try:
            with Session(name=name) as s:
                courses = install_packages(s)
                with ApiService(data=data, courses=courses) as api:
                    self.point_at(s, api)
                    r, err = self.run_pupil(s, body)
                desktop = {}
                for path in glob.glob(os.path.join(s.desktop, "*")):
                    with open(path, encoding="utf-8") as f:
                        desktop[os.path.basename(path)] = f.read()
                return r, err, desktop, s.desktop
        finally:
            os.unlink(data)

    def test_course_test_from_course_to_result_and_queue(self):
        with mq_service(0) as mq:
            r, err, _, _ = self.run_with_packages("course-test", """
await openChooser('Test');
const out = {};
out.courses = items().map(i => [i.querySelector('.course-title').textContent, i.querySelector('.course-pack').textContent,
                                i.classList.contains('selected')]);
await shot('course-chooser');
// the search narrows the list
const search = q('#component-setCourse .course-search');
search.value = '识记'; search.dispatchEvent(new w.Event('input'));
out.searched = items().map(i => i.querySelector('.course-pack').textContent);
items()[0].click();
q('#component-setCourse .course-next').click();
if (!await until(() => q('#component-setRange .range-lesson'), 60000)) throw new Error('no range chooser');
const lessons = () => qa('#component-setRange .range-lesson').map(l => l.textContent);
out.range = [q('#component-setRange .range-title').textContent, q('#component-setRange .range-next').textContent, lessons()];
clickText('#component-setRange .range-choice', '备忘本课时');
out.memo = lessons();
clickText('#component-setRange .range-choice', '全部课时');
// nothing ticked
q('#component-setRange .range-next').click();
await until(() => flash(), 5000);
out.noLesson = flash();
// one lesson of 5 questions, 20 asked for: the pupil is told how many
// there will be; "取消" stays in the chooser, "开始测试" starts the 5
qa('#component-setRange .range-lesson input')[1].click();
clickText('#component-setRange .range-number', '20题');
await shot('range-chooser');
const notice = async () => {
  q('#component-setRange .range-next').click();
  if (!await until(() => popup() && popup().name === 'normal', 10000)) throw new Error('no word of the questions');
  return [popup().tip, q('#tip-normal .tip-details').textContent, popup().buttons];
};
out.fewer = await notice();
press('取消');
await until(() => !popup(), 5000);
out.cancelled = [!!q('#component-setRange .range-lesson'), !q('#component-test')];
out.fewerAgain = await notice();
press('开始测试');
if (!await until(() => q('#component-test .testing-option'), 60000)) throw new Error('no test');
// the pupil answers: right, right, wrong, right, then lets the last run out
const T = w.Testing;
const answer = async (right) => {
  const s = T.state();
  const button = qa('#component-test .testing-option').find(b => (b.textContent.slice(3) === s.question.correct) === right);
  button.click();
  await until(() => T.state().question !== s.question || T.state().done, 60000);
};
out.firstQuestion = [q('#component-test .testing-title').textContent, q('#component-test .testing-progress').textContent];
await answer(true); await answer(true);
await shot('test-running');
await answer(false); await answer(true);
if (!await until(() => w.CTip.showing() === 'study', 60000)) throw new Error('no result popup');
const study = q('#tip-study');
out.popup = [study.textContent.replace(/\s+/g, ' ').trim(), qa('#tip-study .tip-buttons button').map(b => b.textContent)];
// the score's picture and the popup's background both come from the resources
const picture = q('#tip-study .study-img');
await until(() => picture.complete, 30000);
const bgUrl = (study.style.backgroundImage.match(/url\("(.*)"\)/) || [])[1] || '';
const bg = new w.Image(); bg.src = bgUrl;
await until(() => bg.complete, 30000);
out.pictures = [picture.getAttribute('src'), picture.naturalWidth > 0, bgUrl, bg.naturalWidth];
await shot('test-result');
// the record reaches the queue
out.sent = await until(() => w.Cloud.pending() === 0, 60000);
press('查看测试详情');
if (!await until(() => q('#component-testResultDetails .details-question'), 60000)) throw new Error('no details');
out.details = [q('#component-testResultDetails .details-title').textContent, qa('#component-testResultDetails .details-question').length,
               q('#component-testResultDetails .details-course').textContent];
await shot('test-details');
q('#component-testResultDetails .details-close').click();
out.back = await until(() => items().length > 0, 60000);
return out;
""", "http://" + mq.address)
            got = arrived(mq)["messages"]
        self.assertEqual(r["courses"], [["单词拼写", "小学英语 三年级上册", True], ["单词辨音", "小学英语 三年级上册", False],
                                        ["单词识记", "小学英语 三年级上册", False], ["Unit 1/../Unit 2", "Odd package", False]], err)
        self.assertEqual(r["searched"], ["小学英语 三年级上册"])
        self.assertEqual(r["range"], ["单词识记", "开始测试", ["Unit 1.Lesson 1", "Unit 1.Lesson 2", "Unit 2.Lesson 1",
                                                          "Unit 2.Lesson 2"]])
        # only the lesson holding missed words; the text of eight parts is skipped
        self.assertEqual(r["memo"], ["Unit 1.Lesson 2"])
        self.assertEqual(r["noLesson"], "请选择测试课时")
        self.assertEqual(r["fewer"], ["所选课时只有5题", "本次测试共5题", ["开始测试", "取消"]])
        self.assertEqual(r["cancelled"], [True, True])
        self.assertEqual(r["fewerAgain"], r["fewer"])
        self.assertEqual(r["firstQuestion"], ["课程测试", "1 / 5"])
        text, buttons = r["popup"]
        # right, right, wrong, right, none of 5: 100 * (4 * 3 + 1 - 5) / 15 = 53
        self.assertIn("53分", text)
        self.assertIn("本次测试成绩", text)
        self.assertIn("正确错误32", text.replace(" ", ""))
        self.assertIn("恭喜你，完成了课程测试！", text)
        self.assertIn("《单词识记》", text)
        self.assertEqual(buttons, ["再测一次", "完成", "查看测试详情"])
        # 53 is a "bad" score: its own picture and background, both decoded
        src, decoded, bg_url, bg_width = r["pictures"]
        self.assertEqual(src, "this://db/data/static/components/tip/img/bad_passed.png")
        self.assertTrue(decoded)
        self.assertEqual(bg_url, "this://db/data/static/components/tip/img/bad_passed_bg.png")
        self.assertEqual(bg_width, 420)
        self.assertTrue(r["sent"])
        self.assertEqual(len(got), 1)
        record = decode(base64.b64decode(got[0]["payload"]))
        self.assertIn("user_id: 1001", record)
        self.assertIn("exam {", record)
        for field in ("project_id: 3", "pack_id: 501", "course_id: 5011", "type: 8", "score: 53", "total_num: 5",
                      "correct_num: 3", "error_num: 2", "unanswer_num: 1", "type_id: 1", 'ext: "{\\"courseType\\":1}"'):
            self.assertIn(field, record)
        self.assertIn('title: "\\345\\215\\225\\350\\257\\215\\350\\257\\206\\350\\256\\260@@Unit 1 Lesson 2"', record)
        self.assertEqual(record.count("record {"), 5)
        self.assertEqual(record.count("answer_status: 1\n"), 3)
        self.assertEqual(r["details"], ["课程测试", 5, "单词识记（Unit 1 Lesson 2）"])
        self.assertTrue(r["back"])

    def test_paper_exported_numbered_and_refused_names(self):
        r, err, texts, desktop = self.run_with_packages("test-paper", """
await openChooser('TestPaper');
const out = {};
out.heading = q('#component-setCourse .course-heading').textContent;
// the whole course, 20 questions; twice
const paper = async (title, screenshot) => {
  items().find(i => i.querySelector('.course-title').textContent === title).click();
  q('#component-setCourse .course-next').click();
  if (!await until(() => q('#component-setRange .range-lesson'), 60000)) throw new Error('no range chooser');
  q('#component-setRange .range-all').click();
  clickText('#component-setRange .range-number', '20题');
  const button = q('#component-setRange .range-next').textContent;
  q('#component-setRange .range-next').click();
  await until(() => flash(), 10000);
  const said = flash();
  if (screenshot) await shot(screenshot);
  q('#component-setRange .range-close').click();
  await until(() => items().length > 0 && !flash(), 60000);
  return [button, said];
};
out.first = await paper('单词识记', 'paper-exported');
out.second = await paper('单词识记');
out.refused = await paper('Unit 1/../Unit 2');
// the file-name rule: one plain name of at most 200 bytes
out.names = ['单词识记', 'a/b', 'a\\\\b', '..', 'a..b', 'tab\\tname', 'nul\\u0000', 'x'.repeat(201), '中'.repeat(67), '中'.repeat(66), '']
  .map(name => w.Doc.plainFileName(name));
// a course without missed words has no lessons in the memo range
items().find(i => i.querySelector('.course-title').textContent === '单词拼写').click();
q('#component-setCourse .course-next').click();
if (!await until(() => q('#component-setRange .range-lesson'), 60000)) throw new Error('no range chooser');
clickText('#component-setRange .range-choice', '备忘本课时');
await until(() => flash() === '暂无可测试的章节', 10000);
out.noMemo = [flash(), qa('#component-setRange .range-lesson').length];
return out;
""")
        files = sorted(texts)
        self.assertEqual(r["heading"], "生成试卷", err)
        # two papers with their answers, the second numbered; nothing for
        # the course whose title is no file name
        self.assertEqual(files, ["单词识记答案.doc", "单词识记答案（1）.doc", "单词识记试卷.doc", "单词识记试卷（1）.doc"])
        desk = desktop + "/"
        self.assertEqual(r["first"], ["生成试卷", "已生成试卷至 " + desk + "单词识记试卷.doc"])
        self.assertEqual(r["second"], ["生成试卷", "已生成试卷至 " + desk + "单词识记试卷（1）.doc"])
        self.assertEqual(r["refused"], ["生成试卷", "生成试卷失败"])
        self.assertEqual(r["noMemo"], ["暂无可测试的章节", 0])
        self.assertEqual(r["names"], [True, False, False, False, False, False, False, False, False, True, False])
        # the paper holds the 20 questions with four lettered options each;
        # its answer sheet one letter per question
        paper, answers = texts["单词识记试卷.doc"], texts["单词识记答案.doc"]
        self.assertIn("单词识记 试卷", paper)
        self.assertIn("共 20 题", paper)
        questions = re.findall(r'<p class=.q.>(\d+)\. ([^<]+)</p>', paper)
        self.assertEqual([int(n) for n, _ in questions], list(range(1, 21)))
        self.assertEqual(len({w for _, w in questions}), 20)
        self.assertEqual(len(re.findall(r"[ABCD]\. ", paper)), 80)
        self.assertEqual(len(re.findall(r"\d+\. [ABCD]　", answers)), 20)
        self.assertFalse(paper.startswith("\ufeff"))
        self.assertNotEqual(texts["单词识记试卷.doc"], texts["单词识记试卷（1）.doc"])   # drawn anew

if __name__ == "__main__":
    unittest.main()
