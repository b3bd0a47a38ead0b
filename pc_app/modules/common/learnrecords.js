// Learning records: the rules the learning screens share for the records
// of a visit (English words, composition knowledge points), and the one
// place a record gets its envelope. A screen hands over what happened (the
// points' records, test results, where the pupil stands in the course, the
// time spent); the pupil's ids, the service's time, the time of day and
// the tag are added here, and the record goes to the queue.
import { expose } from "../../runtime/modules.js";
import { Cloud } from "./cloud.js";
import { RecordEnvelope } from "../../library/record-envelope.js";
import { CHeader } from "../components/header/header.js";
import { CONFIG } from "../../config/config.js";
import { Session } from "../../shell/session.js";

const { keepOnePerPoint, sortByPosition, timeFrame, build } = RecordEnvelope;

// ---- the logged-in pupil's records ----

function serverClock() {
  const header = CHeader ? CHeader : null;
  const seconds = header && header.getTimestampMS ? header.getTimestampMS() : Math.floor(Date.now() / 1000);
  const pad = (n) => String(n).padStart(2, "0");
  const d = new Date(seconds * 1000);
  const text = header && header.getDatetimeText ? header.getDatetimeText()
    : `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
  return { seconds, text };
}

const recordTag = () => (CONFIG.ALIMQ ? CONFIG.ALIMQ.tag || "" : "");

// The record of the logged-in pupil made of `parts`.
function create(parts) {
  const user = Session["user"];
  return build(parts, user && user.basic, serverClock(), recordTag());
}

// Queues the record made of `parts`; false when the queue refused it.
function send(parts) {
  return Cloud.send(create(parts));
}

export const LearnRecords = Object.freeze({ keepOnePerPoint, sortByPosition, timeFrame, build, create, send });

expose({ LearnRecords });
