// <qmr-movie-player src="..."> plays a lesson video through the client's own
// player (WebKit's <video> cannot show its pictures). The element draws on a
// canvas: the native player's video thread leaves each new picture in a
// locked slot, and the next animation frame has it written into the
// canvas's ImageData and puts the part that changed. Animation frames are
// requested only while pictures wait (the native side raises "picture"
// when one reaches an empty slot): a paused or still page does not wake.
// Methods (argument counts are strict, as for native methods): play(cb),
// seek(seconds, delayMs, cb), stop(), pause(), resume(), get_duration(),
// set_position(seconds), get_position(), get_volume(), set_volume(volume),
// get_is_ended(), set_encrypt(flag), get_status(), get_fps().
// Events: "started" (first picture of a playback) and "stopped".
// Where the window process can paint over the page (the usual case), the
// pictures never enter the page: the element reports its box, and the parts
// of it that the page draws above the video (popups, the blackboard box),
// and the window process paints each picture natively in a surface there.
(() => {
  if (customElements.get('qmr-movie-player')) return;

  const METHODS = {
    play: 1, seek: 3, stop: 0, pause: 0, resume: 0, get_duration: 0, set_position: 1, get_position: 0,
    get_volume: 0, set_volume: 1, get_is_ended: 0, set_encrypt: 1, get_status: 0, get_fps: 0,
  };

  class QmrMoviePlayer extends HTMLElement {
    static get observedAttributes() { return ['src']; }

    constructor() {
      super();
      this._canvas = document.createElement('canvas');
      this._canvas.style.width = '100%';
      this._canvas.style.height = '100%';
      this._canvas.style.display = 'block';
      this._native = null;
      this._frameRequest = 0;
      this._image = null;
    }

    connectedCallback() {
      if (!this._canvas.isConnected) this.appendChild(this._canvas);
      if (this._native) return;
      this._native = view.MovieBehavior_create({
        started: () => this.dispatchEvent(new Event('started')),
        stopped: () => this.dispatchEvent(new Event('stopped')),
        picture: () => wake(),
      });
      this._native.setSource(this.getAttribute('src') || '');
      if (this._native.place([0, 0, 0, 0], false, [])) {
        this._followBox();
        return;
      }
      // The native side writes into one ImageData in place (made again only
      // when the picture's size changes): no per-picture copy or garbage in
      // script. The ImageData always holds what the canvas shows, so only
      // the part of a picture that changed is put again.
      const context = this._canvas.getContext('2d');
      const wake = () => {
        if (!this._frameRequest && this._native) this._frameRequest = requestAnimationFrame(paint);
      };
      const paint = () => {
        this._frameRequest = 0;
        if (!this._native) return;
        let changed = this._native.paint(this._image);
        if (changed && !Array.isArray(changed)) {
          this._image = new ImageData(changed.width, changed.height);
          this._canvas.width = changed.width;
          this._canvas.height = changed.height;
          changed = this._native.paint(this._image);
        }
        if (Array.isArray(changed) && changed[2] > 0)
          context.putImageData(this._image, 0, 0, changed[0], changed[1], changed[2], changed[3]);
        // A second picture came while this one waited: no event tells of it.
        if (this._native.waiting()) wake();
      };
      wake();
    }

    // Keeps the window process's surface on the element's box: layout,
    // scrolling, resizing, and elements above it coming, moving and going.
    // A change in the document is looked into only when it can touch the
    // box (a clock or a caption elsewhere costs no probe), and place() is
    // called only when its answer changed.
    _followBox() {
      let queued = 0, everything = false, last = null;
      const changedNodes = new Set();
      const report = () => {
        queued = 0;
        if (!this._native) return;
        const box = this.getBoundingClientRect();
        const look = everything || !last || !sameRect(box, last.box) ||
          [...changedNodes].some(node => touches(node, this, last));
        everything = false;
        changedNodes.clear();
        if (!look) return;
        const [where, shows, covered, above] = surfacePlace(this);
        const key = JSON.stringify([where, shows, covered]);
        if (!last || key !== last.key) this._native.place(where, shows, covered);
        last = {key, box, shows, above};
      };
      const later = () => {
        everything = true;
        if (!queued) queued = requestAnimationFrame(report);
      };
      const mutated = records => {
        for (const record of records) {
          changedNodes.add(record.target);
          for (const node of record.removedNodes) changedNodes.add(node);
        }
        if (!queued) queued = requestAnimationFrame(report);
      };
      const resized = new ResizeObserver(later);
      resized.observe(this);
      const changed = new MutationObserver(mutated);
      changed.observe(document.documentElement, {subtree: true, childList: true, attributes: true, characterData: true});
      document.addEventListener('scroll', later, {capture: true, passive: true});
      window.addEventListener('resize', later);
      document.addEventListener('visibilitychange', later);
      this._unfollow = () => {
        cancelAnimationFrame(queued);
        resized.disconnect();
        changed.disconnect();
        document.removeEventListener('scroll', later, {capture: true});
        window.removeEventListener('resize', later);
        document.removeEventListener('visibilitychange', later);
      };
      report();
    }

    disconnectedCallback() {
      cancelAnimationFrame(this._frameRequest);
      this._frameRequest = 0;
      if (this._unfollow) this._unfollow();
      this._unfollow = null;
      if (this._native) {
        this._native.release();  // playback stopped, threads joined
        this._native = null;
      }
    }

    attributeChangedCallback(name, old, value) {
      if (this._native) this._native.setSource(value || '');
    }

    // Pictures painted, replaced before painting, and handed in.
    frameCounts() {
      return this._native ? this._native.frameCounts() : {delivered: 0, shown: 0, skipped: 0};
    }
  }

  // Points of the box looked at for what the page shows above the video.
  const PROBE_COLUMNS = 32, PROBE_ROWS = 18;

  const meet = (a, b) => {
    const left = Math.max(a.left, b.left), top = Math.max(a.top, b.top);
    const right = Math.min(a.right, b.right), bottom = Math.min(a.bottom, b.bottom);
    return right > left && bottom > top ? {left, top, right, bottom} : null;
  };
  const asArray = r => [r.left, r.top, r.right - r.left, r.bottom - r.top];

  const sameRect = (a, b) => a.left === b.left && a.top === b.top && a.width === b.width && a.height === b.height;

  // Whether a changed node (its text, children or attributes) can move or
  // cover the element's box, given the last look: an ancestor of it, an
  // element that was above it, or one whose box (or a descendant's) now
  // meets the part that shows. Removed nodes are out of layout: only what
  // was above matters.
  function touches(node, element, last) {
    const target = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
    if (!target) return false;
    if (target.contains(element)) return target.isConnected;
    if (element.contains(target)) return false;
    if (last.above.some(above => target === above || target.contains(above))) return true;
    if (!last.shows || !target.isConnected) return false;
    const shows = {left: last.shows[0], top: last.shows[1], right: last.shows[0] + last.shows[2],
                   bottom: last.shows[1] + last.shows[3]};
    if (meet(target.getBoundingClientRect(), shows)) return true;
    for (const inner of target.getElementsByTagName('*'))
      if (meet(inner.getBoundingClientRect(), shows)) return true;
    return false;
  }

  // (box, shows, covered, above) for the native place(): the element's box
  // in the view, the part of it that shows (false: none), the rectangles
  // within that part where the page draws something above it, and the
  // elements drawn there (not passed on).
  function surfacePlace(element) {
    const box = element.getBoundingClientRect();
    let shows = document.visibilityState === 'visible' && getComputedStyle(element).visibility === 'visible' ?
      meet(box, {left: 0, top: 0, right: innerWidth, bottom: innerHeight}) : null;
    // Scrolling containers cut the box too.
    for (let up = element.parentElement; shows && up && up !== document.documentElement; up = up.parentElement) {
      if (getComputedStyle(up).overflow !== 'visible') shows = meet(shows, up.getBoundingClientRect());
    }
    if (!shows) return [asArray(box), false, [], []];
    const above = new Set();
    const stepX = (shows.right - shows.left) / PROBE_COLUMNS, stepY = (shows.bottom - shows.top) / PROBE_ROWS;
    for (let row = 0; row <= PROBE_ROWS; row++) {
      for (let column = 0; column <= PROBE_COLUMNS; column++) {
        const x = Math.min(shows.left + column * stepX, shows.right - 1), y = Math.min(shows.top + row * stepY, shows.bottom - 1);
        const hit = document.elementFromPoint(x, y);
        if (hit && hit !== element && !element.contains(hit) && !hit.contains(element)) above.add(hit);
      }
    }
    const covered = [];
    for (const hit of above) {
      const part = meet(hit.getBoundingClientRect(), shows);
      if (part) covered.push(asArray(part));
    }
    return [asArray(box), asArray(shows), covered.slice(0, 16), [...above]];
  }

  for (const [name, count] of Object.entries(METHODS)) {
    QmrMoviePlayer.prototype[name] = function (...args) {
      if (args.length !== count)
        throw new TypeError(`qmr-movie-player.${name} takes ${count} arguments, got ${args.length}`);
      if (!this._native) throw new Error('qmr-movie-player is not in a document');
      return this._native.call(name, args);
    };
  }

  customElements.define('qmr-movie-player', QmrMoviePlayer);
})();
