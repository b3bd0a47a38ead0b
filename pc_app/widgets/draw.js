// Drawing aspects: `Pie` (a ring with an arc for a value from 0 to 1) and
// `Star` (a filled five-pointed star), painted as the element's background.
// Their parameters are CSS custom properties of the element: `--band`,
// `--sector` and `--circle` for Pie, `--star-color` for Star.
import { expose } from "../runtime/modules.js";
import { Behaviour } from "../runtime/behaviour.js";

// Paints with `paint(context, width, height)` into the element's
// background at the screen's pixel density.
function paintBackground(el, paint) {
  const w = el.clientWidth, h = el.clientHeight;
  if (w === 0 || h === 0) return;
  const scale = window.devicePixelRatio || 1;
  const canvas = document.createElement("canvas");
  canvas.width = Math.round(w * scale);
  canvas.height = Math.round(h * scale);
  const context = canvas.getContext("2d");
  context.scale(scale, scale);
  paint(context, w, h);
  el.style.backgroundImage = "url(" + canvas.toDataURL() + ")";
  el.style.backgroundSize = "100% 100%";
  el.style.backgroundRepeat = "no-repeat";
}

// A custom property of the element, or the fallback when it is not set.
function param(el, name, fallback) {
  const v = getComputedStyle(el).getPropertyValue(name).trim();
  return v || fallback;
}

// A CSS length in pixels, measured in the element itself ("dip" is a pixel).
function lengthOf(el, text) {
  const probe = document.createElement("i");
  probe.style.cssText = "position:absolute;visibility:hidden;padding:0;border:0;width:" + text.replace(/dip$/, "px");
  el.append(probe);
  const px = probe.getBoundingClientRect().width;
  probe.remove();
  return px;
}

// Repaints whenever the element changes size.
const resized = new ResizeObserver((entries) => {
  for (const e of entries) if (e.target.qmRepaint) e.target.qmRepaint();
});

export const Pie = {
  attached(el) {
    let shown = parseFloat(el.getAttribute("value"));
    if (Number.isNaN(shown)) shown = 0.0;
    let target = shown, animation = 0;
    const paint = () =>
      paintBackground(el, (g, w, h) => {
        const band = lengthOf(el, param(el, "--band", "10dip"));
        const radius = Math.min(w, h) / 2 - band / 2;
        if (radius <= 0) return;
        g.lineWidth = band + 0.5;
        g.strokeStyle = param(el, "--circle", "rgb(230, 230, 230)");
        g.beginPath();
        g.arc(w / 2, h / 2, radius, 0, 2 * Math.PI);
        g.stroke();
        if (shown <= 0) return;
        const start = (270 * Math.PI) / 180;
        g.strokeStyle = param(el, "--sector", "rgb(100, 0, 0)");
        g.beginPath();
        g.arc(w / 2, h / 2, radius, start, start + 2 * Math.PI * shown);
        g.stroke();
      });
    el.qmRepaint = paint;
    // Setting a value draws the arc from 0 up to it in 500 ms; a newer
    // value takes over from an animation still running.
    Object.defineProperty(el, "value", {
      configurable: true,
      get: () => target,
      set(v) {
        const to = Number(v);
        if (Number.isNaN(to)) return;
        target = to;
        const mine = ++animation;
        const began = performance.now();
        const step = (now) => {
          if (mine !== animation) return;
          const progress = Math.min(1, (now - began) / 500);
          shown = to * progress;
          paint();
          if (progress < 1) requestAnimationFrame(step);
        };
        shown = 0;
        paint();
        requestAnimationFrame(step);
      },
    });
    resized.observe(el);
    paint();
  },
  detached(el) {
    resized.unobserve(el);
  },
};

export const Star = {
  attached(el) {
    el.qmRepaint = () =>
      paintBackground(el, (g, w, h) => {
        const inner = w / 2 / 2, outer = (h / 2) * 0.8;
        const turn = (54 * Math.PI) / 180;
        g.fillStyle = param(el, "--star-color", "#CCC");
        g.beginPath();
        for (let k = 0; k < 10; k++) {
          const r = k % 2 === 0 ? outer : inner;
          const a = turn + (k * Math.PI) / 5;
          g.lineTo(w / 2 + r * Math.cos(a), h / 2 + r * Math.sin(a));
        }
        g.closePath();
        g.fill();
      });
    resized.observe(el);
    el.qmRepaint();
  },
  detached(el) {
    resized.unobserve(el);
  },
};

Behaviour.attach("pie-chart", Pie);
Behaviour.attach(".star", Star);
expose({ Pie, Star });
