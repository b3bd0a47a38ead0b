"""The learning statistics and the chart component in the real client
under Xvfb against the local API service (45 days of sample counts): the
30-day window moved by the arrows, the period figures and their change
styles, day labels by the engine's day numbering, the chart's value labels,
band clicks and the pixels of a bar on the canvas. Screenshot
statistic.png."""

import json
import os
import tempfile
import unittest

from loopback_service import ApiService
from pupil_session import SHELL, pupil_session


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
const out = {count: all.length, windows: [windowOf()]};
root.querySelector('[data-action="right"]').click();
out.windows.push(windowOf());
root.querySelector('[data-action="left"]').click();
out.windows.push(windowOf());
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
for (const [key, text] of S.PERIODS) {
  [...root.querySelectorAll('.st-tabs button')].find(b => b.textContent === text).click();
  out.periods[key] = ['sd', 'sc', 'ts'].map(figure);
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
        with ApiService(courses=f.name) as service, pupil_session("statistic", service.address) as s:
            r, proc, out, err = s.run_client(body, screenshot="statistic.png", timeout=90)
            self.assertEqual(proc.returncode, 0, err)
            self.assertEqual(r["count"], 45)
            # first 30, one step right, one step left; the arrows hide at the ends
            self.assertEqual(r["windows"], [[1, 30, True, False], [6, 35, False, False], [1, 25, True, False]])
            self.assertEqual(r["lastLabel"], r["todayLabel"])
            self.assertEqual(r["dayLabels"], ["周一 12.14", "周六 12.19", "周日 12.20", "周一 3.1"])
            p = r["periods"]
            # a change of 0: the flat picture with class "up"; courses learned:
            # 11 and 12 of the three bound, only 12 learned today
            self.assertEqual(p["total"], [["26小时3分", "0分", "up", "flat.png"], ["2/3个", "0", "up", "flat.png"],
                                          ["46.2%", "0%", "up", "flat.png"]])
            self.assertEqual(p["today"], [["45分", "-10分", "down", "down.png"], ["1/3个", "-1", "down", "down.png"],
                                          ["1.2%", "-0.5%", "down", "down.png"]])
            self.assertEqual([p[k][1][0] for k in ("week", "month")], ["1/3个", "1/3个"])
            self.assertEqual(p["week"][0], ["4小时15分", "1小时", "up", "up.png"])
            self.assertTrue(r["efficiencyHidden"])
            empty_labels, empty_values, empty_arrows, empty_axis = r["empty"]
            self.assertEqual(len(empty_labels), 1)
            self.assertEqual(empty_values, [[0], [0]])
            self.assertEqual(empty_arrows, [True, True])
            # nothing below zero on a chart of zeros
            self.assertEqual(empty_axis, ["2", "1", "0"])
            self.assertEqual(r["english"], [1, 30])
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


if __name__ == "__main__":
    unittest.main()
