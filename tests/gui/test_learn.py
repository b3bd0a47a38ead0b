"""The learning container ("Learn") in the real client under Xvfb, entered
from the English course centre as a pupil would: the course's menu and
progress, the open and learning times with the 18-second activity rule, the
duration record's time frames, and closing back to the centre."""

import unittest

from test_english_centre import CentreFixture


class LearnTest(CentreFixture, unittest.TestCase):
    def test_times_activity_progress_and_close(self):
        seeds = {5011: {"detail": {"st_before": 60, "valid": {"1": 3600000, "2": 60000}, "review": {"3": 60000},
                                   "lesson_unlock": {"10_1002": True}, "chapter_lp": {"10_1001": 1003},
                                   # its pre-learning lesson test taken: the course page goes straight to learning
                                   "before": {"10_1001": 50}}}}

        def change(packages):
            for c in packages[0]["courseLists"]:
                c.update(seeds.get(c["id"], {}))

        packages = self.packages(change)
        body = """
const out = {};
box('小学英语 三年级上册').querySelectorAll('.course')[0].click();
if (!await until(() => w.Framework.currentModule === 'Learn' && w.document.getElementById('module-Learn') && w.Learn
                       && w.Learn.part('.learn-lesson'), 20000))
  throw new Error('not in the course: ' + JSON.stringify(popup()));
const L = w.Learn, root = () => w.document.getElementById('module-Learn');
const head = () => ['.learn-title', '.learn-active', '.learn-open', '.learn-valid', '.learn-percent'].map(s => root().querySelector(s).textContent);
out.menu = [...root().querySelectorAll('.learn-lesson')].map(e => [e.dataset.lesson, e.classList.contains('locked')]);
out.start = head();
// the real timer runs while the pupil presses keys
for (let i = 0; i < 3; i++) { w.document.dispatchEvent(new w.KeyboardEvent('keyup', {key: 'a'})); await new Promise(r => setTimeout(r, 1000)); }
await until(() => L.learnProgress.currentOpenTime >= 2, 10000);
out.running = [L.learnProgress.currentOpenTime >= 2, L.learnProgress.currentLearnTime >= 1];
// then ticks at chosen moments: idle for more than 18 s stops the learning time
L.stopTimer();
const p = L.learnProgress;
const T = Date.now() + 100000;
L.noteActivity(T);
L.tick(T - 1000);
L.takeDurations();
const steps = [];
for (const [at, active] of [[T + 1000, null], [T + 18000, null], [T + 19000, null], [T + 39000, null], [T + 40000, T + 39500],
                             [T + 40200, null]]) {
  if (active !== null) L.noteActivity(active);
  const before = [p.currentOpenTime, p.currentLearnTime, p.totalValidTime];
  L.tick(at);
  steps.push([p.currentOpenTime - before[0], p.currentLearnTime - before[1], p.totalValidTime - before[2]]);
}
out.steps = steps;
out.durations = [L.takeDurations(), L.takeDurations()];
// mouse moves count only past 5 pixels both ways
out.moves = [[100, 100], [103, 120], [120, 103], [106, 106], [112, 112]].map(([x, y], i) => L.mouseMoved(x, y, T + 50000 + i));
out.texts = [L.timeText(0), L.timeText(3661), L.timeText(360000), L.validTimeText(59), L.validTimeText(3599), L.validTimeText(3660)];
out.frames = [[5, 59], [6, 0], [11, 59], [12, 0], [17, 59], [18, 0], [23, 59], [0, 0]].map(([h, m]) => L.timeFrame(new Date(2026, 0, 1, h, m)));
const lesson = (last, current, total, chapter = 10) => ({chapter_id: chapter, lessons: [{lastLearnIndex: last, currentLearnIndex: current, total}]});
out.progress = [
  [lesson(-1, 0, 0)], [lesson(2, 0, 6), lesson(-1, 0, 6)], [lesson(5, 5, 6), lesson(5, 0, 6)], [lesson(9, 0, 6)],
  [lesson(2, 0, 6), lesson(50, 0, 1, -1)], [lesson(0, 0, 3)],
].map(chapters => { const r = L.calculateLearnProgress({chapters}); return [r.totalProgress, r.currentProgress]; });
// closing asks first, then goes back to the centre
root().querySelector('.learn-close').click();
await until(() => popup() && popup().name === 'normal');
out.ask = popup();
press('退出');
out.back = await until(() => w.Framework.currentModule === 'English' && page() && box('小学英语 三年级上册'), 20000);
out.cached = Object.keys(w.Session.userCache.learn.english.learnProgress);
return out;
"""
        with self.service() as service, self.session("learn", service) as s:
            self.install(s, packages[0])
            r, err = self.run_page(s, body, screenshot="learn-container.png")
        self.assertEqual(r["menu"], [["10_1001", False], ["10_1002", False], ["20_2001", True], ["20_2002", True]])
        # 61 + 1 minutes of valid and review time; 4 of 24 words learned
        self.assertEqual(r["start"], ["单词识记", "00:00:00", "00:00:00", "01小时02分钟", "16.6%"])
        self.assertEqual(r["running"], [True, True])
        self.assertEqual(r["steps"], [[2, 2, 2], [17, 17, 17], [1, 0, 0], [20, 0, 0], [1, 1, 1], [1, 1, 1]])
        self.assertEqual(r["durations"], [{"duration": 21000, "total_duration": 42000},
                                          {"duration": 0, "total_duration": 0}])
        self.assertEqual(r["moves"], [False, False, False, True, True])
        self.assertEqual(r["texts"], ["00:00:00", "01:01:01", "100:00:00", "00分钟", "59分钟", "01小时01分钟"])
        self.assertEqual(r["frames"], [4, 1, 1, 2, 2, 3, 3, 4])
        self.assertEqual(r["progress"], [[0, 0], [25, 8.3], [100, 41.6], [100, 100], [50, 33.3], [33.3, 0]])
        self.assertEqual([r["ask"]["tip"], r["ask"]["buttons"]], ["你确认要退出本课程的学习吗？", ["退出", "取消"]])
        self.assertTrue(r["back"], err[-3000:])
        self.assertEqual(r["cached"], ["5011"])


if __name__ == "__main__":
    unittest.main()
