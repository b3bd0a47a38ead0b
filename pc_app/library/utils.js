// Formatting helpers of the screens, with integer results where the
// screens count, and the battery reading of the header.
var Utils = (function () {
  const machine = view.Utils_create();
  // Battery flags of the machine's state: bits that combine (1 high, 2 low,
  // 4 critical, 8 charging) below 128; 128 (no battery) and 255 (unknown)
  // are whole values, and 255 has the charging bit set too.
  const CHARGING = 8;
  const isCharging = (flags) => Number.isInteger(flags) && flags >= 0 && flags < 128 && (flags & CHARGING) !== 0;

  return {
    isPackagedResource: () => FilePrefix === "this://app/",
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

    formatFileSize(bytes) {
      if (bytes < 1) return Math.trunc(bytes) + " B";
      const units = [[1024 ** 3, "GB"], [1024 ** 2, "MB"], [1024, "KB"], [1, "B"]];
      const [size, unit] = units.find(([s]) => bytes >= s);
      return bytes % size === 0 ? Integer.div(bytes, size) + " " + unit : (bytes / size).toFixed(2) + " " + unit;
    },

    // Minutes for 8 seconds a question, rounded up for whole counts.
    calcEstimatedTestTime: (questions) =>
      Number.isInteger(questions) ? Integer.div(questions * 8 + 59, 60) : (questions * 8 + 59) / 60,

    durationToId(seconds) {
      if (typeof seconds !== "number" || Number.isNaN(seconds)) {
        const note = typeof Log !== "undefined" && Log.error ? Log.error : console.log;
        note("timestamp type[%s] not in(integer, float)", typeof seconds);
        return 1;
      }
      const hour = new Date(seconds * 1000).getHours();
      return hour >= 6 && hour <= 11 ? 1 : hour >= 12 && hour <= 17 ? 2 : hour >= 18 ? 3 : 4;
    },

    formatTime(milliseconds) {
      if (typeof milliseconds !== "number" || !(Math.abs(milliseconds) >= 60000)) return "0分";
      const minutes = Integer.div(Math.trunc(Math.abs(milliseconds)), 60000);
      const hours = Integer.div(minutes, 60), rest = minutes % 60;
      return (milliseconds < 0 ? "-" : "") + (hours > 0 ? hours + "小时" : "") + (rest > 0 ? rest + "分" : "");
    },

    formatFloat: (number) => String(number),

    testTypeToText: (type) =>
      ({ 1: "词汇量测试", 2: "课时学前测试", 3: "课时学后测试", 4: "学前总测试", 5: "学后总测试", 6: "备忘本测试", 7: "作文知识点测试", 8: "课程测试" })[type],

    calcScoreType(score) {
      if (score >= 90 && score <= 100) return "good";
      if (score >= 80 && score < 90) return "normal";
      if (score >= 0 && score < 80) return "bad";
      return undefined;
    },
  };
})();
