// The registry of script timers. Only repeating timers are remembered;
// one-shot timers end by firing or with removeAll.
//
// A holder keeps the id it was given and asks `running(id)` whether its
// timer still runs: logout removes every timer at once, and a holder that
// only compared its id with -1 would never start its timer again.
import { expose } from "../runtime/modules.js";
import { Log } from "./log.js";

export const Crontab = (function () {
  const ids = new Set();
  const note = (level, ...args) => Log[level](...args);
  return {
    push(milliseconds, callback, once = false) {
      if (!Number.isInteger(milliseconds)) throw new TypeError("Crontab.push: milliseconds must be an integer");
      const id = view.addTimer(callback, milliseconds, !!once);
      if (id === -1) {
        note("error", "add crontab task failed.");
        return -1;
      }
      if (!once) ids.add(id);
      return id;
    },
    remove(id) {
      if (!Number.isInteger(id) || !ids.has(id)) return id;
      note("info", "remove crontab task %d", id);
      if (!view.removeTimer(id)) note("error", "remove crontab task error");
      ids.delete(id);
      return -1;
    },
    removeAll() {
      note("info", "remove crontab all tasks");
      view.removeAllTimer();
      ids.clear();
    },
    // Whether the repeating timer of this id still runs; ids are never
    // given twice, so an id kept from before a removeAll answers false.
    running: (id) => ids.has(id),
    size: () => ids.size,
  };
})();

expose({ Crontab });
