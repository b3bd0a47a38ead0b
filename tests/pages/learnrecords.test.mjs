// The learning records' rules, without the client.
import { test } from "node:test";
import assert from "node:assert/strict";

globalThis.window = globalThis;
const { LearnRecords } = await import("../../pc_app/modules/common/learnrecords.js");

test("in review a point keeps one record: a miss stays, a known one gives way", () => {
  const records = [];
  const byId = {};
  const add = (id, known) => LearnRecords.keepOnePerPoint(records, byId, id, { entity_id: id, is_error: !known });
  add(1, true);
  add(2, false);
  add(3, true);
  // known then missed: the miss replaces it, at the end
  assert.equal(add(1, false).is_error, true);
  // missed then known: the miss stays
  assert.equal(add(2, true).is_error, true);
  // the id as text is the same point
  add("3", true);
  assert.deepEqual(records.map((r) => [String(r.entity_id), r.is_error]), [["2", true], ["1", true], ["3", false]]);
  assert.equal(records.length, Object.keys(byId).length);
});

test("records are sorted by their points' places, equal places kept in order", () => {
  const records = [5, 3, 9, 4, 7].map((id, n) => ({ entity_id: id, n }));
  const place = { 3: 1, 4: 1, 5: 2, 7: 0 };
  const sorted = LearnRecords.sortByPosition(records, (id) => place[id]);
  // 9 has no place: it counts as the first
  assert.deepEqual(sorted.map((r) => r.entity_id), [9, 7, 3, 4, 5]);
  assert.deepEqual(records.map((r) => r.entity_id), [5, 3, 9, 4, 7]);
});

test("the time of day by the local hour", () => {
  const frames = { 0: 4, 5: 4, 6: 1, 11: 1, 12: 2, 17: 2, 18: 3, 23: 3 };
  for (const [hour, frame] of Object.entries(frames)) {
    assert.equal(LearnRecords.timeFrame(new Date(2026, 11, 14, Number(hour), 59, 59)), frame, `${hour}:59`);
    assert.equal(LearnRecords.timeFrame(new Date(2026, 11, 14, Number(hour), 0, 0)), frame, `${hour}:00`);
  }
});
