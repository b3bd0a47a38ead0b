"""The page's movie element <qmr-movie-player> in the real client under
Xvfb. Its pictures are painted by the window process in a surface over the
element: a clip showing its frame index plays, under a popup, paused and
sought, scrolled and removed, each checked on the screen. The page's own
canvas path (where no surface can be had) plays a scrambled lesson clip
made here with ffmpeg and the project's scrambler, and a clip whose every
pixel changes under a popup while another element is removed mid-play."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gui"))
from quillmar_gui import SHOOT_HELPER, Session  # noqa: E402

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

# The element paints on its canvas, as where the window process cannot
# paint over the page: the tests below read its pictures from the page.
PAGE_PAINTS = r"""
const makeBehavior = view.MovieBehavior_create;
view.MovieBehavior_create = events => {
  const behavior = makeBehavior(events);
  behavior.place = () => false;
  return behavior;
};
"""

SCRIPT = PRELUDE + PAGE_PAINTS + r"""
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


# Two elements play a clip whose every pixel changes, one after the other:
# the first is removed mid-play, a popup is put over the second. The popup
# and the second stay up for the screenshot.
FULL_MOTION_SCRIPT = PRELUDE + PAGE_PAINTS + r"""
const r = {errors: []};
window.addEventListener('error', e => r.errors.push(String(e.message)));
window.addEventListener('unhandledrejection', e => r.errors.push(String(e.reason)));
const frames = () => new Promise(done => requestAnimationFrame(() => done()));
const place = (el, css) => { el.style.cssText = 'position:fixed;z-index:10;' + css; el.setAttribute('src', SRC);
  document.body.appendChild(el); return el; };
const open = async el => { let ok = null; el.play(v => { ok = v; }); await until(() => ok !== null, 20000);
  return ok && await until(() => el.get_status() === 2 && el.frameCounts().shown > 5, 20000); };
const sum = canvas => { const d = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
  let s = 0; for (let i = 0; i < d.length; i += 4 * 131) s = (s * 31 + d[i] + d[i + 1] * 7 + d[i + 2] * 13) % 1000003; return s; };

// A plain backdrop where the removed one plays: all that shows after.
const backdrop = document.createElement('div');
backdrop.style.cssText = 'position:fixed;left:700px;top:0;width:320px;height:180px;z-index:5;background:rgb(20,120,20)';
document.body.appendChild(backdrop);
// One at a time: the process's one sound device plays one source.
const removed = place(document.createElement('qmr-movie-player'), 'left:700px;top:0;width:320px;height:180px');
const removedEvents = [];
removed.addEventListener('stopped', () => removedEvents.push('stopped'));
r.opened = [await open(removed)];

// The second one leaves the document mid-play.
const canvas = removed.querySelector('canvas');
const shownBefore = removed.frameCounts().shown;
removed.remove();
const drawnAtRemoval = sum(canvas);
r.removedStopped = await until(() => removedEvents.includes('stopped'), 5000);
// 30 animation frames: the painter would have drawn a dozen pictures by now.
for (let i = 0; i < 30; i++) await frames();
r.removedDrawnAfter = sum(canvas) !== drawnAtRemoval;
r.removedShownBefore = shownBefore;
r.removedCountsAfter = removed.frameCounts();
r.removedCall = (() => { try { removed.pause(); return 'no error'; } catch (e) { return e.message; } })();

// A popup over another one's middle: it stays on top, the pictures keep
// coming around it.
const under = place(document.createElement('qmr-movie-player'), 'left:0;top:0;width:640px;height:360px');
r.opened.push(await open(under));
const popup = document.createElement('div');
popup.style.cssText = 'position:fixed;left:160px;top:90px;width:320px;height:180px;z-index:1000;background:rgb(200,30,30)';
document.body.appendChild(popup);
const shownAtPopup = under.frameCounts().shown;
const pictureAtPopup = sum(under.querySelector('canvas'));
r.keepsCounting = await until(() => under.frameCounts().shown >= shownAtPopup + 50, 30000);
r.pictureChanged = sum(under.querySelector('canvas')) !== pictureAtPopup;
r.onTop = document.elementFromPoint(320, 180) === popup;

// Paused, the element asks for no animation frames: once the pictures
// already on their way are painted (10 frames), nothing wakes the page
// while 30 go by.
under.pause();
r.paused = await until(() => under.get_status() === 3);
const request = window.requestAnimationFrame.bind(window);
for (let i = 0; i < 10; i++) await new Promise(done => request(() => done()));
let requested = 0;
window.requestAnimationFrame = callback => { requested++; return request(callback); };
for (let i = 0; i < 30; i++) await new Promise(done => request(() => done()));
r.requestedWhilePaused = requested;
window.requestAnimationFrame = request;
under.resume();
const shownAtResume = under.frameCounts().shown;
r.resumed = await until(() => under.frameCounts().shown >= shownAtResume + 10, 20000);
r.status = under.get_status();
r.view = [window.innerWidth, window.innerHeight];
return r;
"""


# The window process paints the pictures (the usual path): what the pupil
# sees is on the screen, shot at each step. The clip shows its frame index
# as bars; the element sits in a page taller than the window.
SURFACE_SCRIPT = PRELUDE + SHOOT_HELPER + r"""
const r = {errors: []};
window.addEventListener('error', e => r.errors.push(String(e.message)));
window.addEventListener('unhandledrejection', e => r.errors.push(String(e.reason)));
const frames = async n => { for (let i = 0; i < n; i++) await new Promise(done => requestAnimationFrame(() => done())); };
const shown = () => el.frameCounts().shown;
document.body.style.height = '3000px';
const el = document.createElement('qmr-movie-player');
el.style.cssText = 'position:absolute;left:0;top:400px;width:320px;height:240px';
el.setAttribute('src', SRC);
document.body.appendChild(el);
let played = null;
el.play(ok => { played = ok; });
await until(() => played !== null, 20000);
r.played = played;
r.playing = await until(() => el.get_status() === 2 && shown() > 10, 20000);
await shoot('surface-playing-1.png');
const shownAtFirst = shown();
await until(() => shown() >= shownAtFirst + 10, 10000);
await shoot('surface-playing-2.png');
// The page never holds the pictures: its canvas is never sized or drawn.
r.canvasUnused = el.querySelector('canvas').width === 300 && el.querySelector('canvas').height === 150;

// A popup over the middle: on top, and the pictures keep coming around it.
const popup = document.createElement('div');
popup.style.cssText = 'position:fixed;left:80px;top:460px;width:160px;height:120px;z-index:1000;background:rgb(200,30,30)';
document.body.appendChild(popup);
const shownAtPopup = shown();
r.keepsCounting = await until(() => shown() >= shownAtPopup + 25, 20000);
await shoot('surface-popup.png');
popup.remove();

// A clock ticking away from the video costs no look at what covers it; a
// caption over the video that grows is looked at.
let looks = 0;
const lookAt = document.elementFromPoint.bind(document);
document.elementFromPoint = (x, y) => { looks++; return lookAt(x, y); };
const clock = document.createElement('div');
clock.style.cssText = 'position:fixed;left:700px;top:10px;font:20px sans-serif';
const caption = document.createElement('div');
caption.style.cssText = 'position:fixed;left:10px;top:600px;font:20px sans-serif;background:white';
caption.textContent = 'a';
document.body.append(clock, caption);
await frames(3);
looks = 0;
for (let i = 1; i <= 20; i++) { clock.textContent = String(i); await frames(1); }
r.clockLooks = looks;
caption.firstChild.data = 'a caption that grows';
await frames(2);
r.captionLooks = looks;
document.elementFromPoint = lookAt;
clock.remove();
caption.remove();

// Paused and sought: the picture of 3 s shows and stays.
el.pause();
r.paused = await until(() => el.get_status() === 3, 5000);
const shownBeforeSeek = shown();
let sought = null;
el.seek(3, 0, ok => { sought = ok; });
await until(() => sought !== null, 10000);
r.sought = sought;
// The new place's picture shows, then nothing more while paused (600 ms
// without a new one before looking).
await until(() => shown() > shownBeforeSeek, 10000);
for (let last = shown(), calm = 0; calm < 15; ) {
  await sleep(40);
  const now = shown();
  calm = now === last ? calm + 1 : 0;
  last = now;
}
r.shownPaused = shown();
await shoot('surface-paused-1.png');
await sleep(500);
await shoot('surface-paused-2.png');
r.shownPausedLater = shown();

// Scrolled: the picture moves with the page.
window.scrollTo(0, 300);
await frames(5);
await shoot('surface-scrolled.png');

// Removed while it plays: nothing drawn where it was.
el.resume();
await until(() => el.get_status() === 2, 5000);
el.remove();
await frames(10);
await shoot('surface-removed.png');
r.view = [window.innerWidth, window.innerHeight];
return r;
"""


def screen_pixels(png):
    """(width, height, rgb bytes) of a PNG, decoded by ffmpeg."""
    size = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
                           "-of", "csv=p=0", png], check=True, capture_output=True, text=True).stdout.strip()
    width, height = (int(v) for v in size.split(","))
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         check=True, capture_output=True).stdout
    return width, height, raw


class MovieElementTest(unittest.TestCase):
    def test_surface_playing_under_a_popup_paused_sought_scrolled_and_removed(self):
        with tempfile.TemporaryDirectory(prefix="qm-movie-page-") as folder:
            clip = os.path.join(folder, "index.mp4")
            make_clip(clip, 25, 20, "sine=frequency=440:sample_rate=44100:duration=20")
            script = "const SRC = %r;\n%s" % (clip, SURFACE_SCRIPT)
            with Session(name="movie-element-surface") as s:
                result, proc, out, err = s.run_client(script, timeout=90, shots=True, SDL_AUDIODRIVER="dummy")
                shots = {name: screen_pixels(s.artifact("surface-%s.png" % name))
                         for name in ("playing-1", "playing-2", "popup", "paused-1", "paused-2", "scrolled", "removed")}
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(result["errors"], [])

        def at(name, x, y):
            width, _, rgb = shots[name]
            i = (y * width + x) * 3
            return tuple(rgb[i:i + 3])

        def bar(c):
            return max(c) < 60 or min(c) > 190  # the clip's black or white, never the page's grey

        def index(name, top):
            """The frame index the bars show on the screen, the picture's top at `top`."""
            bars = [at(name, 40 * b + 20, top + 120) for b in range(8)]
            self.assertTrue(all(bar(c) for c in bars), (name, bars))
            return sum(1 << b for b, c in enumerate(bars) if min(c) > 190)

        self.assertTrue(result["played"])
        self.assertTrue(result["playing"])
        # playing: the pictures on the screen move on
        self.assertGreater(index("playing-2", 400), index("playing-1", 400))
        self.assertTrue(result["canvasUnused"])
        # the popup is on top, the picture around it, and the pictures keep coming
        self.assertTrue(result["keepsCounting"])
        for x, y in ((90, 470), (160, 520), (230, 570)):
            self.assertEqual(at("popup", x, y), (200, 30, 30), (x, y))
        for x, y in ((20, 520), (300, 520), (160, 420), (160, 630)):
            self.assertTrue(bar(at("popup", x, y)), (x, y))
        # what covers the video is looked for only when a change can touch it
        self.assertEqual(result["clockLooks"], 0)
        self.assertGreater(result["captionLooks"], 0)
        # paused and sought: the picture of 3 s, and it stays
        self.assertTrue(result["paused"])
        self.assertIs(result["sought"], True)
        self.assertEqual(index("paused-1", 400), 75)
        self.assertEqual(index("paused-2", 400), 75)
        self.assertEqual(result["shownPausedLater"], result["shownPaused"])
        # scrolled by 300 pixels: the picture moved up with its element
        self.assertEqual(index("scrolled", 100), 75)
        self.assertFalse(any(bar(at("scrolled", x, 520)) for x in range(10, 320, 40)))
        # removed: only the page where it was
        self.assertFalse(any(bar(at("removed", x, y)) for x in range(10, 320, 40) for y in range(110, 340, 40)))
        self.assertEqual(tuple(result["view"]), (1280, 800))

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

    def test_full_motion_clip_under_a_popup_and_removed_mid_play(self):
        with tempfile.TemporaryDirectory(prefix="qm-movie-page-") as folder:
            clip = os.path.join(folder, "moving.mp4")
            subprocess.run([
                "ffmpeg", "-nostdin", "-v", "error", "-y",
                # A turning spiral of eight colours: every pixel moves, and
                # every frame shows many colours along any edge (two-colour
                # gradients pass through nearly flat frames).
                "-f", "lavfi", "-i", "gradients=s=640x360:r=25:d=30:speed=0.05:nb_colors=8:type=spiral:seed=7",
                "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=30",
                "-c:v", "libx264", "-preset", "ultrafast", "-g", "50", "-pix_fmt", "yuv420p",
                "-c:a", "aac", "-ac", "2", "-shortest", clip], check=True)
            script = "const SRC = %r;\n%s" % (clip, FULL_MOTION_SCRIPT)
            with Session(name="movie-element-full-motion") as s:
                result, proc, out, err = s.run_client(script, screenshot="movie-element-popup.png", timeout=90,
                                                       SDL_AUDIODRIVER="dummy")
                shot = s.artifact("movie-element-popup.png")
                width, height, rgb = screen_pixels(shot)
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(result["errors"], [])
        self.assertEqual(result["opened"], [True, True])
        # removed mid-play: stopped, nothing drawn after, released
        self.assertTrue(result["removedStopped"])
        self.assertFalse(result["removedDrawnAfter"])
        self.assertEqual(result["removedCountsAfter"], {"delivered": 0, "shown": 0, "skipped": 0})
        self.assertIn("not in a document", result["removedCall"])
        # under the popup: still playing, pictures counted and painted
        self.assertTrue(result["keepsCounting"])
        self.assertTrue(result["pictureChanged"])
        self.assertEqual(result["status"], 2)
        self.assertTrue(result["onTop"])
        self.assertTrue(result["paused"])
        self.assertLessEqual(result["requestedWhilePaused"], 1)
        self.assertTrue(result["resumed"])
        # What the pupil sees: the popup's colour over the middle of the
        # picture, the picture around it, the page where the removed one was.
        self.assertEqual((width, height), tuple(result["view"]))

        def at(x, y):
            i = (y * width + x) * 3
            return tuple(rgb[i:i + 3])

        for x, y in ((170, 100), (320, 180), (470, 260)):
            self.assertEqual(at(x, y), (200, 30, 30), (x, y))
        picture = {at(x, y) for x in range(10, 630, 37) for y in (20, 340)}
        self.assertGreater(len(picture), 4, picture)
        self.assertNotIn((200, 30, 30), picture)
        self.assertEqual({at(x, y) for x in range(710, 1010, 29) for y in range(10, 170, 31)}, {(20, 120, 20)})


if __name__ == "__main__":
    unittest.main()
