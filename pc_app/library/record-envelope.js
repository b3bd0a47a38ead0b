// The learning records' rules and their one envelope, without the client:
// what a screen hands over gets the pupil's ids, the service's time, the
// time of day and the tag. Pure, so node runs it as it stands.
const LISTS = ["entity", "duration", "exam", "schedule"];

// In review a point keeps one record: a "not known" record stays and the
// new one is dropped; a "known" one gives way to the new one. `byId`
// holds the kept record of each point. Answers the record kept.
function keepOnePerPoint(records, byId, id, record) {
  const key = String(id);
  const earlier = byId[key];
  if (earlier && earlier.is_error) return earlier;
  if (earlier) {
    const at = records.indexOf(earlier);
    if (at >= 0) records.splice(at, 1);
  }
  byId[key] = record;
  records.push(record);
  return record;
}

// The records in the order of their points in the lesson (`position(id)`),
// the order the service expects them in; equal positions keep their order.
function sortByPosition(records, position) {
  return records.slice().sort((a, b) => (position(String(a.entity_id)) || 0) - (position(String(b.entity_id)) || 0));
}

// The part of the day a time falls in, by its local hour: 1 morning
// (6 to 11), 2 afternoon (12 to 17), 3 evening (18 to 23), 4 night.
function timeFrame(date) {
  const hour = date.getHours();
  if (hour >= 6 && hour < 12) return 1;
  if (hour >= 12 && hour < 18) return 2;
  if (hour >= 18) return 3;
  return 4;
}

// The record made of a screen's `parts` ({entity, exam, schedule,
// duration}: lists, each may be missing) for `pupil` (the login's basic
// data) at `clock` ({seconds, text}: the service's time). Schedule and
// duration records get the time they were made; duration records also
// the time of day and `tag`. Every list is present; the parts are not
// changed.
function build(parts, pupil, clock, tag) {
  const given = parts || {};
  const basic = pupil || {};
  const record = { user_id: basic.id, school_id: basic.school_id, corp_id: basic.corp_id, version: 0 };
  for (const list of LISTS) record[list] = Array.isArray(given[list]) ? given[list].slice() : [];
  record.schedule = record.schedule.map((r) => Object.assign({}, r, { created: clock.text }));
  const frame = timeFrame(new Date(clock.seconds * 1000));
  record.duration = record.duration.map((r) => Object.assign({}, r, { time_frame: frame, tag, created: clock.text }));
  return record;
}

export const RecordEnvelope = Object.freeze({ keepOnePerPoint, sortByPosition, timeFrame, build });
