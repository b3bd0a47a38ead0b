// `AudioElement`: the pronunciation player of an element (class
// "audio-element"). Each element owns one native SDL object. Clips play on
// pool workers; a 100 ms check hands the next queued clip over once the
// last one stopped, and a 60 ms check restarts a looping background sound.
import { expose } from "../runtime/modules.js";
import { Behaviour } from "../runtime/behaviour.js";
import { Log } from "../library/log.js";

const STOPPED = "Stopped";
// A background sound that cannot start (no sound device) is tried again
// after a pause doubling from 1 s to a minute, not at every check.
const LOOP_RETRY_FIRST_MS = 1000;
const LOOP_RETRY_MOST_MS = 60000;
// Its failure is logged once, until a background sound plays again.
let loopFailureLogged = false;
// A failed sound's message is what the sound device said the first time
// it failed since it last opened (ALSA's own words included), handed out
// once by the native side, else empty: it goes to the client's log.
const logDeviceReport = (message) => { if (message) Log.warning("%s", String(message)); };
// Bytes, also when made by a script of another frame.
const isBytes = (x) => Object.prototype.toString.call(x) === "[object Uint8Array]";

function attached(el) {
  console.log("AudioElement::attached");
  const sound = view.SDL_create();
  const state = { next: null, playing: null, starting: false, loop: null };
  el.qmAudio = { sound, state };

  // A later call before the clip starts replaces it.
  el.playAudio = (sources, speed = 1.0, finish = null, word = "") => {
    state.next = {
      word, data: sources, speed, finish,
      error: () => console.log("play audio error, word: " + word),
    };
  };
  el.stopPlayAudio = () => sound.stopPlay({});
  el.playStatus = () => sound.playStatus();

  // Starts the loop's clip again whenever the queued device ran dry; a
  // start still on its way is not doubled, a failed one waits its pause.
  el.mixPlayAudio = (sources, speed = 1.0) => {
    if (!isBytes(sources)) throw new TypeError("data require byte type.");
    if (state.loop) clearInterval(state.loop.timer);
    const loop = { wanted: true, pending: false, timer: 0, failures: 0, retryAt: 0 };
    const begin = () => {
      loop.pending = true;
      view.threadTask(sound, "mixPlayAudio", {
        data: sources, speed,
        success: () => {
          loop.pending = false;
          loop.failures = 0;
          loopFailureLogged = false;
        },
        error: (message) => {
          loop.pending = false;
          const pause = Math.min(LOOP_RETRY_MOST_MS, LOOP_RETRY_FIRST_MS * 2 ** loop.failures);
          loop.failures += 1;
          loop.retryAt = Date.now() + pause;
          logDeviceReport(message);
          if (loopFailureLogged) return;
          loopFailureLogged = true;
          console.log("background sound cannot play, tried again later");
        },
      });
    };
    loop.timer = setInterval(() => {
      if (!loop.wanted) return clearInterval(loop.timer);
      if (!loop.pending && Date.now() >= loop.retryAt && sound.mixPlayStatus() === STOPPED) begin();
    }, 60);
    state.loop = loop;
    begin();
  };
  el.stopMixPlayAudio = () => {
    if (!state.loop) return;
    state.loop.wanted = false;
    clearInterval(state.loop.timer);
    state.loop = null;
    view.threadTask(sound, "stopMixPlay", {});
  };

  // The clip being started is not finished yet: its worker has not
  // opened it, so the player may still read Stopped.
  state.timer = setInterval(() => {
    if (state.starting || sound.playStatus() !== STOPPED) return;
    const done = state.playing;
    state.playing = null;
    if (done && typeof done.finish === "function") done.finish();
    if (!state.next) return;
    const clip = state.next;
    state.next = null;
    // Finished at the next check whether it plays or fails.
    state.playing = clip;
    // The worker reports nothing when the native call refuses its data.
    if (!isBytes(clip.data)) return clip.error();
    state.starting = true;
    view.threadTask(sound, "playAudio", {
      word: clip.word, data: clip.data, speed: clip.speed, finish: clip.finish,
      success: () => { state.starting = false; },
      error: (message) => {
        state.starting = false;
        logDeviceReport(message);
        clip.error();
      },
    });
  }, 100);
}

function detached(el) {
  console.log("AudioElement::detached");
  const audio = el.qmAudio;
  if (!audio) return;
  clearInterval(audio.state.timer);
  el.stopMixPlayAudio();
  // A page that goes away leaves no sound playing.
  audio.sound.destroy();
  delete el.qmAudio;
}

export const AudioElement = { attached, detached };
Behaviour.attach(".audio-element", AudioElement);
expose({ AudioElement });
