// Learning records: the rules the learning screens share for the records
// of a visit (English words, composition knowledge points).
import { expose } from "../../runtime/modules.js";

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

export const LearnRecords = Object.freeze({ keepOnePerPoint, sortByPosition, timeFrame });

expose({ LearnRecords });
