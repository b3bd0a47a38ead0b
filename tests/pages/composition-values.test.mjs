// Values of the composition course data: id lists, clock times,
// "chapter_lesson" maps, the shown progress and the finished rule.
import test from "node:test";
import assert from "node:assert/strict";
import { relationIds, timeToSeconds, findMapValue, progressOf, isFinished } from "../../pc_app/modules/composition/index/values.js";

test("id lists keep whole numbers only", () => {
  const cases = [
    ["3,1, 2", [3, 1, 2]],
    ["", []],
    [null, []],
    [undefined, []],
    ["1 OR 1=1,4", [4]],
    ["5,,6", [5, 6]],
    ["-2,7x", [-2]],
    [12, [12]],
    ["99999999999999999999,1", [1]],
  ];
  for (const [text, ids] of cases) assert.deepEqual(relationIds(text), ids, String(text));
});

test("clock times are three whole numbers", () => {
  const cases = [
    ["0:1:30", 90], ["01:00:00", 3600], ["00:00:05", 5], [" 0:0:7 ", 7],
    ["1:30", null], ["a:1:30", null], ["", null], [null, null], ["1:2:3:4", null], ["1:-2:3", null], ["1.5:0:0", null],
  ];
  for (const [text, seconds] of cases) assert.equal(timeToSeconds(text), seconds, String(text));
});

test("a chapter_lesson map is read by number, missing keys and bad maps give null", () => {
  const map = { "10_103": true, "02_7": 55, "1_2_3": "x", bad: 1 };
  const cases = [
    [map, 10, 103, true], [map, "10", "103", true], [map, 2, 7, 55], [map, 1, 2, null], [map, 10, 104, null],
    [null, 1, 1, null], ["10_103", 10, 103, null], [{}, 0, 0, null],
  ];
  for (const [m, c, l, value] of cases) assert.equal(findMapValue(m, c, l), value, JSON.stringify([m, c, l]));
});

test("progress is cut to two decimals and capped; finished within 0.01 of 100", () => {
  assert.deepEqual([{ s: 45.678 }, { s: "99.999" }, { s: 120 }, {}, null].map(progressOf), [45.67, 99.99, 100, 0, 0]);
  assert.deepEqual([100, 99.995, "99.995", 99.99, 99.989, 99.9, 0, null].map(isFinished),
                   [true, true, true, true, false, false, false, false]);
});
