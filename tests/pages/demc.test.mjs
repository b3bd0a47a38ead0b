// The memory-curve queue without the client: rebuilds after wrong answers,
// stage colours, test errors, the curve's configuration and due reviews.
import { test } from "node:test";
import assert from "node:assert/strict";

globalThis.window = globalThis;
const logged = [];
const { Session } = await import("../../pc_app/shell/session.js");
const { DemC } = await import("../../pc_app/modules/common/demc.js");
DemC.useLog({ error: (format, ...values) => logged.push([format, ...values].join(" ")) });
Session.onlineConfig = {};

const CURVE = {
  learn_repeat: { sequence: { general: [1, 2, 3, 4], spell: [1, 5, 5, 5] } },
  review_repeat: { sequence: [0, 1, 2], unit: "day" },
};
const withCurve = (curve) => {
  Session.onlineConfig = { REPEAT_ALGORITHM: curve };
};

// Runs first: the module keeps the first curve it reads for the page.
test("a missing or malformed curve is a clear error, and a later good one is read", () => {
  const name = (f) => {
    try {
      f();
      return "no error";
    } catch (e) {
      return e.name;
    }
  };
  assert.equal(name(() => new DemC(1)), "DemCConfigError");
  assert.match(DemC.configurationError().message, /学习曲线配置无效/);
  const broken = [
    "{learn_repeat: ",
    { ...CURVE, learn_repeat: { sequence: { general: [1, "x"], spell: [1] } } },
    { ...CURVE, review_repeat: { sequence: [0], unit: "week" } },
    { ...CURVE, review_repeat: { sequence: null, unit: "day" } },
  ];
  for (const curve of broken) {
    withCurve(curve);
    assert.equal(name(() => new DemC(1)), "DemCConfigError", JSON.stringify(curve));
  }
  assert.ok(logged.some((line) => line.includes("review_repeat.unit is not minute, hour or day: week")));
  withCurve(CURVE);
  assert.equal(DemC.configurationError(), null);
  // the curve read stays for the page's other queues
  withCurve({ ...CURVE, learn_repeat: { sequence: { general: [9], spell: [9] } } });
  assert.deepEqual(new DemC(3).learnRepeat, [1, 5, 5, 5]);
});

// (course type, start queue, steps: "next" or an id answered wrongly, queue after)
const REBUILDS = {
  "first worked example": [1, [11, 12, 13, 14, 15, 16, 17, 18, 19, 20], ["next", 11],
    "12 11-1 13 14 11-2 15 16 17 11-3 18 19 20 11-4"],
  "spelling curve stops at the end": [3, [12, 13], [11], "12 11-1 13 11-2"],
  "empty queue": [1, [], [11], "11-1"],
  "one plain entry: records appended": [1, ["30-1", 12, "20-2"], [11],
    "12 30-1 11-1 20-2 30-2 11-2 20-3 30-3 11-3 20-4 30-4 11-4"],
  "old record of the wrong word dropped": [1, [12, "11-2", 13, 14, 15, "11-3", 16], [11], "12 11-1 13 14 11-2 15 16 11-3"],
  "two interleaved chains": [1, [11, 12, 13, 14, 15, 16, 17, 18, 19, 20], ["next", 11, "next", "next", "next", 13],
    "14 11-2 13-1 15 16 13-2 11-3 17 18 13-3 19 11-4 20 13-4"],
  "wrong word's own plain entry last: its chain stops": [1, [12, 13, 14, 11], [11], "12 11-1 13 14 11"],
  "stage texts rewritten": [1, [12, "5-01", 13, "6-2x", 14, "7-x", 15, "8-1-2", 16, "5-3", 17, 18], [11, "next", "next"],
    "11-1 6-2 5-2 11-2 13 6-3 5-3 11-3 7-NaN 14 6-4 5-4 11-4 8-1 15 16 8-2 17 18 8-3"],
};

test("wrong answers rebuild the queue along the curve", () => {
  withCurve(CURVE);
  for (const [name, [type, start, steps, expected]] of Object.entries(REBUILDS)) {
    const queue = new DemC(type);
    queue.set(start);
    for (const step of steps) {
      if (step === "next") queue.next();
      else queue.error(step);
    }
    assert.equal(queue.queue.join(" "), expected, name);
  }
});

test("a queue rebuilt many times answers as a fresh queue would", () => {
  // a lesson keeps one queue: the chains it remembers must not change
  // what a rebuild gives
  let seed = 7;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const shared = new DemC(1);
  for (let round = 0; round < 200; round++) {
    const start = Array.from({ length: random(round % 5 ? 30 : 300) }, () => {
      const id = 1 + random(12);
      return random(2) ? String(id) : id + "-" + (1 + random(5));
    });
    const wrong = [1 + random(12), 1 + random(12)];
    shared.set(start);
    let expected = start;
    for (const id of wrong) {
      const fresh = new DemC(1);
      fresh.set(expected);
      fresh.error(id);
      expected = fresh.queue;
      shared.error(id);
      assert.deepEqual(shared.queue, expected, `round ${round}: ${start.join(" ")} / ${wrong.join(" ")}`);
    }
  }
});

test("colours by stage, test errors and the queue's ends", () => {
  const queue = new DemC(1);
  queue.set(["5-1", 6, "5-3", "7-1", "5-9", 8]);
  assert.deepEqual([queue.haveWord(5), queue.haveWord("7"), queue.haveWord(9)], [true, true, false]);
  queue.adjustTestError(5);
  assert.equal(queue.queue.join(" "), "5-2 6 5-4 7-1 5-10 8");
  // a first-time entry cannot be in a test: the queue stays as it was
  assert.throws(() => queue.adjustTestError(6), /DemC assertion/);
  assert.equal(queue.queue.join(" "), "5-2 6 5-4 7-1 5-10 8");
  const shown = [];
  while (queue.haveNext()) shown.push(queue.next());
  assert.deepEqual(shown, [
    { entry: "5-2", color: "#946e02" }, { entry: "6", color: "#FF0000" }, { entry: "5-4", color: "#0076aa" },
    { entry: "7-1", color: "#ff4600" }, { entry: "5-10", color: undefined }, { entry: "8", color: "#FF0000" },
  ]);
  assert.deepEqual(queue.next(), { entry: null, color: "#FF0000" });
  queue.pushBack(2);
  queue.pushFront(1);
  queue.pushBack(3);
  assert.equal(queue.popFront(), "1");
  assert.deepEqual(queue.queue, ["2", "3"]);
});

test("reviews are due after their interval in days, by local dates", () => {
  const queue = new DemC(1);
  const NOW = new Date(2026, 5, 15, 12, 0, 0).getTime();
  const DAY = 86400;
  const pad = (n) => String(n).padStart(2, "0");
  const at = (s) => {
    const d = new Date(NOW + s * 1000);
    return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
  };
  // [name, reviewNum, lastReviewDate, due]
  const cases = [
    ["zero interval", 0, at(-30 * DAY), false],
    ["one minute past the interval", 1, at(-DAY - 60), true],
    ["exactly at the interval", 1, at(-DAY), false],
    ["past the second interval", 2, at(-2 * DAY - 1), true],
    ["within the second interval", 2, at(-DAY - 60), false],
    ["reviewNum at the sequence's length", 3, at(-300 * DAY), false],
    ["a date in the future", 1, at(5 * DAY), false],
    ["date without time", 1, "2026-06-13", true],
    ["day that does not exist", 1, "2026-02-30 08:00:00", false],
    ["not a date", 1, "yesterday", false],
    ["reviewNum as text", "2", at(-3 * DAY), true],
  ];
  const records = cases.map(([name, reviewNum, lastReviewDate]) => ({ name, reviewNum, lastReviewDate }));
  const due = cases.filter((c) => c[3]).map((c) => c[0]);
  assert.deepEqual(queue.review(records, NOW).map((r) => r.name), due);
  const keyed = Object.fromEntries(records.map((r, i) => ["k" + i, r]));
  assert.deepEqual(queue.review(keyed, NOW).map((r) => r.name), due);
  assert.deepEqual(queue.review("words", NOW), []);
  assert.ok(logged.includes("Date parse error: %s 2026-02-30 08:00:00"));
});
