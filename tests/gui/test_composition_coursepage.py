"""The composition course page in the real client under Xvfb, driven as a
pupil would from the Chinese course centre over the sample packages of
tools/composition-course: the chapter menu (folded until opened, locked
chapters closed), the lesson chosen in the menu opening in the lesson frame,
the close question, the way back to the centre with the pupil's place kept,
and the records of the lessons left reaching the message-queue stand-in;
review first (other lessons refused, then the lesson the pupil was at), a
last lesson that is gone, unlocking and the progress held to 100."""

import base64
import os

from loopback_service import ApiService
from pupil_session import pupil_session
from test_cloud import arrived, decode, engine_data, mq_service
from test_composition_centre import CENTRE, CompositionCentreTest

HELPERS = """
const out = {};
const COURSE = '小学作文 三年级上册';
const learnPage = () => w.document.getElementById('composition-course');
const enter = async title => {
  box(title).querySelector('.package-status').click();
  await until(() => w.Framework.currentModule === 'Learn' || (popup() && popup() !== 'loading'), 20000);
  if (w.Framework.currentModule !== 'Learn') { out.entryPopup = popup(); press(popup().buttons[0]); }
  if (!await until(() => learnPage() && learnPage().querySelector('.course-lesson').children.length > 0, 20000))
    throw new Error('no course page');
};
const menu = () => w.document.querySelector('#module-Learn .learn-menu');
const chapters = () => [...menu().querySelectorAll('.learn-chapter')].map(h => [h.textContent, h.classList.contains('locked'),
  h.querySelector('.chapter-lock').src.split('/').pop()]);
const lessons = () => [...menu().querySelectorAll('.learn-lesson')].map(l => [l.dataset.lesson, l.querySelector('.lesson-title').textContent,
  l.querySelector('.lesson-type').src.split('/').pop(), (l.querySelector('.lesson-counts') || {}).textContent || null,
  l.classList.contains('current')]);
// a lesson whose screen is not built names itself; a built one shows its page
const frame = () => { const f = learnPage().querySelector('.course-lesson > .lesson-waiting');
  const built = learnPage().querySelector('.course-lesson > [id]'); return f ? [f.dataset.type, f.textContent] : built ? [built.id] : null; };
"""

BODY = HELPERS + """
await enter(COURSE);
out.title = learnPage().querySelector('.course-title').textContent;
out.folded = menu().style.display;
learnPage().querySelector('.course-menu-toggle').click();
out.unfolded = [menu().style.display, w.Session.user.learn.composition.expendedMenu];
out.chapters = chapters();
out.lessons = lessons();
out.frame = frame();
out.progress = w.document.querySelector('#module-Learn .learn-percent').textContent;
// a lesson of another type from the menu
const pick = menu().querySelectorAll('.learn-lesson')[2];
pick.click();
await until(() => (frame() || [])[0] === 'composition-knowledge-test', 10000);
out.picked = [lessons().filter(l => l[4]).map(l => l[0]), frame()];
// the same lesson again: nothing changes
menu().querySelector('.learn-lesson.current').click();
out.again = lessons().filter(l => l[4]).map(l => l[0]);
learnPage().querySelector('.course-close').click();
await until(() => popup() && popup().name === 'normal', 10000);
out.ask = [popup().title, popup().tip, popup().buttons];
press('退出');
await toCentre();
out.back = w.Framework.currentModule;
const course = w.Framework.params.Learn.courseData.courseBasic.id;
const place = w.Session.userCache.learn.composition.learnProgress[course];
out.place = [place.lastLearnedChapterId, place.lastLearnedLessonId];
// entering again opens the lesson left, with the menu as the pupil left it
await enter(COURSE);
out.reentered = [lessons().filter(l => l[4]).map(l => l[0]), menu().style.display];
await until(() => w.Cloud.pending() === 0, 20000);
return out;
"""


# What the lesson screens will do, done from here: the last lesson of the
# first chapter moving on while the next chapter is locked, then the
# chapter's lessons finished (the extracurricular one left) and the progress
# worked out, which unlocks them at the service and opens the next chapter.
UNLOCK = HELPERS + """
await enter(COURSE);
const course = w.Composition.Course, data = course.courseData();
out.start = lessons().filter(l => l[4]).map(l => l[0]);
const first = data.chapters[0].lessons;
menu().querySelector('.learn-lesson[data-lesson="10_104"]').click();
menu().querySelector('.learn-lesson[data-lesson="10_106"]').click();
out.lastLearn = course.lastLearn();
out.moved = course.nextLesson();
out.afterLocked = [course.currentLesson().lesson_id, lessons().filter(l => l[4]).map(l => l[0])];
for (const l of first) {
  if (l.type === 1) l.questions[0].lastPlayPosition = Number(l.questions[0].duration);
  if (l.type === 2 || l.type === 4) l.lastLearnIndex = l.questions.length - 1;
  if (l.type === 3) l.lastExam = {score: 90};
}
course.calculateLearnProgress();
await until(() => !data.chapters[1].lock, 20000);
out.unlocked = Object.keys(data.courseBasic.detail.lesson_unlock).sort();
out.chapters = chapters();
out.progress = [w.document.querySelector('#module-Learn .learn-percent').textContent, data.courseBasic.detail.s];
// the service keeps the unlocks
out.service = await new Promise(done => w.Net.GRPC({method: '/appApi.Engine/CourseDetail', requestName: 'appApi.CourseDetailRequest',
  responseName: 'appApi.CourseDetailResponse', request: course.ref(), success: r => done(r.detail), error: e => done(['error', String(e)])}));
// positions past a lesson's items count the lesson whole, no more: the
// first chapter stays a third of the course, and every lesson of every
// chapter past its end is 100 at most
const overshoot = chapter => { for (const l of chapter.lessons) {
  if (l.type === 1) l.questions[0].lastPlayPosition = 3 * Number(l.questions[0].duration);
  if (l.type === 2 || l.type === 4) l.lastLearnIndex = 3 * l.questions.length;
  if (l.type === 3) l.lastExam = {score: 100};
} };
overshoot(data.chapters[0]);
course.calculateLearnProgress();
out.overshoot = [w.document.querySelector('#module-Learn .learn-percent').textContent, data.courseBasic.detail.s];
data.chapters.forEach(overshoot);
course.calculateLearnProgress();
await until(() => course.unlocksPending() === 0 && data.chapters.every(c => !c.lock), 20000);
out.whole = [w.document.querySelector('#module-Learn .learn-percent').textContent, data.courseBasic.detail.s,
             chapters().map(c => c[1]), w.Learn.learnProgress.currentProgress];
// clearing the learning record: asked first; the page starts again on the
// course built afresh from the database and the service's new detail
learnPage().querySelector('.course-more').click();
learnPage().querySelector('.course-clear').click();
await until(() => popup() && popup().name === 'normal', 10000);
out.clearAsk = [popup().title, popup().tip, popup().buttons];
press('重新学习');
await until(() => course.courseData() && course.courseData() !== data && w.CTip.showing() === null, 20000);
out.cleared = [chapters().map(c => c[1]), w.document.querySelector('#module-Learn .learn-percent').textContent,
               lessons().filter(l => l[4]).map(l => l[0]), course.courseData().chapters[0].lessons[1].lastLearnIndex];
const cleared = course.courseData().courseBasic.detail;
out.serviceCleared = [cleared.lesson_unlock, cleared.chapter_lp || {}, cleared.rl];
// the more menu opened for the picture, inside the page and the window
learnPage().querySelector('.course-more').click();
const inside = (el, outer) => { const a = el.getBoundingClientRect(), b = outer.getBoundingClientRect();
  return a.width > 0 && a.left >= b.left && a.right <= b.right && a.top >= b.top && a.bottom <= b.bottom; };
const more = learnPage().querySelector('.course-more-menu');
out.moreMenu = [more.textContent, inside(more, learnPage()), inside(learnPage().querySelector('.course-clear'), more)];
return out;
"""

# Review due on entry: the review chapter alone, no clearing; when the
# review lesson moves on, the pupil continues where the course was.
REVIEW = HELPERS + """
box(COURSE).querySelector('.package-status').click();
await until(() => popup() && popup().name === 'study', 20000);
press('开始复习');
if (!await until(() => learnPage() && learnPage().querySelector('.course-lesson').children.length > 0, 20000)) throw new Error('no page');
const course = w.Composition.Course;
out.review = [chapters().map(c => c[0]), lessons().map(l => [l[0], l[3], l[4]]), frame()];
learnPage().querySelector('.course-more').click();
out.clearShown = [learnPage().querySelector('.course-clear').offsetParent !== null,
                 learnPage().querySelector('.course-more-menu').offsetParent !== null];
// another lesson chosen while reviewing is refused
const other = course.courseData().chapters.find(c => c.chapter_id === 10).lessons[1];
course.checkChapter(false, 10, other);
out.refusedChoice = [course.currentLesson().lesson_id, course.isReview(), frame()[0]];
out.moved = course.nextLesson();
out.after = [chapters().map(c => c[0]), lessons().filter(l => l[4]).map(l => l[0]), course.isReview(),
             course.courseData().chapters.length];
// an unlock the service refuses (a package it does not know) is not kept
const d = course.courseData(), video = d.chapters[0].lessons[0];
d.coursePack.id = 999999;
video.questions[0].lastPlayPosition = Number(video.questions[0].duration);
course.calculateLearnProgress();
out.sent = course.unlocksPending();
await until(() => course.unlocksPending() === 0, 20000);
out.refused = Object.keys(d.courseBasic.detail.lesson_unlock || {});
return out;
"""


class CompositionCoursePageTest(CompositionCentreTest):
    def test_review_first_then_the_course(self):
        old = "2026-01-01 08:00:00"

        def change(packages):
            course = packages[0]["courseLists"][0]
            course["wrong"] = ["a_b_c_10_102_1_1_%s_%s" % (old, old)]
            # the pupil was at the knowledge test before the review came due
            course["detail"] = {"lp": "10_103_1"}

        packages = self.packages(change)
        with ApiService(courses=self.courses.name) as service, pupil_session("comp-course-review", service.address) as s:
            for p in packages:
                self.install(s, p)
            r, proc, out, err = s.run_client(CENTRE + REVIEW, screenshot="composition-course-review.png", timeout=150)
            self.assertEqual(proc.returncode, 0, err[-4000:])
        self.assertEqual(r["review"], [["智能复习中"], [["-1_-1", "条目1 - 正确0 | 错误0", True]], ["composition-knowledge"]])
        # neither the entry nor an empty menu box
        self.assertEqual(r["clearShown"], [False, False])
        self.assertTrue(r["moved"])
        self.assertEqual(r["refusedChoice"], [-1, True, "composition-knowledge"])
        self.assertIn("reviewing.", err)
        # after the review, the lesson the pupil was at
        self.assertEqual(r["after"], [["第一课时 写人", "第二课时 记事", "第三课时 写景"], ["10_103"], False, 3])
        self.assertEqual([r["sent"], r["refused"]], [1, []])
        self.assertIn("ChangeLocker failed for 10 101", err)

    def test_locked_chapter_unlocking_and_progress(self):
        def change(packages):
            # the last lesson learned is no longer in the course
            packages[0]["courseLists"][0]["detail"] = {"lp": "10_999_3"}

        packages = self.packages(change)
        with ApiService(courses=self.courses.name) as service, pupil_session("comp-course-unlock", service.address) as s:
            for p in packages:
                self.install(s, p)
            r, proc, out, err = s.run_client(CENTRE + UNLOCK, screenshot="composition-course-unlocked.png", timeout=150)
            self.assertEqual(proc.returncode, 0, err[-4000:])
        self.assertEqual(r["start"], ["10_101"], err[-3000:])
        self.assertIn("not found last learned lesson 10, 999", err)
        self.assertEqual(r["lastLearn"], {"chapter": 10, "lesson": 104})
        # the next chapter is locked: the lesson just left opens again
        self.assertTrue(r["moved"])
        self.assertEqual(r["afterLocked"], [106, ["10_106"]])
        # every counted lesson finished, the extracurricular one not: the
        # second chapter opens, the third stays locked; one chapter of three
        # is 33.3 percent, rounded down to one decimal
        self.assertEqual(r["unlocked"], ["10_101", "10_102", "10_103", "10_104", "10_106"])
        self.assertEqual(r["chapters"], [["第一课时 写人", False, "unlock.svg"], ["第二课时 记事", False, "unlock.svg"],
                                         ["第三课时 写景", True, "lock.svg"]])
        self.assertEqual(r["progress"], ["33.3%", 33.3])
        self.assertEqual(r["service"]["lesson_unlock"], {k: True for k in r["unlocked"]})
        self.assertEqual(r["overshoot"], ["33.3%", 33.3])
        self.assertEqual(r["whole"], ["100%", 100, [False, False, False], 100])
        self.assertIn("unlock 10 101", err)
        self.assertEqual(r["clearAsk"], ["操作提示", "重新学习将清空课程的学习记录", ["重新学习", "取消"]])
        # the page starts over on what the service answers: the learning is
        # gone but the unlocks stay (as the question promised; by now every
        # lesson was unlocked), so only the finished videos still count (one
        # lesson of five in the first chapter, one of three in the last:
        # 17.7%); the first lesson, nothing learned
        self.assertEqual(r["cleared"], [[False, False, True], "17.7%", ["10_101"], -1])
        kept = r["serviceCleared"][0]
        self.assertTrue(set(r["unlocked"]) <= set(kept) and all(kept.values()), kept)
        self.assertEqual(r["serviceCleared"][1:], [{}, 1])
        self.assertEqual(r["moreMenu"], ["清除学习记录", True, True])

    def test_menu_lessons_close_and_records(self):
        packages = self.packages()
        with mq_service(0) as mq:
            data = engine_data("http://" + mq.address)
            self.addCleanup(os.unlink, data)
            with ApiService(courses=self.courses.name, data=data) as service, \
                    pupil_session("comp-course-page", service.address) as s:
                for p in packages:
                    self.install(s, p)
                result, proc, out, err = s.run_client(CENTRE + BODY, screenshot="composition-course-page.png", timeout=150)
                self.assertEqual(proc.returncode, 0, err[-4000:])
            got = arrived(mq)["messages"]
        r = result
        self.assertEqual(r["title"], "写人记事", err[-3000:])
        # the account starts with the menu unfolded; folding is remembered
        # and kept on the next entry
        self.assertEqual([r["folded"], r["unfolded"]], ["", ["none", False]])
        self.assertEqual(r["reentered"], [["10_103"], "none"])
        # only the first chapter is open; locked chapters show no lessons
        self.assertEqual(r["chapters"], [["第一课时 写人", False, "unlock.svg"], ["第二课时 记事", True, "lock.svg"],
                                         ["第三课时 写景", True, "lock.svg"]])
        self.assertEqual(r["lessons"], [
            ["10_101", "视频：怎样写人", "video.svg", None, True],
            ["10_102", "知识点：外貌描写", "knowledge.svg", "条目3 - 正确0 | 错误0", False],
            ["10_103", "知识点测试：写人", "knowledgeTest.svg", None, False],
            ["10_104", "课堂练习：我的老师", "classroomPractice.svg", None, False],
            ["10_105", "课外练习：我的好朋友", "extracurricularPractice.svg", None, False],
            ["10_106", "知识点：语言描写", "knowledge.svg", "条目2 - 正确0 | 错误0", False]])
        # no place yet: the first lesson, the video, on its own page
        self.assertEqual(r["frame"], ["composition-video"])
        self.assertEqual(r["progress"], "0%")
        self.assertEqual(r["picked"], [["10_103"], ["composition-knowledge-test"]])
        self.assertEqual(r["again"], ["10_103"])
        self.assertEqual(r["ask"], ["提示", "你确认要退出本课程的学习吗？", ["退出", "取消"]])
        self.assertEqual([r["back"], r["place"]], ["Composition", [10, 103]])
        # one envelope per lesson left (the video, then the test), each with
        # the course's duration and schedule records
        records = [decode(base64.b64decode(m["payload"])) for m in got]
        self.assertEqual(len(records), 2, records)
        for record in records:
            self.assertEqual(record.count("duration {"), 1, record)
            self.assertEqual(record.count("schedule {"), 1, record)
            for field in ("project_id: 1", "pack_id: 5", "course_id: 51", "category_id: 2", 'tag: "'):
                self.assertIn(field, record)
