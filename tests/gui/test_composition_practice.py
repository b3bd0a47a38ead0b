"""Composition practice in the real client under Xvfb. The five-hint
answer box (modules/common/hints.js) in a page: how answers split into
hints, markup kept whole, and the pause between hints on the real clock.
The classroom and extracurricular practice pages driven as a pupil would
from the course page over the sample packages of tools/composition-course,
against the local API and content services: hints, notes kept and removed
at the service, the task pictures' viewer, and the records of each visit
reaching the message-queue stand-in."""

import base64
import os
import re
import subprocess
import sys
import unittest

from loopback_service import ApiService
from pupil_session import pupil_session
from quillmar_gui import Session
from test_cloud import arrived, decode, engine_data, mq_service
from test_composition_centre import CENTRE, HERE, CompositionCentreTest
from test_composition_coursepage import HELPERS
from test_pages import BOOTED

sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "composition-course"))
from sample_texts import READING_TEXTS  # noqa: E402

HINTS = BOOTED + """
const holder = w.document.createElement('div');
w.document.body.append(holder);
let allShown = 0;
const box = w.Hints.create(holder, {onAllShown: () => { allShown++; }});
const q = s => holder.querySelector(s);
const spans = () => [...holder.querySelectorAll('.hint-answer > .hint')];
const state = () => ({count: q('.hint-count').textContent, locked: q('.hint-next').classList.contains('answerTiped'),
  shown: spans().map(s => !s.hidden), all: q('.hint-all').textContent, allShown});
const flashEl = w.document.querySelector('#tip-flash');
const flashAfter = act => { flashEl.classList.add('hide'); act();
  return flashEl.classList.contains('hide') ? null : flashEl.querySelector('.flash-title').textContent; };
"""

SPLIT = HINTS + """
const cases = %s;
const out = {};
for (const [name, answer] of cases) {
  box.setAnswer(answer);
  out[name] = {html: spans().map(s => s.innerHTML), hidden: spans().every(s => s.hidden), count: q('.hint-count').textContent};
}
out.bar = q('.hint-next').textContent;
return out;
"""

CASES = [
    ("twelve", "一二三四五六七八九十百千"),
    ("lineBreak", "甲乙<br />丙丁戊己庚辛壬"),
    ("dashFirst", "a-b<br />cdefghij"),
    ("tags", "<b>春风</b>&amp;<i>细雨</i>润物"),
    ("attribute", '<p class="a-b">春风化雨，润物无声。</p>'),
    ("entities", "&lt;p&gt;你好&nbsp;世界"),
    ("hostile", '<img src="x" onerror="window.hacked=1">秋高气爽啊'),
    ("wide", "\U00020000\U00020001\U00020002\U00020003\U00020004\U00020005"),
    ("four", "一二三四"),
    ("one", "<em>好</em>"),
    ("empty", ""),
]

LOCK = HINTS + """
box.setAnswer('一二三四五六七八九十百千');
const out = {start: state()};
q('.hint-next').click();
const first = Date.now();
out.first = state();
// asked again at once, by button and by key: refused with the flash
out.refused = [flashAfter(() => q('.hint-next').click()), flashAfter(() => box.handleKey(90)), state().count];
out.otherKey = box.handleKey(65);
if (!await until(() => !box.locked(), 20000)) throw new Error('the hint button stayed locked');
out.waited = Date.now() - first;
q('.hint-next').click();
const second = Date.now();
out.second = state();
// all at once while the second hint's pause runs; the pause ending later
// does not unlock the button
q('.hint-all').click();
out.all = state();
await new Promise(r => setTimeout(r, Math.max(0, second + 5000 + 700 - Date.now())));
out.afterPause = [state().locked, flashAfter(() => q('.hint-next').click()), state().count];
q('.hint-all').click();
out.hidden = state();
// a new answer starts unlocked at 0
q('.hint-next').click();
box.setAnswer('春眠不觉晓');
out.fresh = state();
return out;
"""


class HintsTest(unittest.TestCase):
    maxDiff = None

    def test_splitting_keeps_markup_whole(self):
        import json
        with Session(name="hints-split") as s:
            r, proc, out, err = s.run_client(SPLIT % json.dumps(CASES), timeout=60)
        self.assertEqual(r.pop("bar"), "提示0 /5快捷键 1 Z 0 ,")
        for name, got in r.items():
            self.assertTrue(got["hidden"], name)
            self.assertEqual(got["count"], "0", name)
        html = {name: got["html"] for name, got in r.items()}
        want = {
            # 12 characters: 2, 2, 2, 2 and the rest
            "twelve": ["一二", "三四", "五六", "七八", "九十百千"],
            # the first "<br />" counts as one character and comes back as a line break
            "lineBreak": ["甲乙", "<br>丙", "丁戊", "己庚", "辛壬"],
            # ... unless a "-" comes first: that one becomes the line break
            "dashFirst": ["a<br>", "b-", "cd", "ef", "ghij"],
            # elements cut between hints close and open again; an entity is one character
            "tags": ["<b>春</b>", "<b>风</b>", "&amp;", "<i>细</i>", "<i>雨</i>润物"],
            # a "-" inside a tag is no text: nothing there turns into a line break
            "attribute": ['<p class="a-b">春风</p>', '<p class="a-b">化雨</p>', '<p class="a-b">，润</p>',
                          '<p class="a-b">物无</p>', '<p class="a-b">声。</p>'],
            "entities": ["&lt;", "p", "&gt;", "你", "好&nbsp;世界"],
            # sanitised: the handler is gone
            "hostile": ['<img src="x">秋', "高", "气", "爽", "啊"],
            # characters outside the basic plane are never halved
            "wide": ["\U00020000", "\U00020001", "\U00020002", "\U00020003", "\U00020004\U00020005"],
            # under five characters: the fifth hint holds everything
            "four": ["", "", "", "", "一二三四"],
            "one": ["", "", "", "", "<em>好</em>"],
            "empty": ["", "", "", "", ""],
        }
        self.assertEqual(html, want)

    def test_lock_between_hints(self):
        with Session(name="hints-lock") as s:
            r, proc, out, err = s.run_client(LOCK, timeout=90)
        hidden = [False] * 5
        self.assertEqual(r["start"], {"count": "0", "locked": False, "shown": hidden, "all": "全部答案", "allShown": 0})
        self.assertEqual(r["first"], {"count": "1", "locked": True, "shown": [True] + [False] * 4, "all": "全部答案", "allShown": 0})
        self.assertEqual(r["refused"], ["请再思考一下，才能提示", "请再思考一下，才能提示", "1"])
        self.assertFalse(r["otherKey"])
        self.assertGreaterEqual(r["waited"], 4950)
        self.assertEqual(r["second"]["count"], "2")
        self.assertEqual(r["second"]["shown"], [True, True, False, False, False])
        self.assertEqual(r["all"], {"count": "5", "locked": True, "shown": [True] * 5, "all": "隐藏答案", "allShown": 1})
        # all shown: the hint button stays locked and asks for nothing more
        self.assertEqual(r["afterPause"], [True, None, "5"])
        self.assertEqual(r["hidden"], {"count": "0", "locked": False, "shown": hidden, "all": "全部答案", "allShown": 1})
        self.assertEqual(r["fresh"], {"count": "0", "locked": False, "shown": hidden, "all": "全部答案", "allShown": 1})


COURSE_MAKER = os.path.join(HERE, "..", "..", "tools", "composition-course", "make_composition_course.py")

# After the course page's helpers: `open(lesson)` picks a lesson in the menu
# and waits for its page; `keyUp(code)` releases a key; `notes()` asks the
# service for the chapter's kept exercises.
PRACTICE = HELPERS + """
const keyUp = code => { const e = new w.KeyboardEvent('keyup', {bubbles: true, cancelable: true});
                        Object.defineProperty(e, 'keyCode', {get: () => code}); w.document.dispatchEvent(e); };
const open = async (key, id) => {
  menu().querySelector('.learn-lesson[data-lesson="' + key + '"]').click();
  if (!await until(() => w.document.getElementById(id) && w.Session.COMPOSITION_ACTIVE_LESSON, 20000)) throw new Error('no page ' + id);
  return w.document.getElementById(id);
};
const notes = () => new Promise(done => w.Net.GRPC({method: '/appApi.Engine/CompCollectionLists',
  requestName: 'appApi.CompCollectionListsRequest', responseName: 'appApi.CompCollectionListsResponse',
  request: {userId: w.Session.user.basic.id, productId: 51, type: 2, columnId: 10},
  success: r => done((r.lists || []).map(n => Number(n.targetId)).sort()), error: e => done(['error', String(e)])}));
const flashLine = () => { const el = w.document.querySelector('#tip-flash');
  return [el.querySelector('.flash-title').textContent, el.querySelector('.flash-content').textContent,
          (el.querySelector('.flash-img').getAttribute('src') || '').split('/').pop()]; };
"""

CLASSROOM = PRACTICE + """
await enter(COURSE);
// a task seen and left at once: its record goes out all the same
await open('10_105', 'extracurricular-practice');
await open('10_104', 'classroom-practice');
// the page shown now, looked up at each use: the lesson opens twice, and
// under load a closure over a reassigned variable was seen to keep reading
// the first visit's detached page
const lessonPage = () => w.document.getElementById('classroom-practice');
const q = sel => lessonPage().querySelector(sel);
const tabs = () => [...lessonPage().querySelectorAll('.practice-tab')].map(t => [t.textContent, t.classList.contains('current')]);
const hints = () => ({count: q('.hint-count').textContent, locked: q('.hint-next').classList.contains('answerTiped'),
  pieces: [...lessonPage().querySelectorAll('.hint-answer > .hint')].map(h => [h.innerHTML, !h.hidden]), all: q('.hint-all').textContent});
Object.assign(out, {tabs: tabs(), title: q('.practice-title').textContent, content: q('.practice-content').innerHTML,
             question: q('.practice-question').textContent, collect: q('.practice-collect').textContent, start: hints()});
// the answer area takes the focus
out.focused = await until(() => w.document.activeElement === q('.practice-answer'), 10000);
// the third exercise: hints one by one
lessonPage().querySelectorAll('.practice-tab')[2].click();
out.third = [tabs().filter(t => t[1]).map(t => t[0]), q('.practice-title').textContent, hints()];
q('.hint-next').click();
out.first = hints();
const first = Date.now();
// asked again at once, by button and by key: refused with the flash
const flashAfter = act => { const el = w.document.querySelector('#tip-flash'); el.classList.add('hide'); act();
  return el.classList.contains('hide') ? null : el.querySelector('.flash-title').textContent; };
out.refused = [[flashAfter(() => q('.hint-next').click()), flashAfter(() => keyUp(90))], hints().count];
if (!await until(() => !hints().locked, 20000)) throw new Error('the hint stayed locked');
out.waited = Date.now() - first;
keyUp(49);
out.second = hints();
q('.hint-all').click();
out.all = hints();
q('.hint-all').click();
out.hidden = hints();
// keeping the exercise as a note, then removing it, each checked at the service
q('.practice-collect').click();
await until(() => flash() === '加入笔记成功！', 20000);
out.kept = [flashLine(), q('.practice-collect').textContent, await notes()];
q('.practice-collect').click();
await until(() => flash() === '笔记已移除', 20000);
out.removed = [flashLine()[0], q('.practice-collect').textContent, await notes()];
// the second exercise: its markup answer seen in full (this visit's record
// is now this one, and the lesson is at its second exercise) and kept
lessonPage().querySelectorAll('.practice-tab')[1].click();
out.secondTab = [tabs(), q('.practice-title').textContent, hints()];
q('.hint-all').click();
out.secondAll = hints().pieces.map(p => p[0]);
q('.practice-collect').click();
await until(() => flash() === '加入笔记成功！', 20000);
out.secondKept = await notes();
// leaving for the task lessonPage sends the visit's records
await open('10_105', 'extracurricular-practice');
// back again: the last exercise reached opens, marked as kept from the service
await open('10_104', 'classroom-practice');
await until(() => q('.practice-collect').textContent === '移除笔记', 20000);
out.back = [tabs().filter(t => t[1]).map(t => t[0]), q('.practice-collect').textContent, hints().count];
await until(() => w.Cloud.pending() === 0, 20000);
// the whole answer for the screenshot, once the flash has gone
q('.hint-all').click();
await until(() => flash() === null, 10000);
return out;
"""

VIEWER = PRACTICE + """
await enter(COURSE);
const lessonPage = await open('10_105', 'extracurricular-practice');
const q = sel => lessonPage.querySelector(sel);
Object.assign(out, {tabs: [...lessonPage.querySelectorAll('.practice-tab')].map(t => t.textContent),
             text: q('.practice-body').innerText.replace(/\s+/g, ' ').trim(), introduce: q('.task-introduce').innerHTML});
const thumbs = () => [...lessonPage.querySelectorAll('.task-thumb')];
out.thumbs = await until(() => thumbs().length === 2 && thumbs().every(t => t.complete && t.naturalWidth === 640), 20000);
const viewer = () => ({shown: !q('.task-viewer').classList.contains('hide'), count: q('.viewer-count').textContent,
  left: !q('.viewer-left').classList.contains('hide'), right: !q('.viewer-right').classList.contains('hide'),
  picture: q('.viewer-picture').dataset.src.split('/').pop()});
thumbs()[0].click();
out.first = viewer();
q('.viewer-right').click();
out.second = viewer();
out.loaded = await until(() => q('.viewer-picture').complete && q('.viewer-picture').naturalWidth === 640, 20000);
q('.viewer-picture').click();
out.closed = viewer().shown;
thumbs()[1].click();
q('.viewer-left').click();
out.back = viewer();
return out;
"""


class CompositionPracticeTest(CompositionCentreTest):
    def picture_course(self, s, packages):
        """The installed sample course with its task pictures on the content service."""
        for p in packages:
            self.install(s, p)
        db = self.app_data(s, packages[0]["identity"], packages[0]["courseLists"][0]["identity"], "composition_course_data.db")
        subprocess.run(["/usr/bin/python3", COURSE_MAKER, db, "--conf", os.path.join(os.environ["QM_BIN_DIR"], "quillmar.conf"),
                        "--course-id", str(packages[0]["courseLists"][0]["id"]),
                        "--picture-url", self.base + "files/composition/task/"], check=True)

    def test_classroom_hints_notes_and_records(self):
        packages = self.packages()
        with mq_service(0) as mq:
            data = engine_data("http://" + mq.address)
            self.addCleanup(os.unlink, data)
            with ApiService(courses=self.courses.name, data=data) as service, \
                    pupil_session("comp-classroom", service.address) as s:
                self.picture_course(s, packages)
                r, proc, out, err = s.run_client(CENTRE + CLASSROOM, screenshot="composition-classroom-practice.png", timeout=180)
                self.assertEqual(proc.returncode, 0, err[-4000:])
            records = [decode(base64.b64decode(m["payload"])) for m in arrived(mq)["messages"]]
        self.assertEqual(r["tabs"], [["练习1:我的老师", True], ["练习2:我的同学", False], ["练习3:我的家人", False]], err[-3000:])
        self.assertEqual([r["title"], r["content"], r["question"], r["collect"]],
                         ["我的老师", READING_TEXTS["我的老师"], "这篇文章写了什么？", "加入笔记"])
        self.assertTrue(r["focused"])
        hidden = lambda texts: [[t, False] for t in texts]
        # 13 characters: the fifth hint takes the rest
        self.assertEqual(r["start"], {"count": "0", "locked": False, "pieces": hidden(["写了", "我的", "老师", "的特", "点和感受。"]),
                                      "all": "全部答案"})
        twelve = ["家人", "的笑", "容像", "阳光", "一样温暖"]
        self.assertEqual(r["third"], [["练习3:我的家人"], "我的家人", {"count": "0", "locked": False, "pieces": hidden(twelve),
                                                                  "all": "全部答案"}])
        self.assertEqual(r["first"]["pieces"][0], ["家人", True])
        self.assertTrue(r["first"]["locked"])
        self.assertEqual(r["refused"], [["请再思考一下，才能提示", "请再思考一下，才能提示"], "1"])
        self.assertGreaterEqual(r["waited"], 4950)
        # the key asks for the next hint once the pause is over
        self.assertEqual([r["second"]["count"], [p[1] for p in r["second"]["pieces"]]], ["2", [True, True, False, False, False]])
        self.assertEqual(r["all"], {"count": "5", "locked": True, "pieces": [[t, True] for t in twelve], "all": "隐藏答案"})
        self.assertEqual(r["hidden"], {"count": "0", "locked": False, "pieces": hidden(twelve), "all": "全部答案"})
        self.assertEqual(r["kept"], [["加入笔记成功！", "请在“我的笔记”查看你标记的作文素材", "ok.png"], "移除笔记", [4]])
        self.assertEqual(r["removed"], ["笔记已移除", "加入笔记", []])
        self.assertEqual(r["secondTab"][0], [["练习1:我的老师", False], ["练习2:我的同学", True], ["练习3:我的家人", False]])
        self.assertEqual(r["secondTab"][2]["count"], "0")
        # "<b>开头</b>写外貌<br />结尾写<i>感受</i>。": 13 characters with the line break
        self.assertEqual(r["secondAll"], ["<b>开头</b>", "写外", "貌<br>", "结尾", "写<i>感受</i>。"])
        self.assertEqual(r["secondKept"], [3])
        self.assertEqual(r["back"], [["练习2:我的同学"], "移除笔记", "0"])
        # the video left first, then the task seen at once, then the classroom
        # visit, then the task again: each with the course's duration record
        self.assertEqual(len(records), 4, records)
        video, task, classroom, task_again = records
        self.assertNotIn("entity {", video)
        for record in (task, task_again):
            self.assertEqual(record.count("entity {"), 1, record)
            for field in ("entity_id: 1\n", "lesson_id: 105", "chapter_id: 10", "is_error: true", "is_comp_exercise: true",
                          "course_id: 51", "pack_id: 5"):
                self.assertIn(field, record)
        # one entity: the last exercise seen in full replaced the first
        self.assertEqual(classroom.count("entity {"), 1, classroom)
        entity = classroom[classroom.index("entity {"):classroom.index("}", classroom.index("entity {"))]
        for field in ("entity_id: 3\n", "lesson_id: 104", "chapter_id: 10", "is_error: true", "is_comp_exercise: true",
                      'last_review_date: "', 'created: "'):
            self.assertIn(field, entity)
        # the lesson's schedule (two of three exercises reached) beside the course's
        self.assertEqual(classroom.count("schedule {"), 2, classroom)
        exercise = re.search(r"exercise_schedule: ([0-9.]+)", classroom)
        self.assertAlmostEqual(float(exercise.group(1)), 200 / 3, places=3)
        self.assertIn("lesson_id: 104", classroom[classroom.index("schedule {"):])
        self.assertEqual(classroom.count("duration {"), 1)

    def test_extracurricular_pictures(self):
        packages = self.packages()
        with ApiService(courses=self.courses.name) as service, pupil_session("comp-extracurricular", service.address) as s:
            self.picture_course(s, packages)
            r, proc, out, err = s.run_client(CENTRE + VIEWER, screenshot="composition-extracurricular-practice.png", timeout=150)
            self.assertEqual(proc.returncode, 0, err[-4000:])
        self.assertEqual(r["tabs"], ["练习1:我的好朋友"], err[-3000:])
        self.assertEqual(r["text"], "课外练习 作文题目：我的好朋友 作文要求： 写一写你的好朋友，抓住外貌和语言。 作文来源：Quillmar")
        self.assertEqual(r["introduce"], "<p>写一写你的好朋友，抓住<b>外貌</b>和<b>语言</b>。</p>")
        # the pictures come from the content service
        self.assertTrue(r["thumbs"])
        self.assertTrue(r["loaded"])
        # the arrows hide at the first and the last picture
        self.assertEqual(r["first"], {"shown": True, "count": "1 / 2", "left": False, "right": True, "picture": "1.png"})
        self.assertEqual(r["second"], {"shown": True, "count": "2 / 2", "left": True, "right": False, "picture": "2.png"})
        self.assertFalse(r["closed"])
        self.assertEqual(r["back"], {"shown": True, "count": "1 / 2", "left": False, "right": True, "picture": "1.png"})


if __name__ == "__main__":
    unittest.main()
