"""The learning statistics and the chart component in the real client
under Xvfb against the local API service, which keeps each pupil's history
from the learning records it is given (45 days of them here): the figures
agree with that history and with each other (a month's rise never more
than the courses it counts, a new pupil's figures all 0 beside no days),
the 30-day window opening on the latest days and moved by the arrows, the
change styles, day labels by the engine's day numbering and shown whole,
the chart's value labels, band clicks and the pixels of a bar on the
canvas. Screenshots
statistic.png (the month) and statistic-new-pupil.png."""

import calendar
import datetime
import json
import os
import shutil
import tempfile
import unittest

from learning_history import day_text, write_records
from loopback_service import ApiService
from pupil_session import SHELL, pupil_session

DAYS = 45


def minutes(n):
    """Utils.formatTime of n minutes (under an hour either way)."""
    return "%d分" % n


def history():
    """pupil01's records: each of the last 45 days (today too) one to three
    words of course 11 learned, each in a lesson of that day, and a minute of
    effective learning in two open; today the course is 30 % done."""
    texts = []
    for ago in range(DAYS - 1, -1, -1):
        when = day_text(ago)
        where = "project_id: 3 pack_id: 1 course_id: 11 chapter_id: 1 lesson_id: %d created: '%s'" % (100 + ago, when)
        entities = "".join(" entity { %s entity_id: %d }" % (where, 1000 * ago + k) for k in range(ago % 3 + 1))
        texts.append(entities + " duration { project_id: 3 pack_id: 1 course_id: 11 time_frame: 1 duration: 60000"
                                " total_duration: 120000 created: '%s' }" % when)
    texts[-1] += " schedule { project_id: 3 pack_id: 1 course_id: 11 schedule: 30 created: '%s' }" % day_text(0)
    return texts


class StatisticTest(unittest.TestCase):
    def test_statistics_page_and_chart(self):
        body = SHELL + """
await login('pupil01', 'abc123');
// five lessons of course 12 learned now, as the lesson screens report them:
// more lessons than the pupil has courses, still one course
for (let lesson = 1; lesson <= 5; lesson += 1)
  await new Promise((done, fail) => w.Net.GRPC({method: '/appApi.Engine/SetLearnPoint', requestName: 'appApi.SetLearnPointRequest',
    request: {project_id: 3, pack_id: 1, course_id: 12, chapter_id: 1, lesson_id: lesson, entity_id: 100 + lesson},
    responseName: 'appApi.Empty', success: done, error: fail}));
footer('学习统计');
if (!await until(() => w.Framework.currentModule === 'Statistic' && pageStarted(w, 'Statistic') && w.Statistic.counts && w.Statistic.counts[0]
                       && w.Statistic.counts[1] && w.Statistic.periods.today && w.Statistic.bound > 0, 20000))
  throw new Error('no statistics');
const root = w.document.getElementById('module-Statistic');
const S = w.Statistic;
const all = S.counts[0].labels;
const shown = () => S.chart.chart.data.labels;
const arrows = () => ['left', 'right'].map(a => root.querySelector('[data-action="' + a + '"]').classList.contains('hidden'));
const windowOf = () => [all.indexOf(shown()[0]) + 1, all.indexOf(shown()[shown().length - 1]) + 1, ...arrows()];
// Where the day labels left ink on the canvas, below the bands and the
// lowest value label: the leftmost and rightmost columns and the lowest
// row, in canvas pixels. A label cut by an edge has ink on it.
const labelInk = () => {
  const chart = S.chart.chart, c = chart.canvas, dpr = w.devicePixelRatio || 1;
  const top = Math.ceil((chart.layout.bottom + 8) * dpr);
  const data = c.getContext('2d').getImageData(0, top, c.width, c.height - top).data;
  let left = c.width, right = -1, low = -1;
  for (let y = 0; y < c.height - top; y += 1)
    for (let x = 0; x < c.width; x += 1)
      if (data[(y * c.width + x) * 4 + 3] > 0) { left = Math.min(left, x); right = Math.max(right, x); low = Math.max(low, y); }
  return {left, right, low, width: c.width, height: c.height - top, labels: chart.data.labels.length};
};
const out = {count: all.length, windows: [windowOf()], ink: [labelInk()]};
// the days shown are the history's latest
out.shownNew = S.chart.chart.data.datasets[0].values;
out.allNew = S.counts[0].datasets[0].values;
for (const a of ['left', 'right', 'right']) {
  root.querySelector('[data-action="' + a + '"]').click();
  out.windows.push(windowOf());
  out.ink.push(labelInk());
}
// the last day is today's, labelled by the engine's day numbering
const today = new Date();
out.lastLabel = all[all.length - 1];
out.todayLabel = S.DAY_NAMES[(today.getDay() + 6) % 7] + ' ' + (today.getMonth() + 1) + '.' + today.getDate();
out.dayLabels = ['2026-12-14', '2026-12-19', '2026-12-20', '2027-03-01'].map(S.dayLabel);
// figures of the periods
const figure = name => { const b = root.querySelector('[data-figure="' + name + '"]');
  const c = b.querySelector('.st-change');
  return [b.querySelector('.st-value').textContent, c.querySelector('span').textContent, c.className.replace('st-change', '').trim(),
          c.querySelector('img').src.split('/').pop()]; };
out.periods = {};
out.raw = {};
for (const [key, text] of S.PERIODS) {
  [...root.querySelectorAll('.st-tabs button')].find(b => b.textContent === text).click();
  out.periods[key] = ['sd', 'sc', 'ts'].map(figure);
  out.raw[key] = [S.periods[key].sc, S.periods[key].sc_incr];
}
out.efficiencyHidden = root.querySelector('[data-figure="se"]').classList.contains('hide');
// the subject without entries: one label, two zeros
[...root.querySelectorAll('.st-subjects button')].find(b => b.textContent === '语文').click();
out.empty = [shown(), S.chart.chart.data.datasets.map(d => d.values), arrows(), S.chart.chart.layout.ticks.labels];
[...root.querySelectorAll('.st-subjects button')].find(b => b.textContent === '英语').click();
out.english = windowOf().slice(0, 2);
// value labels
const T = w.CChart.ticks, R = w.CChart.range;
out.ticks = [[0, 37], [0, 80], [0, 0.37], [-20, 35], [0, 5]].map(([a, b]) => T(a, b).labels);
out.equalEnds = [R([{values: [0, 0]}]), T(...R([{values: [0, 0]}])).labels, R([{values: [3, 9]}, {values: [-2]}])];
// band clicks post their index
const line = S.chart;
const posted = [];
line.addEventListener('click', e => posted.push(e.detail));
const L = line.chart.layout, box = line.chart.canvas.getBoundingClientRect();
for (const band of [3, 0, 29]) {
  const x = box.left + L.left + (band + 0.5) * L.bandWidth, y = box.top + L.bottom - 10;
  line.chart.canvas.dispatchEvent(new w.MouseEvent('mousemove', {clientX: x, clientY: y, bubbles: true}));
  line.chart.canvas.dispatchEvent(new w.MouseEvent('mouseup', {clientX: x, clientY: y, bubbles: true}));
}
await until(() => posted.length === 3, 5000);
out.posted = posted;
out.selected = line.chart.selected;
out.bubble = line.querySelector('.chart-bubble').textContent;
// a bar chart's pixels
const bar = root.querySelector('.chart.bar');
bar.style.height = '200px';
w.CChart(bar, {labels: ['a', 'b', 'c'], datasets: [{title: 'x', unit: '个', color: 'rgb(255, 0, 0)', values: [10, 37, 20]},
                                                    {title: 'y', unit: '个', color: 'rgb(0, 0, 255)', values: [5, 30, 0]}]});
const B = bar.chart.layout, dpr = w.devicePixelRatio || 1;
const ctx = bar.chart.canvas.getContext('2d');
const pixel = (x, y) => [...ctx.getImageData(Math.round(x * dpr), Math.round(y * dpr), 1, 1).data];
const barW = B.bandWidth / 4;  // two bars in the middle half
const first = i => B.left + i * B.bandWidth + B.bandWidth / 4;
out.bar = {
  labels: B.ticks.labels,
  redMiddle: pixel(first(1) + barW / 2, B.zeroY - 18.5 * B.scale),
  redTopInside: pixel(first(1) + barW / 2, B.zeroY - 36 * B.scale),
  aboveRed: pixel(first(1) + barW / 2, B.zeroY - 39 * B.scale),
  blueMiddle: pixel(first(1) + barW * 1.5, B.zeroY - 15 * B.scale),
  outsideHalf: pixel(B.left + 1 * B.bandWidth + B.bandWidth / 8, B.zeroY - 5 * B.scale),
  noBlueBar: pixel(first(2) + barW * 1.5, B.zeroY - 5 * B.scale),
};
bar.classList.add('hide');
// an area chart fills under its line at half opacity; the line itself is whole
const area = root.querySelector('.chart.area');
area.style.height = '200px';
w.CChart(area, {labels: ['a', 'b', 'c'], datasets: [{title: 'x', unit: '个', color: 'rgb(0, 0, 255)', values: [20, 20, 20]}]});
const A = area.chart.layout, actx = area.chart.canvas.getContext('2d');
const apixel = (x, y) => [...actx.getImageData(Math.round(x * dpr), Math.round(y * dpr), 1, 1).data];
out.area = {under: apixel(A.left + 1.5 * A.bandWidth, A.zeroY - 5 * A.scale),
            line: apixel(A.left + 1.5 * A.bandWidth, A.zeroY - 20 * A.scale),
            above: apixel(A.left + 1.5 * A.bandWidth, A.zeroY - 25 * A.scale)};
area.classList.add('hide');
return out;
"""
        # bound: two English courses and a Chinese one (3 in all); four
        # lessons of course 11 were learned before
        learned = {"chapter_lp": {"1_%d" % n: n for n in range(1, 5)}}
        packages = [{"id": 1, "identity": "en1", "title": "小学英语三年级上", "subjectId": 3,
                     "courseLists": [{"id": 11, "identity": "c11", "detail": learned}, {"id": 12, "identity": "c12"}]},
                    {"id": 2, "identity": "zh1", "title": "三年级作文", "subjectId": 1,
                     "courseLists": [{"id": 21, "identity": "c21"}]}]
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
            json.dump({"packages": packages}, f, ensure_ascii=False)
        self.addCleanup(os.unlink, f.name)
        spool = tempfile.mkdtemp(prefix="statistic-")
        self.addCleanup(shutil.rmtree, spool, ignore_errors=True)
        write_records(spool, 1001, history())
        with ApiService(courses=f.name, exam_spool=spool) as service, pupil_session("statistic", service.address) as s:
            r, proc, out, err = s.run_client(body, screenshot="statistic.png", timeout=90)
            self.assertEqual(proc.returncode, 0, err)
            self.assertEqual(r["count"], DAYS)
            # the latest 30 days first; "‹" goes back 5 and shows 25, "›"
            # forward again; the arrows hide at the ends
            self.assertEqual(r["windows"], [[16, 45, False, True], [11, 35, False, False], [11, 40, False, False],
                                            [16, 45, False, True]])
            # every day label whole: ink of the labels, none on the canvas's edges
            for ink in r["ink"]:
                self.assertGreaterEqual(ink["right"], 0, ink)
                self.assertGreater(ink["left"], 0, ink)
                self.assertLess(ink["right"], ink["width"] - 1, ink)
                self.assertLess(ink["low"], ink["height"] - 1, ink)
            self.assertEqual([ink["labels"] for ink in r["ink"]], [30, 25, 30, 30])
            self.assertEqual(r["allNew"], [ago % 3 + 1 for ago in range(DAYS - 1, -1, -1)])
            self.assertEqual(r["shownNew"], r["allNew"][-30:])
            self.assertEqual(r["lastLabel"], r["todayLabel"])
            self.assertEqual(r["dayLabels"], ["周一 12.14", "周六 12.19", "周日 12.20", "周一 3.1"])
            p = r["periods"]
            # a minute a day for 45 days; courses learned: 11 (before and
            # each day) and 12 (now) of the three bound; 30 % of course 11
            # is 10 % of the three
            self.assertEqual(p["total"], [["45分", "0分", "up", "flat.png"], ["2/3个", "0", "up", "flat.png"],
                                          ["10%", "0%", "up", "flat.png"]])
            # today as yesterday, but course 12 learned too, and the progress
            self.assertEqual(p["today"], [["1分", "0分", "up", "flat.png"], ["2/3个", "1", "up", "up.png"],
                                          ["10%", "10%", "up", "up.png"]])
            today = datetime.date.today()
            last_month = today.replace(day=1) - datetime.timedelta(days=1)
            days_before = min(DAYS - today.day, calendar.monthrange(last_month.year, last_month.month)[1])
            change = today.day - days_before
            self.assertEqual(p["month"][0][:2], [minutes(today.day), minutes(change)])
            week = today.weekday() + 1
            self.assertEqual(p["week"][0][:2], [minutes(week), minutes(week - 7)])
            for period in ("week", "month"):
                self.assertEqual(p[period][1][:2], ["2/3个", "1"], period)
            # a rise never passes the courses it counts
            for period, (count, rise) in r["raw"].items():
                self.assertLessEqual(rise, count, period)
            self.assertTrue(r["efficiencyHidden"])
            empty_labels, empty_values, empty_arrows, empty_axis = r["empty"]
            self.assertEqual(len(empty_labels), 1)
            self.assertEqual(empty_values, [[0], [0]])
            self.assertEqual(empty_arrows, [True, True])
            # nothing below zero on a chart of zeros
            self.assertEqual(empty_axis, ["2", "1", "0"])
            self.assertEqual(r["english"], [16, 45])
            self.assertEqual(r["ticks"], [["40", "30", "20", "10", "0"], ["80", "60", "40", "20", "0"],
                                          ["0.4", "0.3", "0.2", "0.1", "0.0"], ["40", "20", "0", "-20"],
                                          ["6", "4", "2", "0"]])
            self.assertEqual(r["equalEnds"], [[0, 2], ["2", "1", "0"], [-2, 9]])
            self.assertEqual(r["posted"], [3, 0, 29])
            self.assertEqual(r["selected"], 29)
            self.assertIn("新学词条数：", r["bubble"])
            b = r["bar"]
            self.assertEqual(b["labels"], ["40", "30", "20", "10", "0"])
            self.assertEqual(b["redMiddle"], [255, 0, 0, 255])
            self.assertEqual(b["redTopInside"], [255, 0, 0, 255])
            self.assertNotEqual(b["aboveRed"][:3], [255, 0, 0])
            self.assertEqual(b["blueMiddle"], [0, 0, 255, 255])
            self.assertNotIn(b["outsideHalf"][:3], ([255, 0, 0], [0, 0, 255]))
            self.assertNotEqual(b["noBlueBar"][:3], [0, 0, 255])
            a = r["area"]
            self.assertEqual(a["under"][:3], [0, 0, 255])
            self.assertTrue(110 <= a["under"][3] <= 145, a["under"])
            self.assertEqual(a["line"], [0, 0, 255, 255])
            self.assertEqual(a["above"][3], 0)

    def test_a_new_pupil_has_no_history_to_contradict(self):
        """A pupil who has learned nothing: no time, no course, no progress
        and no efficiency, on the statistics page and the English
        analysis, and no days in the chart (it had shown 0/6 courses beside
        46.2 %, 87.4 % and 26 hours, over 45 days of counts)."""
        body = SHELL + """
await login('pupil02', 'abc123');
footer('学习统计');
if (!await until(() => w.Framework.currentModule === 'Statistic' && pageStarted(w, 'Statistic') && w.Statistic.counts[0]
                       && w.Statistic.counts[3] && w.Statistic.counts[1] && w.Statistic.periods.today && w.Statistic.bound > 0, 20000))
  throw new Error('no statistics');
const root = w.document.getElementById('module-Statistic');
const S = w.Statistic;
const figures = root => Object.fromEntries(['sd', 'se', 'sc', 'ts'].map(n => {
  const b = root.querySelector('[data-figure="' + n + '"]'), c = b.querySelector('.st-change');
  return [n, [b.querySelector('.st-value').textContent, c.querySelector('span').textContent, c.querySelector('img').src.split('/').pop()]];
}));
const tab = (root, text) => [...root.querySelectorAll('.st-tabs button')].find(b => b.textContent === text).click();
const out = {statistics: {}, analysis: {}};
for (const [key, text] of S.PERIODS) { tab(root, text); out.statistics[key] = figures(root); }
out.chart = [0, 3, 1].map(subject => [S.counts[subject].labels.length, S.counts[subject].datasets.map(d => d.values)]);
tab(root, '本月');
// the English analysis from its entry
[...root.querySelectorAll('.st-entry')].find(e => e.textContent.includes('英语科目学习统计')).click();
const page = () => (w.English.Analysis || {}).page;
const R = () => w.document.getElementById('module-EnglishAnalysis');
if (!await until(() => R() && page() && page().packages !== null && page().count > 0, 20000)) throw new Error('no analysis');
await until(() => page().courses.length > 0, 20000);
for (const [key, text] of w.Analysis.PERIODS) { tab(R(), text); out.analysis[key] = figures(R()); }
R().querySelector('[data-action="back"]').click();
await until(() => w.Framework.currentModule === 'Statistic' && pageStarted(w, 'Statistic') && w.Statistic.periods.today, 20000);
tab(w.document.getElementById('module-Statistic'), '本月');
return out;
"""
        courses = [{"id": 501, "identity": "e1", "title": "小学英语 三年级上册", "subjectId": 3,
                    "courseLists": [{"id": 5011, "identity": "e11", "title": "单词识记", "typeId": 1},
                                    {"id": 5012, "identity": "e12", "title": "单词辨音", "typeId": 2}]},
                   {"id": 502, "identity": "e2", "title": "小学英语 四年级下册", "subjectId": 3,
                    "courseLists": [{"id": 5021, "identity": "e21", "title": "单词识记", "typeId": 1}]},
                   {"id": 6, "identity": "c6", "title": "小学语文 拼音与写话", "subjectId": 1,
                    "courseLists": [{"id": 61, "identity": "c61", "title": "汉语拼音", "typeId": 7},
                                    {"id": 62, "identity": "c62", "title": "看图写话", "typeId": 4}]}]
        with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as f:
            json.dump({"packages": courses}, f, ensure_ascii=False)
        self.addCleanup(os.unlink, f.name)
        spool = tempfile.mkdtemp(prefix="statistic-new-")
        self.addCleanup(shutil.rmtree, spool, ignore_errors=True)
        with ApiService(courses=f.name, exam_spool=spool) as service, pupil_session("statistic-new", service.address) as s:
            r, proc, out, err = s.run_client(body, screenshot="statistic-new-pupil.png", timeout=90)
        self.assertEqual(proc.returncode, 0, err[-3000:])
        zero = ["0分", "0分", "flat.png"]
        for key in ("total", "today", "week", "month"):
            # five courses bound in all, three of them English
            self.assertEqual(r["statistics"][key], {"sd": zero, "se": ["0%", "0%", "flat.png"], "sc": ["0/5个", "0", "flat.png"],
                                                    "ts": ["0%", "0%", "flat.png"]}, key)
            self.assertEqual(r["analysis"][key], {"sd": zero, "se": ["0%", "0%", "flat.png"], "sc": ["0/3个", "0", "flat.png"],
                                                  "ts": ["0%", "0%", "flat.png"]}, key)
        # no day learned: today alone, at 0
        self.assertEqual(r["chart"], [[1, [[0], [0]]]] * 3)


if __name__ == "__main__":
    unittest.main()
