import { test } from "node:test";
import assert from "node:assert/strict";

// The runtime's Integer is a page global for now.
globalThis.window = globalThis;
await import("../../pc_app/runtime/integer.js");
const { vocabularySize, coverage, stars, durationText } = await import("../../pc_app/modules/vocabulary/scoring.js");

test("vocabulary size: nothing up to 35 right, whole words above, the level's count at 100", () => {
  for (const [count, correct, words] of [
    [1000, 0, 0], [1000, 35, 0], [1000, 36, 146], [1000, 100, 1000],
    [13000, 60, 6066], [2100, 50, 700], [7500, 99, 7400],
  ]) assert.equal(vocabularySize(count, correct), words, `${count} words, ${correct} right`);
});

test("coverage is a whole percentage, stars come in fifths and stop at five", () => {
  assert.deepEqual([[1000, 0], [1000, 146], [1000, 999], [13000, 13000]].map(([c, w]) => coverage(c, w)), [0, 14, 99, 100]);
  assert.deepEqual([0, 1, 14, 79, 80, 100].map(stars), [0, 1.05, 1.7, 4.95, 5, 5]);
});

test("duration text in minutes and seconds, seconds cut not rounded", () => {
  assert.deepEqual([0, 999, 59999, 60000, 125000, 3600000].map(durationText),
    ["0分0秒", "0分0秒", "0分59秒", "1分0秒", "2分5秒", "60分0秒"]);
});
