// Sorting and random helpers of the screens. Pure (no page), so they run
// under node; the entry module gives them their page-wide name.
export const Algorithm = (function () {
  // A whole number from 0 to n - 1.
  const rand = (n) => Math.floor(Math.random() * n);

  function quicksort(list, lo, hi, beforeOrWith) {
    while (lo < hi) {
      const pivot = list[lo];
      let i = lo, j = hi;
      while (i < j) {
        while (i < j && beforeOrWith(pivot, list[j])) j--;
        list[i] = list[j];
        while (i < j && beforeOrWith(list[i], pivot)) i++;
        list[j] = list[i];
      }
      list[i] = pivot;
      // recurse into the smaller side, loop over the larger: bounded depth
      if (i - lo < hi - i) {
        quicksort(list, lo, i - 1, beforeOrWith);
        lo = i + 1;
      } else {
        quicksort(list, i + 1, hi, beforeOrWith);
        hi = i - 1;
      }
    }
  }

  return {
    shuffle(list) {
      const original = list.slice();
      for (let n = 0; n < list.length; n++) {
        const a = rand(list.length), b = rand(list.length);
        [list[a], list[b]] = [list[b], list[a]];
      }
      if (list.length >= 2 && list.every((x, k) => x === original[k])) [list[0], list[1]] = [list[1], list[0]];
      return list;
    },
    Random: (lower, upper) => Math.floor(Math.random() * (upper - lower + 1)) + lower,
    randSelect(list, count) {
      if (list.length < count) return list;
      const picked = [];
      for (let n = 0; n < count; n++) picked.push(list.splice(rand(list.length), 1)[0]);
      return picked;
    },
    randWithProbability(entries) {
      let sum = entries.reduce((s, [w]) => s + w, 0);
      let weights = entries.map(([w]) => w);
      if (sum <= 1) {
        weights = weights.map((w) => w * 100);
        sum = Math.trunc(sum * 100);
      }
      const r = rand(sum);
      let running = 0;
      for (let k = 0; k < entries.length; k++) {
        running += weights[k];
        if (running >= r) return entries[k][1];
      }
      return undefined;
    },
    // Truncates (never rounds) a float to `digits` decimals, digit by digit.
    saveFloatDecimal(value, digits) {
      if (Number.isInteger(value)) return value;
      const text = String(value);
      if (/e/i.test(text)) return Math.trunc(value * 10 ** digits) / 10 ** digits;
      const [whole, fraction = ""] = text.split(".");
      return Number(digits > 0 ? whole + "." + fraction.slice(0, digits) : whole);
    },
    sort(list, beforeOrWith = (a, b) => a <= b) {
      if (!Array.isArray(list)) return undefined;
      quicksort(list, 0, list.length - 1, beforeOrWith);
      return list;
    },
    parseArrayFromString(text) {
      if (typeof text !== "string") return [];
      return text.replace("[", "").replace("]", "").replace('"', "").split(",");
    },
  };
})();
