// The pages' sound object: volume, clip length and voice recording over
// one native SDL object, made at the first call: its native module (FFmpeg,
// SDL) is loaded then, not while the client starts.
import { expose } from "../runtime/modules.js";

export const SDL = (function () {
  let made = null;
  const sound = () => made || (made = view.SDL_create());
  // A bare function stands for the success handler.
  const handlers = (callback) => (typeof callback === "function" ? { success: callback } : callback || {});
  return {
    getVolume: (callback) => sound().getVolume(handlers(callback)),
    setVolume: (volume) =>
      sound().setVolume({ volume, success() {}, error: (message) => console.log(String(message)) }),
    // {duration: milliseconds} of a clip given as bytes.
    audioInfo: (sources) => sound().audioInfo({ data: sources }),
    captureAudio: () => sound().captureAudio({}),
    // The recording as encoded bytes.
    stopCapture: () => sound().stopCapture({}),
  };
})();

expose({ SDL });
