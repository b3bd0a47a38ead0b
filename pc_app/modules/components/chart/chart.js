// The chart component ("统计图"): line, area and bar charts drawn on a
// canvas, shared by the statistics and analysis screens.
// `CChart(element, data)` shows the element and gives it the chart data
// {labels, datasets: [{title, unit, color, values}]}; the element's class
// ("lines", "area" or "bar") picks the kind. A click on a band posts a
// "click" CustomEvent whose `detail` is the band's index.
import { expose } from "../../../runtime/modules.js";

const FONT_PX = 12;
const PAD = 8;
const INTERPOLATION = 1.0; // how far the line bends between points
const LEAN = Math.PI / 6; // crowded labels lean by 30 degrees

// From the smaller of 0 and the smallest value to the larger of 0 and
// the largest. Equal ends can only be all zeros (or no values): those
// run from 0 to 2, so no axis goes below a count that cannot be negative.
function range(datasets) {
  let low = 0, high = 0;
  for (const set of datasets || [])
    for (const v of set.values || []) {
      if (typeof v !== "number" || !Number.isFinite(v)) continue;
      low = Math.min(low, v);
      high = Math.max(high, v);
    }
  return low === high ? [0, 2] : [low, high];
}

// The value labels: the range's width as m x 10^e (0.1 < m <= 1) gives
// the band count floor(10 m) + 1 with steps of 0.1 x 10^e, or half as
// many bands of 0.2 x 10^e when that is more than 5.
function ticks(low, high) {
  let m = high - low, e = 0;
  while (m > 1) { m /= 10; e += 1; }
  while (m <= 0.1) { m *= 10; e -= 1; }
  const count = Math.floor(10 * m + 1e-9) + 1;
  const factor = count > 5 ? 0.2 : 0.1;
  const decimals = e > 0 ? 0 : 1 - e;
  const step = factor * Math.pow(10, e);
  const clean = (x) => Number(x.toFixed(Math.max(decimals, 0) + 2));
  const top = clean(Math.ceil(clean(high / step)) * step);
  const values = [];
  for (let i = 0; ; i += 1) {
    const v = clean(top - i * step);
    values.push(v);
    if (v <= low || i > 100) break;
  }
  return { step, top, decimals, values, labels: values.map((v) => v.toFixed(decimals)) };
}

function kindOf(element) {
  for (const kind of ["lines", "area", "bar"]) if (element.classList.contains(kind)) return kind;
  return "lines";
}

function cssColour(element, name, fallback) {
  const v = getComputedStyle(element).getPropertyValue(name).trim();
  return v || fallback;
}

function withAlpha(colour, alpha) {
  const m = /^rgba?\(([^)]+)\)$/.exec(colour.replace(/\s+/g, ""));
  if (m) {
    const [r, g, b] = m[1].split(",");
    return "rgba(" + r + "," + g + "," + b + "," + alpha + ")";
  }
  return colour;
}

class ChartView {
  constructor(element) {
    this.element = element;
    this.data = { labels: [], datasets: [] };
    this.hover = -1;
    this.selected = -1;
    this.canvas = document.createElement("canvas");
    this.canvas.className = "chart-canvas";
    this.bubble = document.createElement("div");
    this.bubble.className = "chart-bubble hide";
    element.replaceChildren(this.canvas, this.bubble);
    this.canvas.addEventListener("mousemove", (e) => this.pointer(e));
    this.canvas.addEventListener("mouseleave", () => this.pointer(null));
    this.canvas.addEventListener("mouseup", (e) => this.press(e));
    // Listeners of the element hear only the posted band clicks.
    element.addEventListener("click", (e) => { if (e.isTrusted) e.stopImmediatePropagation(); }, true);
    new ResizeObserver(() => this.draw()).observe(element);
  }

  setData(data) {
    this.data = { labels: (data && data.labels) || [], datasets: (data && data.datasets) || [] };
    this.hover = -1;
    this.selected = -1;
    this.draw();
  }

  // Where the bands start: after the value label column, and far enough
  // right that every leaning label (it ends at its band's centre and
  // reaches left and down from there) starts inside the chart.
  bandsLeft(labelWidths, column, width) {
    const count = Math.max(labelWidths.length, 1);
    let left = column;
    // a wider start narrows the bands, which can lean more labels: again
    // until nothing changes (each round only moves the start right)
    for (let round = 0; round < 4; round += 1) {
      const band = (width - left) / count;
      let needed = column;
      labelWidths.forEach((w, i) => {
        if (w <= band) return;
        // left + (i + 0.5) * (width - left) / count - w * cos >= PAD / 2
        const share = (i + 0.5) / count;
        needed = Math.max(needed, (PAD / 2 + w * Math.cos(LEAN) - share * width) / (1 - share));
      });
      if (Math.ceil(needed) <= left) break;
      left = Math.ceil(needed);
    }
    return left;
  }

  // Layout in CSS pixels (dip): the label column, the bands, the scale.
  measure(ctx, width, height) {
    const [low, high] = range(this.data.datasets);
    const t = ticks(low, high);
    let labelWidth = 0;
    for (const text of t.labels) labelWidth = Math.max(labelWidth, ctx.measureText(text).width);
    const labelWidths = this.data.labels.map((text) => ctx.measureText(text).width);
    const left = this.bandsLeft(labelWidths, Math.ceil(labelWidth) + PAD, width);
    const top = FONT_PX;
    const count = Math.max(this.data.labels.length, 1);
    // leaning labels (wider than their band) need room below the bands
    const widest = Math.max(0, ...labelWidths);
    const leaning = widest > (width - left) / count;
    const bottom = height - PAD - (leaning ? Math.ceil(widest / 2 + FONT_PX) : FONT_PX * 2);
    const gap = t.values.length > 1 ? (bottom - top) / (t.values.length - 1) : 0;
    const scale = t.step > 0 ? gap / t.step : 0;
    return {
      low, high, ticks: t, left, top, bottom, gap, scale,
      zeroY: top + t.top * scale,
      bandWidth: (width - left) / count,
      width, height,
    };
  }

  y(layout, v) {
    return layout.zeroY - v * layout.scale;
  }

  colour(index, set) {
    return set.color || cssColour(this.element, "--chart-color-" + index, "rgb(63, 135, 224)");
  }

  draw() {
    const el = this.element;
    const width = el.clientWidth, height = el.clientHeight;
    if (!width || !height) return;
    const dpr = window.devicePixelRatio || 1;
    this.canvas.width = Math.round(width * dpr);
    this.canvas.height = Math.round(height * dpr);
    this.canvas.style.width = width + "px";
    this.canvas.style.height = height + "px";
    const ctx = this.canvas.getContext("2d");
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.clearRect(0, 0, width, height);
    ctx.font = FONT_PX + "px sans-serif";
    const L = (this.layout = this.measure(ctx, width, height));
    const text = cssColour(el, "--chart-text", "rgb(120, 120, 120)");
    const grid = cssColour(el, "--chart-grid", "rgb(230, 230, 230)");
    const highlight = cssColour(el, "--chart-highlight", "rgb(63, 135, 224)");

    // value labels and their lines
    ctx.textBaseline = "middle";
    ctx.textAlign = "right";
    L.ticks.labels.forEach((label, i) => {
      const y = L.top + i * L.gap;
      ctx.fillStyle = text;
      ctx.fillText(label, L.left - PAD / 2, y);
      ctx.fillStyle = grid;
      ctx.fillRect(L.left, Math.round(y), width - L.left, 1);
    });

    // pointer tint and the selected band's strip
    if (this.hover >= 0) {
      ctx.fillStyle = withAlpha(highlight, 0.05);
      ctx.fillRect(L.left + this.hover * L.bandWidth, 0, L.bandWidth, L.bottom);
    }
    if (this.selected >= 0) {
      ctx.fillStyle = highlight;
      ctx.fillRect(L.left + this.selected * L.bandWidth, L.bottom - 3, L.bandWidth, 3);
    }

    // data labels under their bands
    ctx.textAlign = "center";
    ctx.textBaseline = "top";
    ctx.fillStyle = text;
    this.data.labels.forEach((label, i) => {
      const x = L.left + (i + 0.5) * L.bandWidth;
      ctx.save();
      ctx.translate(x, L.bottom + PAD / 2);
      // crowded labels lean so they do not overlap
      if (ctx.measureText(label).width > L.bandWidth) {
        ctx.rotate(-LEAN);
        ctx.textAlign = "right";
      }
      ctx.fillText(label, 0, 0);
      ctx.restore();
    });

    const kind = kindOf(el);
    if (kind === "bar") this.drawBars(ctx, L);
    else this.data.datasets.forEach((set, i) => this.drawLine(ctx, L, set, this.colour(i, set), kind === "area"));
  }

  points(L, set) {
    return (set.values || []).map((v, i) => [L.left + (i + 0.5) * L.bandWidth, this.y(L, Number(v) || 0)]);
  }

  // A smoothed line through the points (Catmull-Rom as Bezier pieces).
  path(ctx, pts) {
    ctx.moveTo(pts[0][0], pts[0][1]);
    for (let i = 0; i + 1 < pts.length; i += 1) {
      const p0 = pts[Math.max(i - 1, 0)], p1 = pts[i], p2 = pts[i + 1], p3 = pts[Math.min(i + 2, pts.length - 1)];
      const k = INTERPOLATION / 6;
      ctx.bezierCurveTo(p1[0] + (p2[0] - p0[0]) * k, p1[1] + (p2[1] - p0[1]) * k,
                        p2[0] - (p3[0] - p1[0]) * k, p2[1] - (p3[1] - p1[1]) * k, p2[0], p2[1]);
    }
  }

  drawLine(ctx, L, set, colour, filled) {
    const pts = this.points(L, set);
    if (!pts.length) return;
    if (filled) {
      ctx.beginPath();
      this.path(ctx, pts);
      ctx.lineTo(pts[pts.length - 1][0], L.zeroY);
      ctx.lineTo(pts[0][0], L.zeroY);
      ctx.closePath();
      ctx.fillStyle = withAlpha(colour, 0.5);
      ctx.fill();
    }
    ctx.beginPath();
    this.path(ctx, pts);
    ctx.strokeStyle = colour;
    ctx.lineWidth = 3;
    ctx.stroke();
    ctx.fillStyle = colour;
    for (const [x, y] of pts) {
      ctx.beginPath();
      ctx.arc(x, y, 5, 0, Math.PI * 2);
      ctx.fill();
    }
  }

  // One bar per dataset side by side in the middle half of each band.
  drawBars(ctx, L) {
    const sets = this.data.datasets;
    const barWidth = (L.bandWidth / 2) / Math.max(sets.length, 1);
    sets.forEach((set, s) => {
      ctx.fillStyle = this.colour(s, set);
      (set.values || []).forEach((v, i) => {
        const x = L.left + i * L.bandWidth + L.bandWidth / 4 + s * barWidth;
        const y = this.y(L, Number(v) || 0);
        ctx.fillRect(x, Math.min(y, L.zeroY), barWidth, Math.abs(L.zeroY - y));
      });
    });
  }

  bandAt(event) {
    const L = this.layout;
    if (!L || !event) return -1;
    const box = this.canvas.getBoundingClientRect();
    const x = event.clientX - box.left, y = event.clientY - box.top;
    if (x < L.left || y > L.bottom) return -1;
    const band = Math.floor((x - L.left) / L.bandWidth);
    return band >= 0 && band < this.data.labels.length ? band : -1;
  }

  pointer(event) {
    const band = this.bandAt(event);
    if (band !== this.hover) {
      this.hover = band;
      this.draw();
    }
    this.showBubble(band, event);
  }

  showBubble(band, event) {
    if (band < 0) return this.bubble.classList.add("hide");
    const heading = document.createElement("h4");
    heading.textContent = this.data.labels[band];
    const rows = this.data.datasets.map((set, i) => {
      const row = document.createElement("div");
      const value = document.createElement("span");
      value.style.color = this.colour(i, set);
      value.textContent = String(Number((set.values || [])[band]) || 0);
      row.append(set.title || "", value, set.unit || "");
      return row;
    });
    this.bubble.replaceChildren(heading, ...rows);
    this.bubble.classList.remove("hide");
    const box = this.element.getBoundingClientRect();
    const x = event.clientX - box.left + 12;
    this.bubble.style.left = Math.min(x, box.width - this.bubble.offsetWidth) + "px";
    this.bubble.style.top = Math.max(event.clientY - box.top - this.bubble.offsetHeight - 8, 0) + "px";
  }

  press(event) {
    const band = this.bandAt(event);
    if (band < 0) return;
    this.selected = band;
    this.draw();
    setTimeout(() => this.element.dispatchEvent(new CustomEvent("click", { detail: band })), 0);
  }
}

export function CChart(element, data) {
  if (!element) return null;
  element.classList.remove("hide");
  if (!element.chart) element.chart = new ChartView(element);
  element.chart.setData(data);
  return element.chart;
}
CChart.range = range;
CChart.ticks = ticks;
expose({ CChart });
