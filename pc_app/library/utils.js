// Formatting helpers of the screens, with integer results where the
// screens count, and the battery reading of the header.
import { expose } from "../runtime/modules.js";
import { scriptsFromArchive } from "./file.js";
import { formatFileSize, calcEstimatedTestTime, formatTime, formatFloat, testTypeToText, calcScoreType } from "./format.js";
import { hide, show } from "./kit.js";
import { Log } from "./log.js";
import { RecordEnvelope } from "./record-envelope.js";

export const Utils = (function () {
  const machine = view.Utils_create();
  // Battery flags of the machine's state: bits that combine (1 high, 2 low,
  // 4 critical, 8 charging) below 128; 128 (no battery) and 255 (unknown)
  // are whole values, and 255 has the charging bit set too.
  const CHARGING = 8;
  const isCharging = (flags) => Number.isInteger(flags) && flags >= 0 && flags < 128 && (flags & CHARGING) !== 0;

  return {
    isPackagedResource: scriptsFromArchive,
    isCharging,

    // Shows the charging mark instead of the battery meter while the battery
    // charges, and the meter again once it stops; answers the percentage
    // (at most 100) or -1 to the callback.
    getPower(callback) {
      machine.powerStatus({
        success(status) {
          const charge = document.getElementById("charge");
          if (!charge) return;
          const power = document.getElementById("power");
          const percent = Math.min(status.percent, 100);
          if (isCharging(status.battery)) {
            hide([power]);
            show([charge]);
          } else {
            hide([charge]);
            show([power]);
          }
          if (callback) callback(percent);
        },
        error() {
          if (callback) callback(-1);
        },
      });
    },

    formatFileSize: (bytes) => formatFileSize(bytes),
    calcEstimatedTestTime,

    durationToId(seconds) {
      if (typeof seconds !== "number" || Number.isNaN(seconds)) {
        Log.error("timestamp type[%s] not in(integer, float)", typeof seconds);
        return 1;
      }
      return RecordEnvelope.timeFrame(new Date(seconds * 1000));
    },

    formatTime,
    formatFloat,
    testTypeToText,
    calcScoreType,
  };
})();

expose({ Utils });
