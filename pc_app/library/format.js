// The screens' formatters of sizes, durations, test types and scores. Pure:
// no page, no native object, so they run under node as they stand.

// 1536 -> "1.50 KB" (the updater shows one decimal: "1.5 KB"); whole
// multiples without decimals, below one byte "0 B".
export function formatFileSize(bytes, decimals = 2) {
  if (!(bytes >= 1)) return Math.trunc(bytes) + " B";
  const units = [[1024 ** 3, "GB"], [1024 ** 2, "MB"], [1024, "KB"], [1, "B"]];
  const [size, unit] = units.find(([s]) => bytes >= s);
  return bytes % size === 0 ? Math.trunc(bytes / size) + " " + unit : (bytes / size).toFixed(decimals) + " " + unit;
}

// Minutes for 8 seconds a question, rounded up for whole counts.
export const calcEstimatedTestTime = (questions) =>
  Number.isInteger(questions) ? Math.trunc((questions * 8 + 59) / 60) : (questions * 8 + 59) / 60;

export function formatTime(milliseconds) {
  if (!Number.isFinite(milliseconds) || Math.abs(milliseconds) < 60000) return "0分";
  const minutes = Math.trunc(Math.trunc(Math.abs(milliseconds)) / 60000);
  const hours = Math.trunc(minutes / 60), rest = minutes % 60;
  return (milliseconds < 0 ? "-" : "") + (hours > 0 ? hours + "小时" : "") + (rest > 0 ? rest + "分" : "");
}

export const formatFloat = (number) => String(number);

export const testTypeToText = (type) =>
  ({ 1: "词汇量测试", 2: "课时学前测试", 3: "课时学后测试", 4: "学前总测试", 5: "学后总测试", 6: "备忘本测试", 7: "作文知识点测试", 8: "课程测试" })[type];

export function calcScoreType(score) {
  if (score >= 90 && score <= 100) return "good";
  if (score >= 80 && score < 90) return "normal";
  if (score >= 0 && score < 80) return "bad";
  return undefined;
}

// printf-style texts of the screens: each value fills the next "%s", "%d"
// or "%f" in turn; placeholders without a value stay as they are. Values
// are put in whole, so a value holding "%s" is never filled again.
export function format(text, ...values) {
  let next = 0;
  return String(text).replace(/%[sdf]/g, (mark) => (next < values.length ? String(values[next++]) : mark));
}
