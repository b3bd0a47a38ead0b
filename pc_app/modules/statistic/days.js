// The statistics chart's days: labels and the two series of a day list.
// No page objects here, so the rules run under node as well.

// Day names by the engine's day numbering: 0 is Monday.
export const DAY_NAMES = ["周一", "周二", "周三", "周四", "周五", "周六", "周日"];

// JavaScript counts from Sunday; the engine from Monday.
export const engineDay = (date) => (date.getDay() + 6) % 7;
export const dayName = (date) => DAY_NAMES[engineDay(date)];

// "2026-12-14" -> "周一 12.14" (the date read as a local day).
export function dayLabel(text) {
  const [y, m, d] = String(text).split("-").map(Number);
  const date = new Date(y, m - 1, d);
  return dayName(date) + " " + (date.getMonth() + 1) + "." + date.getDate();
}

// The chart's labels and its new and reviewed counts; without entries one
// empty day, today.
export function chartData(list, today = new Date()) {
  const entries = list && list.length ? list : null;
  return {
    labels: entries ? entries.map((e) => dayLabel(e.day)) : [dayName(today) + " " + today.getDate()],
    datasets: [
      { title: "新学词条数：", unit: "个", color: "rgb(63, 135, 224)", values: entries ? entries.map((e) => Number(e.n) || 0) : [0] },
      { title: "复习词条数：", unit: "个", color: "rgb(255, 103, 103)", values: entries ? entries.map((e) => Number(e.r) || 0) : [0] },
    ],
  };
}
