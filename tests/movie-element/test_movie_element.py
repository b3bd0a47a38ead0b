"""The page's movie element <qmr-movie-player> in the real client under
Xvfb: a scrambled lesson clip made here with ffmpeg and the project's
scrambler plays onto the element's canvas."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
from quillmar_gui import Session  # noqa: E402

BIN = os.environ.get("QM_BIN_DIR", "")

# Loads the element's script into the start page.
PRELUDE = r"""
const sleep = ms => new Promise(r => setTimeout(r, ms));
const until = async (cond, ms = 10000) => {
  for (const end = Date.now() + ms; Date.now() < end; await sleep(20))
    if (cond()) return true;
  return false;
};
await new Promise((resolve, reject) => {
  const s = document.createElement('script');
  s.src = view.globalConfig().FilePrefix + 'modules/facade/movie-player.js';
  s.onload = resolve;
  s.onerror = () => reject(new Error('movie-player.js did not load'));
  document.head.appendChild(s);
});
"""

SCRIPT = PRELUDE + r"""
const r = {};

// An empty source answers false before play returns.
const empty = document.createElement('qmr-movie-player');
document.body.appendChild(empty);
let emptyAnswer = 'none';
r.emptyResult = empty.play(ok => { emptyAnswer = ok; });
r.emptyAnswerBeforeReturn = emptyAnswer;
empty.remove();

const el = document.createElement('qmr-movie-player');
el.style.cssText = 'position:fixed;left:0;top:0;width:320px;height:240px;z-index:10';
el.setAttribute('src', SRC);
const events = [];
el.addEventListener('started', () => events.push('started'));
el.addEventListener('stopped', () => events.push('stopped'));
document.body.appendChild(el);
const indexOn = element => {
  const c = element.querySelector('canvas');
  if (!c.width) return -1;
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const y = Math.floor(c.height / 2);
  let index = 0;
  for (let b = 0; b < 8; b++) if (d[(y * c.width + b * 40 + 20) * 4 + 1] > 128) index |= 1 << b;
  return index;
};
const shownIndex = () => indexOn(el);

r.encrypt = el.set_encrypt(1);
let played = null;
r.playResult = el.play(ok => { played = ok; });
await until(() => played !== null);
r.played = played;
r.playing = await until(() => el.get_status() === 2 && el.frameCounts().shown > 5);
r.pictureMoves = await until(() => shownIndex() > 5);

el.pause();
r.pausedStatus = el.get_status();
let seekAnswer = null;
r.seekResult = el.seek(3, 0, ok => { seekAnswer = ok; });
r.seekAnswerBeforeReturn = seekAnswer;
r.seekShowsTarget = await until(() => shownIndex() === 75);
r.stillPaused = el.get_status();
r.setPositionFloat = el.set_position(12.5);
r.setPositionInt = el.set_position(1);
r.setPositionShows = await until(() => shownIndex() === 25);
r.duration = el.get_duration();
r.wrongCount = (() => { try { el.pause(1); return 'no error'; } catch (e) { return e.name; } })();

el.resume();
await until(() => el.get_status() === 0, 8000);
r.endedStatus = el.get_status();
r.counts = el.frameCounts();
await until(() => shownIndex() === 99, 3000);  // painted on the next animation frame
r.lastIndex = shownIndex();
r.eventsAtEnd = events.slice();

// Removing the element while it plays stops the playback.
el.play(() => {});
await until(() => el.get_status() === 2 && el.frameCounts().shown > 3);
el.remove();
r.eventsAfterRemove = events.slice();

// For the screenshot: a paused picture of 2 s into the clip.
const still = document.createElement('qmr-movie-player');
still.style.cssText = 'position:fixed;left:0;top:0;width:640px;height:480px;z-index:10';
still.setAttribute('src', SRC);
document.body.appendChild(still);
still.set_encrypt(1);
let stillAnswer = null;
still.seek(2, 0, ok => { stillAnswer = ok; });
await until(() => stillAnswer !== null);
r.stillShows = await until(() => indexOn(still) === 50);
return r;
"""


def make_clip(path, fps, seconds, sound):
    """A clip whose pictures show their frame index as bars (bit b lights bar
    b), with the sound of the given lavfi source."""
    subprocess.run([
        "ffmpeg", "-nostdin", "-v", "error", "-y",
        "-f", "lavfi", "-i",
        "color=c=black:s=320x240:r=%d:d=%d,"
        "geq=lum='if(mod(floor(N/pow(2,floor(X/40))),2),235,16)':cb=128:cr=128" % (fps, seconds),
        "-f", "lavfi", "-i", sound,
        "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-sc_threshold", "0", "-pix_fmt", "yuv420p",
        "-c:a", "aac", "-ac", "2", path], check=True)


LOW_RATE_SCRIPT = PRELUDE + r"""
const el = document.createElement('qmr-movie-player');
el.style.cssText = 'position:fixed;left:0;top:0;width:320px;height:240px;z-index:10';
el.setAttribute('src', SRC);
document.body.appendChild(el);
let played = null;
const started = Date.now();
el.play(ok => { played = ok; });
// Each new whole second of position, with when it showed.
const seen = [];
for (const end = started + 40000; Date.now() < end; await sleep(50)) {
  if (played === false || (played && el.get_status() === 0)) break;
  const position = el.get_position();
  if (!seen.length || seen[seen.length - 1][0] !== position) seen.push([position, Date.now() - started]);
}
return {played, status: el.get_status(), lastedMs: Date.now() - started, seen};
"""


class MovieElementTest(unittest.TestCase):
    def test_low_frame_rate_clip_plays_its_whole_length(self):
        # One picture a second: the sound decides the pace, and none of it
        # may be lost while few pictures wait.
        seconds = 10
        with tempfile.TemporaryDirectory(prefix="qm-movie-page-") as folder:
            clip = os.path.join(folder, "one-fps.mp4")
            make_clip(clip, 1, seconds, "aevalsrc='0.5*sin(2*PI*(400+100*floor(t))*t)':s=44100:d=%d" % seconds)
            script = "const SRC = %r;\n%s" % (clip, LOW_RATE_SCRIPT)
            with Session(name="movie-element-low-rate") as s:
                result, proc, out, err = s.run_client(script, timeout=60, SDL_AUDIODRIVER="dummy")
        self.assertEqual(proc.returncode, 0, err)
        self.assertIs(result["played"], True)
        self.assertEqual(result["status"], 0, result)
        self.assertGreater(result["lastedMs"], (seconds - 0.5) * 1000, result)
        positions = [p for p, _ in result["seen"]]
        self.assertEqual(positions, list(range(len(positions))), result["seen"])  # second by second
        self.assertGreaterEqual(positions[-1], seconds - 2, result["seen"])
        for position, at in result["seen"]:
            self.assertGreater(at, position * 1000 - 300, result["seen"])  # never ahead of the clock

    def test_lesson_clip_plays_on_the_canvas(self):
        with tempfile.TemporaryDirectory(prefix="qm-movie-page-") as folder:
            plain = os.path.join(folder, "clip.mp4")
            lesson = os.path.join(folder, "lesson.mp4")
            make_clip(plain, 25, 4, "sine=frequency=440:sample_rate=44100:duration=4")
            subprocess.run([os.path.join(BIN, "lesson-scrambler"), plain, lesson], check=True,
                           stdout=subprocess.DEVNULL)
            script = "const SRC = %r;\n%s" % (lesson, SCRIPT)
            with Session(name="movie-element") as s:
                result, proc, out, err = s.run_client(script, screenshot="movie-element.png", timeout=60,
                                                       SDL_AUDIODRIVER="dummy")
        self.assertEqual(proc.returncode, 0, err)
        self.assertFalse(result["emptyResult"])
        self.assertIs(result["emptyAnswerBeforeReturn"], False)
        self.assertTrue(result["encrypt"])
        self.assertTrue(result["playResult"])
        self.assertIs(result["played"], True)
        self.assertTrue(result["playing"])
        self.assertTrue(result["pictureMoves"])
        self.assertEqual(result["pausedStatus"], 3)
        self.assertTrue(result["seekResult"])
        self.assertIs(result["seekAnswerBeforeReturn"], True)
        self.assertTrue(result["seekShowsTarget"])
        self.assertEqual(result["stillPaused"], 3)
        self.assertIs(result["setPositionFloat"], False)
        self.assertIs(result["setPositionInt"], True)
        self.assertTrue(result["setPositionShows"])
        self.assertEqual(result["duration"], 4)
        self.assertEqual(result["wrongCount"], "TypeError")
        self.assertEqual(result["endedStatus"], 0)
        self.assertEqual(result["lastIndex"], 99)
        self.assertEqual(result["eventsAtEnd"][:1], ["started"])
        self.assertEqual(result["eventsAtEnd"][-1], "stopped")
        self.assertEqual(result["eventsAfterRemove"][-1], "stopped")
        self.assertEqual(result["eventsAfterRemove"].count("started"), result["eventsAfterRemove"].count("stopped"))
        self.assertTrue(result["stillShows"])


if __name__ == "__main__":
    unittest.main()
