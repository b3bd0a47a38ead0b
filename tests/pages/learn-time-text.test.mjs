import { test } from "node:test";
import assert from "node:assert/strict";

// The runtime's Integer is a page global for now.
globalThis.window = globalThis;
await import("../../pc_app/runtime/integer.js");
const { timeText, validTimeText } = await import("../../pc_app/modules/learn/time-text.js");

test("open and learning time as hours, minutes and seconds of two digits at least", () => {
  for (const [seconds, text] of [
    [0, "00:00:00"], [59, "00:00:59"], [60, "00:01:00"], [3599, "00:59:59"], [3600, "01:00:00"],
    [3661, "01:01:01"], [360000, "100:00:00"],
  ]) assert.equal(timeText(seconds), text, String(seconds));
});

test("valid time in hours and minutes, minutes alone under an hour, seconds dropped", () => {
  for (const [seconds, text] of [
    [0, "00分钟"], [59, "00分钟"], [60, "01分钟"], [3599, "59分钟"], [3600, "01小时00分钟"], [7325, "02小时02分钟"],
  ]) assert.equal(validTimeText(seconds), text, String(seconds));
});
