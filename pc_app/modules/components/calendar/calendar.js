// The month calendar (`CCalendar`): 42 day cells in weeks from Monday, the
// days holding entries marked with their counts, today marked, months
// turned with the arrows. The page gives the dates; nothing here reads the
// clock.
import { expose } from "../../../runtime/modules.js";

const CELLS = 42;
const WEEKDAYS = ["星期一", "星期二", "星期三", "星期四", "星期五", "星期六", "星期日"];

// Monday 0 ... Sunday 6.
const mondayIndex = (date) => (date.getDay() + 6) % 7;
// "year-month-day", unpadded: the key of a day's counts.
const dayKey = (date) => date.getFullYear() + "-" + (date.getMonth() + 1) + "-" + date.getDate();

// The 42 days shown for a month (1 to 12): from the Monday on or before
// its first day.
function grid(year, month) {
  const first = new Date(year, month - 1, 1);
  const back = mondayIndex(first);
  const cells = [];
  for (let i = 0; i < CELLS; i++) {
    const d = new Date(year, month - 1, 1 - back + i);
    cells.push({ date: d, key: dayKey(d), day: d.getDate(), inMonth: d.getMonth() === month - 1 });
  }
  return cells;
}

const weekdayName = (date) => WEEKDAYS[mondayIndex(date)];

// Shows a month in the calendar element. options: {year, month, today
// (Date), chosen (Date or null), counts ({dayKey: n}), choose(date),
// turn(year, month)}.
function render(root, options) {
  if (!root) return;
  const o = options;
  root.querySelector(".calendar-title").textContent = o.year + "年" + o.month + "月";
  const head = root.querySelector(".calendar-weekdays");
  head.replaceChildren(...WEEKDAYS.map((name) => {
    const e = document.createElement("span");
    e.textContent = name;
    return e;
  }));
  const counts = o.counts || {};
  const today = o.today ? dayKey(o.today) : "";
  const chosen = o.chosen ? dayKey(o.chosen) : "";
  const body = root.querySelector(".calendar-grid");
  body.replaceChildren(...grid(o.year, o.month).map((cell) => {
    const e = document.createElement("div");
    e.className = "calendar-day" + (cell.inMonth ? "" : " other") + (cell.key === today ? " today" : "") +
      (cell.key === chosen ? " chosen" : "");
    e.dataset.date = cell.key;
    const n = counts[cell.key] || 0;
    const number = document.createElement("span");
    number.className = "calendar-number";
    number.textContent = cell.day;
    e.append(number);
    if (n > 0) {
      e.classList.add("marked");
      const badge = document.createElement("span");
      badge.className = "calendar-count";
      badge.textContent = n;
      e.append(badge);
      e.addEventListener("click", () => { if (typeof o.choose === "function") o.choose(cell.date); });
    }
    return e;
  }));
  const turn = (step) => () => {
    const d = new Date(o.year, o.month - 1 + step, 1);
    if (typeof o.turn === "function") o.turn(d.getFullYear(), d.getMonth() + 1);
  };
  root.querySelector(".calendar-prev").onclick = turn(-1);
  root.querySelector(".calendar-next").onclick = turn(1);
}

export const CCalendar = Object.freeze({ grid, weekdayName, dayKey, render, WEEKDAYS });
expose({ CCalendar });
