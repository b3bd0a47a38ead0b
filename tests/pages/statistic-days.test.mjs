// The statistics chart's day labels and series.
import test from "node:test";
import assert from "node:assert/strict";
import { dayLabel, chartData, dayName } from "../../pc_app/modules/statistic/days.js";

test("day labels name the weekday from Monday, across month and year ends", () => {
  const cases = [
    ["2026-12-14", "周一 12.14"],
    ["2026-12-19", "周六 12.19"],
    ["2026-12-20", "周日 12.20"],
    ["2026-12-31", "周四 12.31"],
    ["2027-01-01", "周五 1.1"],
    ["2027-03-01", "周一 3.1"],
    ["2028-02-29", "周二 2.29"],
  ];
  for (const [text, label] of cases) assert.equal(dayLabel(text), label, text);
});

test("the chart carries one label and two counts per day, unreadable counts as 0", () => {
  const data = chartData([{ day: "2026-12-13", n: "4", r: 2 }, { day: "2026-12-14", n: null, r: "x" }]);
  assert.deepEqual(data.labels, ["周日 12.13", "周一 12.14"]);
  assert.deepEqual(data.datasets.map((d) => d.values), [[4, 0], [2, 0]]);
  assert.deepEqual(data.datasets.map((d) => d.title), ["新学词条数：", "复习词条数："]);
});

test("without days the chart shows today with nothing learned", () => {
  const today = new Date(2026, 11, 20);
  for (const list of [[], null, undefined]) {
    const data = chartData(list, today);
    assert.deepEqual(data.labels, [dayName(today) + " 20"]);
    assert.deepEqual(data.datasets.map((d) => d.values), [[0], [0]]);
  }
});
