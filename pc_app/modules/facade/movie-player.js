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

    disconnectedCallback() {
      cancelAnimationFrame(this._frameRequest);
      this._frameRequest = 0;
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
