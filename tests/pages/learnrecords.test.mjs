// The learning records' rules and their one envelope, without the client.
import { test } from "node:test";
import assert from "node:assert/strict";

import { RecordEnvelope as LearnRecords } from "../../pc_app/library/record-envelope.js";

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

test("one envelope for every record: the pupil, the lists, the times added", () => {
  const pupil = { id: 41, school_id: 7, corp_id: 3, account: "pupil01" };
  const evening = new Date(2026, 11, 14, 19, 30, 0);
  const clock = { seconds: evening.getTime() / 1000, text: "2026-12-14 19:30:00" };
  const entity = [{ entity_id: 5, is_error: true, created: "2026-12-14 19:00:00" }];
  const exam = [{ score: 80, created: "2026-12-14 19:10:00" }];
  const schedule = [{ course_id: 70, schedule: 40, total_schedule: 12.5 }];
  const duration = [{ course_id: 70, is_review: false, duration: 60000, total_duration: 90000, category_id: 4 }];
  const given = JSON.stringify({ entity, exam, schedule, duration });
  const record = LearnRecords.build({ entity, exam, schedule, duration }, pupil, clock, "1.0.7");
  assert.deepEqual(record, {
    user_id: 41, school_id: 7, corp_id: 3, version: 0,
    entity, exam,
    schedule: [{ course_id: 70, schedule: 40, total_schedule: 12.5, created: "2026-12-14 19:30:00" }],
    duration: [{ course_id: 70, is_review: false, duration: 60000, total_duration: 90000, category_id: 4, time_frame: 3,
                 tag: "1.0.7", created: "2026-12-14 19:30:00" }],
  });
  // what the screen handed over is left as it was
  assert.equal(JSON.stringify({ entity, exam, schedule, duration }), given);
  record.entity.push({ entity_id: 6 });
  assert.equal(entity.length, 1);
  // nothing handed over: every list is still there
  assert.deepEqual(LearnRecords.build(undefined, undefined, clock, ""),
                   { user_id: undefined, school_id: undefined, corp_id: undefined, version: 0, entity: [], duration: [], exam: [], schedule: [] });
});
