// Learning records: the rules the learning screens share for the records
// of a visit (English words, composition knowledge points), and the one
// place a record gets its envelope. A screen hands over what happened (the
// points' records, test results, where the pupil stands in the course, the
// time spent); the pupil's ids, the service's time, the time of day and
// the tag are added here, and the record goes to the queue.
import { expose } from "../../runtime/modules.js";
import { Cloud } from "./cloud.js";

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

// ---- the logged-in pupil's records ----

function serverClock() {
  const header = typeof CHeader !== "undefined" && CHeader ? CHeader : null;
  const seconds = header && header.getTimestampMS ? header.getTimestampMS() : Math.floor(Date.now() / 1000);
  const pad = (n) => String(n).padStart(2, "0");
  const d = new Date(seconds * 1000);
  const text = header && header.getDatetimeText ? header.getDatetimeText()
    : `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
  return { seconds, text };
}

const recordTag = () => (typeof CONFIG !== "undefined" && CONFIG.ALIMQ ? CONFIG.ALIMQ.tag || "" : "");

// The record of the logged-in pupil made of `parts`.
function create(parts) {
  const user = typeof G !== "undefined" && G ? G["user"] : null;
  return build(parts, user && user.basic, serverClock(), recordTag());
}

// Queues the record made of `parts`; false when the queue refused it.
function send(parts) {
  return Cloud.send(create(parts));
}

export const LearnRecords = Object.freeze({ keepOnePerPoint, sortByPosition, timeFrame, build, create, send });

expose({ LearnRecords });
