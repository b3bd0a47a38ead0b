// One course start at a time, for both course centres (the Chinese centre
// enters its pinyin and literacy courses through the English one): from
// the click on a course until its page is shown or its start ends (an
// entry dialog dismissed, a call that failed or was given up), another
// click starts nothing. Two starts opened a course twice over one shared
// database, and the first one's closing closed it under the second.
import { expose } from "../../runtime/modules.js";
import { SQLite } from "../../library/sqlite.js";
import { CTip } from "../components/tip/tip.js";

export const CourseStart = (function () {
  "use strict";
  const FAILED_TEXT = "课程未能打开，请检查网络后重试";
  // Starts from their click until their page is shown or they end; the
  // current one still holds its database (`enter` hands it on).
  const onTheirWay = new Set();
  let current = null;

  // Whether a start is on its way: a click now starts nothing.
  const busy = () => onTheirWay.size > 0;

  // A start begins over the course database it opened: false (and nothing
  // changes) while another is on its way.
  function begin(db) {
    if (busy()) return false;
    current = { db };
    onTheirWay.add(current);
    return true;
  }

  // The current start ends before its course opens: its database is
  // closed. Nothing for a database that is not the current start's (a
  // start already ended, or forgotten by `reset`).
  function end(db) {
    if (!current || current.db !== db) return;
    onTheirWay.delete(current);
    current = null;
    if (db) SQLite.close(db);
  }

  // The start's calls failed or were given up: it ends, and the pupil is
  // told the course did not open.
  function failed(db) {
    if (!current || current.db !== db) return;
    end(db);
    CTip.showFlash({ title: FAILED_TEXT });
  }

  // The course page is on its way (`shown`, the framework's promise): the
  // start lasts until it is shown or failed to show; the database is the
  // page's from then on.
  function enter(shown) {
    const mine = current;
    current = null;
    return Promise.resolve(shown).finally(() => onTheirWay.delete(mine));
  }

  // A centre shown afresh: a start of a page the pupil left is forgotten.
  function reset() {
    onTheirWay.clear();
    current = null;
  }

  return Object.freeze({ FAILED_TEXT, busy, begin, end, failed, enter, reset });
})();

expose({ CourseStart });
