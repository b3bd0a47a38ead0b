// `Drag`: an area (class "drag-area") whose children of the class "drag"
// the user moves with the mouse. A child follows the pointer, kept inside
// the area's inner box, through its left and top margins; it carries the
// class "drag-source" while it moves.
import { expose } from "../runtime/modules.js";
import { Behaviour } from "../runtime/behaviour.js";

const px = (text) => parseFloat(text) || 0;

// The area's inner size: content box without padding and border.
function innerSize(area) {
  const style = getComputedStyle(area);
  return {
    width: area.clientWidth - px(style.paddingLeft) - px(style.paddingRight),
    height: area.clientHeight - px(style.paddingTop) - px(style.paddingBottom),
  };
}

const clamp = (v, low, high) => Math.max(low, Math.min(v, high));

const resized = new ResizeObserver((entries) => {
  for (const e of entries) if (e.target.qmDragArea) e.target.qmDragArea.size = innerSize(e.target);
});

function start(area, state, child, event) {
  const style = getComputedStyle(child);
  const from = { x: event.clientX, y: event.clientY, left: px(style.marginLeft), top: px(style.marginTop) };
  child.classList.add("drag-source");
  const move = (e) => {
    const maxLeft = Math.max(0, state.size.width - child.offsetWidth);
    const maxTop = Math.max(0, state.size.height - child.offsetHeight);
    child.style.marginLeft = clamp(from.left + e.clientX - from.x, 0, maxLeft) + "px";
    child.style.marginTop = clamp(from.top + e.clientY - from.y, 0, maxTop) + "px";
    e.preventDefault();
  };
  const stop = () => {
    child.classList.remove("drag-source");
    document.removeEventListener("mousemove", move, true);
    document.removeEventListener("mouseup", stop, true);
    state.stop = null;
  };
  document.addEventListener("mousemove", move, true);
  document.addEventListener("mouseup", stop, true);
  state.stop = stop;
}

export const Drag = {
  attached(area) {
    const state = { size: innerSize(area), stop: null };
    area.qmDragArea = state;
    state.down = (event) => {
      if (event.button !== 0 || state.stop) return;
      const child = event.target instanceof Element ? event.target.closest(".drag") : null;
      if (!child || child.parentElement !== area) return;
      event.preventDefault(); // no text selection while dragging
      start(area, state, child, event);
    };
    area.addEventListener("mousedown", state.down);
    resized.observe(area);
  },
  detached(area) {
    const state = area.qmDragArea;
    if (!state) return;
    if (state.stop) state.stop();
    area.removeEventListener("mousedown", state.down);
    resized.unobserve(area);
    delete area.qmDragArea;
  },
};

Behaviour.attach(".drag-area", Drag);
expose({ Drag });
