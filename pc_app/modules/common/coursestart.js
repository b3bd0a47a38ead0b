// One course start at a time, for both course centres (the Chinese centre
// enters its pinyin and literacy courses through the English one): from
// the click on a course until its page is shown or its start ends (an
// entry dialog dismissed, a call that failed), another click starts
// nothing. Two starts opened a course twice over one shared database, and
// the first one's closing closed it under the second.
import { expose } from "../../runtime/modules.js";
import { SQLite } from "../../library/sqlite.js";

export const CourseStart = (function () {
  "use strict";
  let running = false;
  let round = 0; // a start forgotten by `reset` never ends a newer one

  // Whether a start is on its way.
  const busy = () => running;

  // A start begins: false (and nothing changes) while another runs.
  function begin() {
    if (running) return false;
    running = true;
    round += 1;
    return true;
  }

  // A start that ends before its course opens: the database it opened is
  // closed (only entering hands it on). Nothing when no start runs.
  function end(db) {
    if (!running) return;
    running = false;
    if (db) SQLite.close(db);
  }

  // The course page is on its way (`shown`, the framework's promise): the
  // start lasts until it is shown or failed to show; the database is the
  // page's from then on.
  function enter(shown) {
    const mine = round;
    return Promise.resolve(shown).finally(() => {
      if (mine === round) running = false;
    });
  }

  // A centre shown afresh: a start of a page the pupil left is forgotten.
  function reset() {
    running = false;
    round += 1;
  }

  return Object.freeze({ busy, begin, end, enter, reset });
})();

expose({ CourseStart });
