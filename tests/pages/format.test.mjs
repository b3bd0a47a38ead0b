import { test } from "node:test";
import assert from "node:assert/strict";
import {
  formatFileSize, calcEstimatedTestTime, formatTime, testTypeToText, calcScoreType, format,
} from "../../pc_app/library/format.js";

test("file sizes: whole multiples bare, others with the asked decimals", () => {
  const cases = [
    [0, "0 B"], [0.5, "0 B"], [1, "1 B"], [1023, "1023 B"], [1024, "1 KB"], [1536, "1.50 KB"],
    [345088, "337 KB"], [1048576, "1 MB"], [3 * 1073741824, "3 GB"], [1073741825, "1.00 GB"],
    [5 * 1024 ** 4, "5120 GB"],
  ];
  for (const [bytes, text] of cases) assert.equal(formatFileSize(bytes), text, String(bytes));
  // the updater's one decimal
  assert.equal(formatFileSize(1536, 1), "1.5 KB");
  assert.equal(formatFileSize(330 * 1048576 + 1, 1), "330.0 MB");
});

test("estimated test time rounds whole counts up to minutes", () => {
  const cases = [[0, 0], [1, 1], [7, 1], [8, 2], [15, 2], [16, 3], [2.5, (2.5 * 8 + 59) / 60]];
  for (const [questions, minutes] of cases) assert.equal(calcEstimatedTestTime(questions), minutes, String(questions));
});

test("durations in hours and minutes, below a minute or no number 0分", () => {
  const cases = [
    [0, "0分"], [59999, "0分"], [60000, "1分"], [-60000, "-1分"], [3600000, "1小时"],
    [3660000, "1小时1分"], [-7380000, "-2小时3分"], ["x", "0分"], [NaN, "0分"], [Infinity, "0分"],
  ];
  for (const [ms, text] of cases) assert.equal(formatTime(ms), text, String(ms));
});

test("score bands at their edges, outside 0..100 none", () => {
  const cases = [[100, "good"], [90, "good"], [89.5, "normal"], [80, "normal"], [79.9, "bad"], [0, "bad"],
    [-1, undefined], [100.5, undefined], [NaN, undefined]];
  for (const [score, band] of cases) assert.equal(calcScoreType(score), band, String(score));
});

test("test types by number, unknown ones none", () => {
  assert.equal(testTypeToText(1), "词汇量测试");
  assert.equal(testTypeToText(8), "课程测试");
  assert.equal(testTypeToText(0), undefined);
  assert.equal(testTypeToText(9), undefined);
});


test("values fill the placeholders in order", () => {
  const cases = [
    [["共%d题，预计%d分钟", 20, 7], "共20题，预计7分钟"],
    [["%s分", 85], "85分"],
    [["%f s", 1.5], "1.5 s"],
    [["no placeholder", 1], "no placeholder"],
    [["", 1], ""],
    // fewer values than placeholders: the rest stay
    [["%d of %d", 3], "3 of %d"],
    // more values than placeholders: the rest are dropped
    [["%s", "a", "b"], "a"],
    // a value is put in whole, never filled by a later value
    [["%s and %s", "50%s", "x"], "50%s and x"],
    // other marks are text
    [["100% %x %s", "ok"], "100% %x ok"],
    [["%s|%s", 0, ""], "0|"],
    [[42], "42"],
  ];
  for (const [args, expected] of cases) assert.equal(format(...args), expected, JSON.stringify(args));
});
