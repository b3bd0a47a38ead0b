"""The shared element classes and the utility libraries in the real client
under Xvfb: the battery reading over made-up power-supply trees, the
drawing aspects checked on the screenshot's pixels, dragging by mouse
events, the pronunciation player on SDL's disk driver, sanitised markup,
document export and the wrappers of the native objects. Screenshots stay
in the build's test-artifacts folder."""

import base64
import os
import shutil
import struct
import subprocess
import threading
import time
import unittest
import zlib

from quillmar_gui import Session, parse_result
from test_pages import BOOTED


def read_png(path):
    """(width, height, rows of RGB tuples) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    pos, chunks, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            chunks.append(body)
        pos += 12 + length
    width, height, depth, colour = header[:4]
    assert depth == 8 and colour in (2, 6), header
    step = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(chunks))
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - step] if x >= step else 0
            b = previous[x]
            c = previous[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, step)])
        previous = line
    return width, height, rows


def near(colour, expected, tolerance=12):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


# A test box pinned over the boot page, and the view position of a point
# of an element inside it (the boot page is a frame of the start page).
BOX = """
const frame = document.getElementById('content');
const box = w.document.createElement('div');
box.style.cssText = 'position:fixed;left:0;top:0;z-index:1000;background:#fff;padding:0;margin:0';
w.document.body.append(box);
const at = (el, fx, fy) => {
  const f = frame.getBoundingClientRect(), r = el.getBoundingClientRect();
  return [Math.round(f.left + frame.clientLeft + r.left + fx * r.width), Math.round(f.top + frame.clientTop + r.top + fy * r.height)];
};
const frameDone = () => new Promise(r => w.requestAnimationFrame(() => w.requestAnimationFrame(r)));
"""


class WidgetsTest(unittest.TestCase):
    def test_battery_display_follows_the_power_flags(self):
        # Each stage is a power-supply tree; the page names the stage it saw
        # on its console and the test then moves on to the next one.
        def battery(status, capacity=None):
            files = {"type": "Battery", "present": "1", "status": status}
            if capacity is not None:
                files["capacity"] = str(capacity)
            return files
        mains = lambda online: {"type": "Mains", "online": str(online)}
        stages = [
            ("8:41", {"AC": mains(1), "BAT0": battery("Charging", 41)}),
            ("0:42", {"AC": mains(0), "BAT0": battery("Discharging", 42)}),   # charging ended: meter back
            ("1:100", {"AC": mains(1), "BAT0": battery("Full", 100)}),
            ("6:4", {"AC": mains(0), "BAT0": battery("Discharging", 4)}),
            ("255:255", {"AC": mains(0), "BAT0": battery("Discharging")}),    # unknown has every bit set
            ("8:43", {"AC": mains(1), "BAT0": battery("Charging", 43)}),
            ("128:255", {"AC": mains(1)}),                                     # no battery
            ("error", None),                                                    # no tree at all
        ]
        script = BOOTED + """
const U = w.Utils;
const ask = () => new Promise(resolve => {
  let status = null;
  w.view.Utils_create().powerStatus({success: s => { status = s; }, error: () => {}});
  U.getPower(percent => resolve([percent, status]));
  setTimeout(() => resolve([null, status]), 2000);
});
// without the header's battery elements nothing is shown or answered (the
// login page's header, which holds them, is taken away first)
w.Header.innerHTML = '';
const noElements = await ask();
let charge = w.document.getElementById('charge'), power = w.document.getElementById('power');
if (!charge) { charge = w.document.createElement('i'); charge.id = 'charge'; w.document.body.append(charge); }
if (!power) { power = w.document.createElement('i'); power.id = 'power'; w.document.body.append(power); }
const seen = {};
const wanted = %s;
// a busy machine may boot late and the test swap stages late: a wide bound
for (const end = Date.now() + 150000; Object.keys(seen).length < wanted.length && Date.now() < end; ) {
  const [percent, status] = await ask();
  const key = status ? status.battery + ':' + status.percent : 'error';
  if (percent !== null && !(key in seen) && wanted.includes(key)) {
    seen[key] = [percent, charge.classList.contains('hide'), power.classList.contains('hide')];
    console.log('power stage seen ' + key);
  }
  await new Promise(r => setTimeout(r, 50));
}
const flags = [0, 1, 2, 6, 8, 9, 10, 12, 128, 255, -1, 1.5, null].map(f => U.isCharging(f));
const floats = [1, 1.5, 2.25, -3.0, 100].map(f => U.formatFloat(f));
return {noElements: noElements[0], seen, flags, floats};
""" % [key for key, _ in stages]
        with Session(name="power") as s:
            root = os.path.join(s.workdir, "power")

            def make_stage(n, tree):
                folder = os.path.join(s.workdir, "stage%d" % n)
                os.makedirs(folder)
                for supply, files in (tree or {}).items():
                    os.makedirs(os.path.join(folder, supply))
                    for name, text in files.items():
                        with open(os.path.join(folder, supply, name), "w") as f:
                            f.write(text + "\n")
                link = root + ".new"
                os.symlink(folder if tree is not None else os.path.join(s.workdir, "missing"), link)
                os.replace(link, root)

            make_stage(0, stages[0][1])
            proc = s.start_client(script, timeout=240, QUILLMAR_POWER_SUPPLY_ROOT=root)

            def advance():
                # The next stage only once the page saw this one, however
                # long a busy machine takes to boot the client and ask.
                for n in range(1, len(stages)):
                    mark = "power stage seen " + stages[n - 1][0]
                    while mark not in s.read_log():
                        if proc.poll() is not None:
                            return
                        time.sleep(0.05)
                    make_stage(n, stages[n][1])
            mover = threading.Thread(target=advance)
            mover.start()
            out, _ = proc.communicate(timeout=270)
            mover.join()
            r = parse_result(out)
        self.assertIsNone(r["noElements"])
        # [answered percent, charging mark hidden, battery meter hidden]
        self.assertEqual(r["seen"], {
            "8:41": [41, False, True],
            "0:42": [42, True, False],
            "1:100": [100, True, False],
            "6:4": [4, True, False],
            "255:255": [100, True, False],
            "8:43": [43, False, True],
            "128:255": [100, True, False],
            "error": [-1, True, False],
        })
        self.assertEqual(r["flags"], [False, False, False, False, True, True, True, True, False, False, False, False,
                                      False])
        self.assertEqual(r["floats"], ["1", "1.5", "2.25", "-3", "100"])

    def test_pie_and_star_are_painted(self):
        script = BOOTED + BOX + """
box.innerHTML = '<pie-chart id="p1" value="0.5" style="width:200px;height:200px;--band:20px;--sector:rgb(200,0,0);--circle:rgb(0,0,200)"></pie-chart>' +
  '<pie-chart id="p2" style="width:200px;height:200px;--band:20px;--sector:rgb(200,0,0);--circle:rgb(0,0,200)"></pie-chart>' +
  '<pie-chart id="p3" style="width:100px;height:100px"></pie-chart>' +
  '<i class="star lit" id="s1" style="width:100px;height:100px"></i><i class="star" id="s2" style="width:100px;height:100px"></i>';
w.Behaviour.upgrade(box);
const p1 = w.document.getElementById('p1'), p2 = w.document.getElementById('p2');
const initial = [p1.value, p2.value];
// two values set at once: the last one is where the arc ends
p1.value = 0.9; p1.value = 0.25;
p2.value = 0.75;
await new Promise(r => setTimeout(r, 800));
await frameDone();
const ring = (el, deg) => {  // a point on the ring, clockwise from the top
  const a = (deg - 90) * Math.PI / 180, r = 0.5 - 0.05;
  return at(el, 0.5 + r * Math.cos(a), 0.5 + r * Math.sin(a));
};
return {initial, values: [p1.value, p2.value],
        p1: [45, 135, 200, 315].map(d => ring(p1, d)), p2: [45, 135, 200, 315].map(d => ring(p2, d)),
        centre: at(p1, 0.5, 0.5), p3: at(w.document.getElementById('p3'), 0.5, 0.04),
        s1: [at(w.document.getElementById('s1'), 0.5, 0.5), at(w.document.getElementById('s1'), 0.05, 0.05)],
        s2: at(w.document.getElementById('s2'), 0.5, 0.5)};
"""
        with Session(name="draw") as s:
            r, proc, out, err = s.run_client(script, screenshot="pie-and-star.png")
            width, height, rows = read_png(s.artifact("pie-and-star.png"))
        pixel = lambda xy: rows[xy[1]][xy[0]]
        self.assertEqual(r["initial"], [0.5, 0])
        self.assertEqual(r["values"], [0.25, 0.75])
        red, blue, white = (200, 0, 0), (0, 0, 200), (255, 255, 255)
        # 0.25 covers the first quarter only; 0.75 three quarters
        self.assertEqual([near(pixel(p), red) for p in r["p1"]], [True, False, False, False], [pixel(p) for p in r["p1"]])
        self.assertTrue(all(near(pixel(p), blue) for p in r["p1"][1:]), [pixel(p) for p in r["p1"]])
        self.assertEqual([near(pixel(p), red) for p in r["p2"]], [True, True, True, False], [pixel(p) for p in r["p2"]])
        self.assertTrue(near(pixel(r["centre"]), white))
        # the shared style sheet's pie: its track colour at the top of the ring
        self.assertTrue(near(pixel(r["p3"]), (230, 230, 230)), pixel(r["p3"]))
        self.assertTrue(near(pixel(r["s1"][0]), (0xFF, 0x9F, 0x00)), pixel(r["s1"][0]))
        self.assertTrue(near(pixel(r["s1"][1]), white))
        self.assertTrue(near(pixel(r["s2"]), (0xCC, 0xCC, 0xCC)), pixel(r["s2"]))

    def test_drag_moves_a_child_within_the_area(self):
        script = BOOTED + BOX + """
box.innerHTML = '<div class="drag-area" style="width:300px;height:200px;padding:10px;border:3px solid #000">' +
  '<div class="drag" style="width:50px;height:40px;background:#0a0"></div><p>text</p></div>';
w.Behaviour.upgrade(box);
const area = box.firstChild, child = area.firstChild, other = area.lastChild;
const mouse = (target, type, x, y, button = 0) =>
  target.dispatchEvent(new w.MouseEvent(type, {bubbles: true, cancelable: true, clientX: x, clientY: y, button}));
const margins = () => [child.style.marginLeft, child.style.marginTop];
const out = {};
// [move to (x, y) from a press at (100, 100)] -> margins
const moves = [[130, 120], [500, 500], [-400, -400], [150, 100], [349, 259]];
mouse(child, 'mousedown', 100, 100);
out.source = child.classList.contains('drag-source');
out.moves = moves.map(([x, y]) => { mouse(w.document, 'mousemove', x, y); return margins(); });
mouse(w.document, 'mouseup', 349, 259);
out.released = child.classList.contains('drag-source');
mouse(w.document, 'mousemove', 0, 0);
out.afterRelease = margins();
// a second drag starts from where the first left the child
mouse(child, 'mousedown', 0, 0); mouse(w.document, 'mousemove', -30, -20); mouse(w.document, 'mouseup', 0, 0);
out.second = margins();
// pressing other content or another button moves nothing
mouse(other, 'mousedown', 0, 0); mouse(w.document, 'mousemove', 50, 50); mouse(w.document, 'mouseup', 0, 0);
mouse(child, 'mousedown', 0, 0, 2); mouse(w.document, 'mousemove', 50, 50); mouse(w.document, 'mouseup', 0, 0);
out.ignored = margins();
// a smaller area bounds the next drag
area.style.width = '100px';
await frameDone();
mouse(child, 'mousedown', 0, 0); mouse(w.document, 'mousemove', 900, 900); mouse(w.document, 'mouseup', 0, 0);
out.resized = margins();
return out;
"""
        with Session(name="drag") as s:
            r, proc, out, err = s.run_client(script, screenshot="drag-area.png")
        self.assertTrue(r["source"])
        self.assertEqual(r["moves"], [["30px", "20px"], ["250px", "160px"], ["0px", "0px"], ["50px", "0px"],
                                      ["249px", "159px"]])
        self.assertFalse(r["released"])
        self.assertEqual(r["afterRelease"], ["249px", "159px"])
        self.assertEqual(r["second"], ["219px", "139px"])
        self.assertEqual(r["ignored"], ["219px", "139px"])
        self.assertEqual(r["resized"], ["50px", "160px"])

    def test_audio_element_plays_clips_on_the_disk_driver(self):
        # Two clips of 16-bit stereo PCM at 22050 Hz with different ramps:
        # the second replaces the first before it starts, so only it plays.
        script = BOOTED + """
const wav = (seed, frames) => {
  const pcm = new Int16Array(frames * 2);
  for (let k = 0; k < pcm.length; k++) pcm[k] = ((k * seed) %% 20000) - 10000;
  const head = new DataView(new ArrayBuffer(44));
  const text = (at, s) => [...s].forEach((c, k) => head.setUint8(at + k, c.charCodeAt(0)));
  text(0, 'RIFF'); head.setUint32(4, 36 + pcm.byteLength, true); text(8, 'WAVE'); text(12, 'fmt ');
  head.setUint32(16, 16, true); head.setUint16(20, 1, true); head.setUint16(22, 2, true);
  head.setUint32(24, 22050, true); head.setUint32(28, 22050 * 4, true); head.setUint16(32, 4, true);
  head.setUint16(34, 16, true); text(36, 'data'); head.setUint32(40, pcm.byteLength, true);
  const bytes = new Uint8Array(44 + pcm.byteLength);
  bytes.set(new Uint8Array(head.buffer)); bytes.set(new Uint8Array(pcm.buffer), 44);
  return bytes;
};
const el = w.document.createElement('div'); el.className = 'audio-element';
w.document.body.append(el); w.Behaviour.upgrade(el);
const finished = [];
el.playAudio(wav(7, 4410), 1.0, () => finished.push('first'), 'first');
el.playAudio(wav(%d, 4410), 1.0, () => finished.push('second'), 'second');
el.playAudio(new Uint8Array(0).buffer, 1.0, () => finished.push('not bytes'), 'broken');  // replaced too
el.playAudio(wav(%d, 4410), 1.0, () => finished.push('second'), 'second');
const t0 = Date.now();
while (!finished.length && Date.now() - t0 < 5000) await new Promise(r => setTimeout(r, 20));
// the queued device needs the clip's 200 ms to reach the disk driver
await new Promise(r => setTimeout(r, 600));
const status = el.playStatus();
// nothing that is not bytes reaches the player; the element keeps working
el.playAudio('text', 1.0, () => finished.push('text'), 'text');
await new Promise(r => setTimeout(r, 300));
el.remove();
await new Promise(r => setTimeout(r, 100));
return {finished, status, detached: !('playAudio' in el) || el.qmAudio === undefined};
"""
        seed = 13
        script = script % (seed, seed)
        with Session(name="audio") as s:
            played = os.path.join(s.workdir, "played.raw")
            r, proc, out, err = s.run_client(script, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=played)
            with open(played, "rb") as f:
                output = f.read()
        # a clip that fails is finished too, so its page does not wait for it
        self.assertEqual(r["finished"], ["second", "text"], err)
        self.assertEqual(r["status"], "Stopped")
        self.assertTrue(r["detached"])
        pcm = lambda seed: struct.pack("<%dh" % 8820, *[((k * seed) % 20000) - 10000 for k in range(8820)])
        self.assertIn(pcm(seed)[4000:4400], output)
        self.assertNotIn(pcm(7)[4000:4400], output)
        self.assertIn("play audio error, word: text", err)
        self.assertIn("AudioElement::attached", err)
        self.assertIn("AudioElement::detached", err)

    def test_audio_element_finishes_an_encoded_clip_when_it_ends(self):
        # An encoded clip goes to the element's own player, which reads
        # Playing until the clip has been heard: finish comes after that.
        script = BOOTED + """
const el = w.document.createElement('div'); el.className = 'audio-element';
w.document.body.append(el); w.Behaviour.upgrade(el);
const clip = Uint8Array.from(atob('%s'), c => c.charCodeAt(0));
const statuses = new Set();
let finishedAfter = null, finishes = 0;
const t0 = Date.now();
el.playAudio(clip, 1.0, () => { finishes++; finishedAfter = Date.now() - t0; }, 'tone');
while (finishedAfter === null && Date.now() - t0 < 8000) {
  statuses.add(el.playStatus());
  await new Promise(r => setTimeout(r, 20));
}
await new Promise(r => setTimeout(r, 300));
return {finishedAfter, finishes, statuses: [...statuses].sort()};
"""
        with Session(name="audio-encoded") as s:
            clip = os.path.join(s.workdir, "tone.mp2")
            subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
                            "-c:a", "mp2", clip], check=True)
            with open(clip, "rb") as f:
                script = script % base64.b64encode(f.read()).decode()
            r, proc, out, err = s.run_client(script, SDL_AUDIODRIVER="disk",
                                             SDL_DISKAUDIOFILE=os.path.join(s.workdir, "played.raw"))
        self.assertEqual(r["finishes"], 1, err)
        self.assertIn("Playing", r["statuses"])
        # a one-second clip: not finished before it could have been heard
        self.assertGreaterEqual(r["finishedAfter"], 900)

    def test_audio_element_loops_a_background_sound(self):
        script = BOOTED + """
const el = w.document.createElement('div'); el.className = 'audio-element';
w.document.body.append(el); w.Behaviour.upgrade(el);
// 0.1 s of 16 kHz mono PCM: the loop queues it again whenever it ran dry
const pcm = new Int16Array(1600);
for (let k = 0; k < pcm.length; k++) pcm[k] = ((k * 11) % 20000) - 10000;
let refused; try { el.mixPlayAudio('text'); } catch (e) { refused = e.message; }
el.mixPlayAudio(new Uint8Array(pcm.buffer));
// long enough for a starved audio thread on a loaded machine to loop twice
await new Promise(r => setTimeout(r, 6000));
el.stopMixPlayAudio();
await new Promise(r => setTimeout(r, 300));
const sound = w.view.SDL_create();
return {refused, after: sound.mixPlayStatus()};
"""
        with Session(name="audio-loop") as s:
            played = os.path.join(s.workdir, "loop.raw")
            r, proc, out, err = s.run_client(script, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=played)
            with open(played, "rb") as f:
                output = f.read()
        self.assertEqual(r, {"refused": "data require byte type.", "after": "Stopped"}, err)
        clip = struct.pack("<1600h", *[((k * 11) % 20000) - 10000 for k in range(1600)])
        # 6 s of looping a 0.1 s clip: it played again (how often depends on
        # the machine's load), and no more often than the clip fits
        rounds = output.count(clip[1000:1400])
        self.assertGreaterEqual(rounds, 2, len(output))
        self.assertLessEqual(rounds, 63)

    def test_background_loop_without_a_sound_device_backs_off_and_logs_once(self):
        # The loop cannot start: SDL has no such driver, or the disk
        # driver's output folder is missing. It tries again after growing
        # pauses, logs the failure once, and (the folder made) plays.
        script = BOOTED + """
const el = w.document.createElement('div'); el.className = 'audio-element';
w.document.body.append(el); w.Behaviour.upgrade(el);
// the loop's starts, as the element hands them to the pool
const starts = [], handOver = w.view.threadTask;
w.view.threadTask = (object, name, options) => {
  if (name === 'mixPlayAudio') starts.push(Date.now());
  return handOver.call(w.view, object, name, options);
};
const pcm = new Int16Array(1600);
for (let k = 0; k < pcm.length; k++) pcm[k] = ((k * 11) %% 20000) - 10000;
el.mixPlayAudio(new Uint8Array(pcm.buffer));
// the third start comes after the pauses of the first two failures
const third = await until(() => starts.length >= 3, 30000);
const out = {third, spread: starts.length >= 3 ? starts[2] - starts[0] : null};
const folder = %s;
if (folder) {
  w.File.mkdir(folder);
  const status = w.view.SDL_create();
  out.played = await until(() => status.mixPlayStatus() === 'Playing', 60000);
}
el.stopMixPlayAudio();
return out;
"""
        cases = [("no driver", {"SDL_AUDIODRIVER": "no-such-driver"}, False),
                 ("the output folder missing", {"SDL_AUDIODRIVER": "disk"}, True),
                 # ALSA as on a machine without sound cards
                 ("no sound card", {"SDL_AUDIODRIVER": "alsa", "ALSA_CARD": "NoSuchSoundCard"}, False)]
        for name, env, recovers in cases:
            with self.subTest(name), Session(name="audio-no-device") as s:
                folder = os.path.join(s.workdir, "sound-out")
                if recovers:
                    env = dict(env, SDL_DISKAUDIOFILE=os.path.join(folder, "loop.raw"))
                r, proc, out, err = s.run_client(script % ("'%s/'" % folder if recovers else "null"), timeout=120, **env)
                self.assertTrue(r["third"], err[-2000:])
                # pauses of 1 s and 2 s, not a start at every 60 ms check
                self.assertGreaterEqual(r["spread"], 2900, err[-2000:])
                self.assertEqual(err.count("background sound cannot play"), 1, err[-2000:])
                if "ALSA_CARD" in env:
                    # ALSA's words come once, in the log's record of the
                    # first failure (echoed on the console), not at each opening
                    self.assertEqual(err.count("cannot find card 'NoSuchSoundCard'"), 1, err[-3000:])
                    self.assertIn("[WARNING]: cannot open the sound device", err, err[-3000:])
                if recovers:
                    # the device opened once it could: the loop's clip is queued on it
                    self.assertTrue(r["played"], err[-2000:])

    def test_elements_made_after_a_collection_keep_their_native_methods(self):
        # Each audio element makes its own SDL object; once the first ones
        # are gone and collected, the next elements' objects still work.
        script = BOOTED + """
const rounds = [];
for (let k = 0; k < 4; k++) {
  const el = w.document.createElement('div'); el.className = 'audio-element';
  w.document.body.append(el); w.Behaviour.upgrade(el);
  let status; try { status = el.playStatus(); } catch (e) { status = e.message; }
  const utils = w.view.Utils_create();
  rounds.push([status, typeof utils.powerStatus]);
  el.remove();
  let junk = []; for (let i = 0; i < 300000; i++) junk.push({i}); junk = null;
  await new Promise(r => setTimeout(r, 700));
}
return rounds;
"""
        with Session(name="collected") as s:
            r, proc, out, err = s.run_client(script, SDL_AUDIODRIVER="dummy")
        self.assertEqual(r, [["Stopped", "function"]] * 4, err)

    def test_markup_runs_nothing_from_hostile_html(self):
        script = BOOTED + """
w.pwned = [];
const el = w.document.createElement('div'); el.className = 'markup';
w.document.body.append(el); w.Behaviour.upgrade(el);
const hostile = [
  '<img src=x onerror="pwned.push(1)">',
  '<svg><script>pwned.push(2)<\\/script></svg>',
  '<svg onload="pwned.push(3)"><circle r="1"/></svg>',
  '<a href="javascript:pwned.push(4)" id="js">link</a>',
  '<iframe srcdoc="<script>parent.pwned.push(5)<\\/script>"></iframe>',
  '<math><mtext><table><mglyph><style><img src=x onerror="pwned.push(6)">',
  '<form><button formaction="javascript:pwned.push(7)">go</button></form>',
  '<details open ontoggle="pwned.push(8)">x</details>',
  '<p style="color:red">kept</p><b onmouseover="pwned.push(9)">bold</b>',
];
const shown = [];
for (const html of hostile) {
  el.value = html;
  shown.push(el.value);
  const link = el.querySelector('a'); if (link) link.click();
  el.querySelectorAll('b').forEach(b => b.dispatchEvent(new w.MouseEvent('mouseover', {bubbles: true})));
  await new Promise(r => setTimeout(r, 100));
}
return {pwned: w.pwned, shown};
"""
        with Session(name="markup-hostile") as s:
            r, proc, out, err = s.run_client(script)
        self.assertEqual(r["pwned"], [], err)
        for html in r["shown"]:
            for word in ("onerror", "onload", "javascript:", "<script", "<iframe", "ontoggle", "onmouseover",
                         "formaction"):
                self.assertNotIn(word, html.lower())
        self.assertEqual(r["shown"][0], '<img src="x">')
        self.assertEqual(r["shown"][3], '<a id="js">link</a>')
        self.assertEqual(r["shown"][8], '<p style="color:red">kept</p><b>bold</b>')

    def test_components_and_widgets_come_as_modules_with_the_boot(self):
        # Each is a module of the registry (its old global is the same
        # object), there before any screen asks for it: showing a component
        # includes no script of its own, and its markup is in place when the
        # call returns.
        script = BOOTED + """
const names = ['Pie', 'Star', 'Drag', 'Markup', 'AudioElement', 'CTip', 'CHeader', 'CFooter', 'CChart', 'CCalendar', 'CGame',
               'CFillGame', 'CSortGame', 'CClearGame', 'CSearch', 'CSetCourse', 'CSetRange', 'Testing', 'CTestResultDetails',
               'AnalyseEnglish', 'AnalyseComposition', 'el', 'button', 'format'];
const registry = w.QuillmarModules;
const modules = names.filter(n => registry[n] !== undefined && registry[n] === w[n]);
const before = w.QuillmarRuntime.trace();
const box = w.document.createElement('div');
w.document.body.append(box);
// each component's markup is in place when the call returns (the shell's
// are on screen already; the analysis cards need a course: their screen's
// tests show them)
const shown = [];
for (const name of Object.keys(w.Framework.components).filter(n => !['tip', 'header', 'footer'].includes(n) && !n.startsWith('analyse'))) {
  w.Framework.component(box, name, {questions: [], questionType: 2, lessonTitle: '', close() {}, restart() {}, searchBox: box});
  if (box.querySelector('[id^="component-"]')) shown.push(name);
  box.replaceChildren();
}
box.remove();
// the element builders
const tile = w.document.createElement('div');
let clicks = [];
tile.addEventListener('click', () => clicks.push('tile'));
const b = w.button('go', 'primary', () => clicks.push('button'));
tile.append(b, w.el('span', 'note', 0), w.el('i', '', null));
b.click();
return {modules, added: w.QuillmarRuntime.trace().slice(before.length), shown, clicks,
        built: tile.innerHTML, scripts: Object.values(w.Framework.components).flatMap(e => e.script || [])};
"""
        with Session(name="boot-modules") as s:
            r, proc, out, err = s.run_client(script)
        self.assertEqual(r["modules"], ['Pie', 'Star', 'Drag', 'Markup', 'AudioElement', 'CTip', 'CHeader', 'CFooter', 'CChart',
                                        'CCalendar', 'CGame', 'CFillGame', 'CSortGame', 'CClearGame', 'CSearch', 'CSetCourse',
                                        'CSetRange', 'Testing', 'CTestResultDetails', 'AnalyseEnglish', 'AnalyseComposition',
                                        'el', 'button', 'format'], err)
        self.assertEqual(r["scripts"], [])
        # nothing is included: the search's dictionary modules come with the boot
        self.assertEqual(r["added"], [])
        self.assertEqual(r["shown"], ["test", "chart", "fillGame", "sortGame", "clearGame", "search", "calendar", "setCourse",
                                      "setRange", "testResultDetails"])
        # the button's click stays its own; a text of 0 shows, null none
        self.assertEqual(r["clicks"], ["button"])
        self.assertEqual(r["built"], '<button class="primary">go</button><span class="note">0</span><i></i>')

    def test_document_export_writes_numbered_files_without_bom(self):
        script = BOOTED + """
// [template, model] -> text
const cases = [
  ['\\ufeff<%this.a%>', {a: 1}],
  ['<%this.n%>|<%this.s%>', {n: 0, s: ''}],
  ['a "b" c', {}],
  ['<%if (this.ok){%>yes<%}else{%>no<%}%>', {ok: false}],
  ['<% switch (this.k) { case 1: %>one<% break; case 2: %>two<% break; } %>', {k: 2}],
  ['line\\r\\n<% for (let i = 0; i < this.n; i++) { %><%i%>\\n<% } %>end', {n: 2}],
].map(([t, m]) => w.Doc(t, m).compile());
if (typeof w.File.isExists !== 'function' || typeof w.File.write !== 'function') return {cases, skip: 'File has no isExists/write yet'};
const desk = w.view.desktopDir().replace(/\\/?$/, '/');
const template = '<p>"<%this.name%>" 说：</p>\\n<% for (const q of this.questions) { %><% if (q.ok) { %>✓<% } else { %>✗<% } %> <%q.text%>\\n<% } %>';
const model = {name: '王 "Ann"', questions: [{ok: true, text: 'apple'}, {ok: false, text: "it's"}]};
const paths = [];
const results = [];
for (let k = 0; k < 3; k++) {
  const path = w.Doc(template, model).validOutPath(desk + '试卷');
  paths.push(path.slice(desk.length));
  results.push(w.Doc.out(path));
}
const notObject = w.Doc(template, 'text').out(desk + 'bad.doc');
const badScript = w.Doc('<% this.missing.deep %>', {}).out(desk + 'bad2.doc');
return {cases, paths, results, notObject, badScript};
"""
        with Session(name="doc") as s:
            desk = os.path.join(s.workdir, "desk")
            os.makedirs(desk)
            config = os.path.join(s.workdir, "xdg-config")
            os.makedirs(config)
            r, proc, out, err = s.run_client(script, XDG_DESKTOP_DIR=desk, XDG_CONFIG_HOME=config)
            self.assertEqual(r["cases"], ["1", "0|", "a 'b' c", "no", "two", "line\r\n0\n1\nend"])
            if "skip" in r:
                self.skipTest(r["skip"])
            files = {name: open(os.path.join(desk, name), "rb").read() for name in os.listdir(desk)}
        self.assertEqual(r["paths"], ["试卷.doc", "试卷（1）.doc", "试卷（2）.doc"])
        self.assertEqual(r["results"], [True, True, True])
        self.assertEqual([r["notObject"], r["badScript"]], [False, False])
        self.assertEqual(sorted(files), ["试卷.doc", "试卷（1）.doc", "试卷（2）.doc"])
        expected = "<p>'王 \"Ann\"' 说：</p>\n✓ apple\n✗ it's\n".encode("utf-8")
        for name, data in files.items():
            self.assertEqual(data, expected, name)   # UTF-8, no byte-order mark
        self.assertIn("saving", err)

    def test_a_long_extraction_leaves_the_page_running(self):
        """A package of 256 MiB unpacks on a worker: the page's timer keeps
        firing until the answer comes."""
        script = BOOTED + """
let ticks = 0, last = Date.now(), longest = 0;
const timer = setInterval(() => { const now = Date.now(); longest = Math.max(longest, now - last); last = now; ticks++; }, 10);
await new Promise(r => setTimeout(r, 100));
const before = ticks, started = Date.now();
let answeredAt = null;
const answer = await new Promise(resolve => w.Compress.unzipFile('big.zip', 'big/', (ok, message) => {
  answeredAt = ticks; resolve([ok, message]); }));
const took = Date.now() - started;
clearInterval(timer);
return {answer, during: answeredAt - before, took, longest};
"""
        with Session(name="long-extraction") as s:
            import zipfile
            with zipfile.ZipFile(os.path.join(s.workdir, "big.zip"), "w", zipfile.ZIP_DEFLATED) as z:
                with z.open("zeros.bin", "w", force_zip64=False) as f:
                    chunk = bytes(1 << 20)
                    for _ in range(256):
                        f.write(chunk)
            r, proc, out, err = s.run_client(script, timeout=120)
            size = os.path.getsize(os.path.join(s.workdir, "big", "zeros.bin"))
        self.assertEqual(r["answer"], [True, ""])
        self.assertEqual(size, 256 << 20)
        # a call that held the page would let no tick through until it ended
        self.assertGreaterEqual(r["during"], 3, r)

    def test_library_wrappers_over_native_objects(self):
        script = BOOTED + """
const text = new TextEncoder().encode('hello hello hello 你好');
const gz = w.Compress.gzip(text), zipped = w.Compress.zip(text);
const bytesBack = [new TextDecoder().decode(w.Compress.ungzip(gz)), new TextDecoder().decode(w.Compress.unzip(zipped))];
// file forms answer later, from a worker; gzip has no file mode
const later = start => new Promise(resolve => start((ok, message) => resolve([ok, message])));
const files = [await later(d => w.Compress.unzipFile('pkg.zip', 'out/', d)),
               await later(d => w.Compress.unzipFile('missing.zip', 'out2/', d)),
               await later(d => w.Compress.gzipFile('plain.txt', 'plain.txt.gz', d))];
const aes = w.Ctypto.aesEncrypt('lesson 课');
const crypto = {aes, back: w.Ctypto.aesDecrypt(aes), b64: w.Ctypto.base64Encode('hi 你'), b64back: w.Ctypto.base64Decode('aGkg5L2g'),
                key: [w.CONFIG.AES_KEY, w.CONFIG.AES_IV]};
let noKey; try { w.Ctypto.rsaEncrypt('x'); } catch (e) { noKey = e.message; }
// a clip made by ffmpeg, 1.5 s long
const clip = Uint8Array.from(atob('%s'), c => c.charCodeAt(0));
const info = w.SDL.audioInfo(clip);
let volume = 'none'; w.SDL.getVolume(v => { volume = typeof v; });
w.SDL.setVolume(30);
const capturing = w.SDL.captureAudio();
await new Promise(r => setTimeout(r, 700));
const recording = w.SDL.stopCapture();
return {bytesBack, gzipMagic: [gz[0], gz[1]], files, crypto, noKey, info, volume, capturing,
        recording: Object.prototype.toString.call(recording) === '[object Uint8Array]' ? [recording.length, recording[0]] : String(recording)};
"""
        with Session(name="wrappers") as s:
            import zipfile
            with zipfile.ZipFile(os.path.join(s.workdir, "pkg.zip"), "w", zipfile.ZIP_DEFLATED) as z:
                z.writestr("a/b.txt", "packed")
            with open(os.path.join(s.workdir, "plain.txt"), "w") as f:
                f.write("plain text\n" * 50)
            tone = os.path.join(s.workdir, "tone.raw")
            with open(tone, "wb") as f:
                f.write(struct.pack("<%dh" % 96000, *[(k * 97 % 16000) - 8000 for k in range(96000)]))
            m4a = os.path.join(s.workdir, "tone.m4a")
            subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=1.5",
                            "-c:a", "aac", m4a], check=True)
            with open(m4a, "rb") as f:
                script = script % base64.b64encode(f.read()).decode()
            r, proc, out, err = s.run_client(script, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILEIN=tone,
                                             SDL_DISKAUDIOFILE=os.path.join(s.workdir, "out.raw"))
            with open(os.path.join(s.workdir, "out", "a", "b.txt")) as f:
                unpacked = f.read()
        self.assertEqual(r["bytesBack"], ["hello hello hello 你好"] * 2)
        self.assertEqual(r["gzipMagic"], [0x1F, 0x8B])
        self.assertEqual(r["files"], [[True, ""], [False, "not found src path"], [False, "Failure"]])
        self.assertEqual(unpacked, "packed")
        c = r["crypto"]
        key, iv = (x.encode().hex() for x in c["key"])
        expected = subprocess.run(["openssl", "enc", "-aes-128-cbc", "-K", key, "-iv", iv, "-base64"],
                                  input="lesson 课".encode(), capture_output=True).stdout.decode()
        self.assertEqual(c["aes"].replace("\n", ""), expected.replace("\n", ""))
        self.assertEqual(c["back"], "lesson 课")
        self.assertEqual([c["b64"], c["b64back"]], [base64.b64encode("hi 你".encode()).decode(), "hi 你"])
        self.assertEqual(r["noKey"], "Ctypto: no key file data/system/publicKey")
        self.assertEqual(list(r["info"]), ["duration"])
        self.assertAlmostEqual(r["info"]["duration"], 1500, delta=40)
        self.assertEqual(r["volume"], "number")
        self.assertTrue(r["capturing"])
        # encoded frames begin with their sync byte
        self.assertIsInstance(r["recording"], list, r["recording"])
        self.assertGreater(r["recording"][0], 0)
        self.assertEqual(r["recording"][1], 0xFF)

    def test_ctypto_rsa_with_the_key_files_of_the_resource_database(self):
        script = BOOTED + """
const C = w.Ctypto;
const cipher = C.rsaEncrypt('secret 密');
const signature = C.rsaSign('signed text');
return {cipher, back: C.rsaDecrypt(cipher), signature, recovered: C.rsaRecover(signature)};
"""
        with Session(name="ctypto-rsa") as s:
            private, public = (os.path.join(s.workdir, n) for n in ("private.pem", "public.pem"))
            subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                            private], check=True, capture_output=True)
            subprocess.run(["openssl", "pkey", "-in", private, "-pubout", "-out", public], check=True,
                           capture_output=True)
            # the resource database of this session: the pages plus the key files
            folder = os.path.join(s.workdir, "res-folder")
            shutil.copytree(os.environ["QM_RES_SOURCE"], folder)
            os.makedirs(os.path.join(folder, "data", "system"), exist_ok=True)
            shutil.copy(public, os.path.join(folder, "data", "system", "publicKey"))
            shutil.copy(private, os.path.join(folder, "data", "system", "privateKey"))
            os.remove(os.path.join(s.workdir, "res"))
            subprocess.run([os.environ["QM_RES_BUILDER"], folder, os.path.join(s.workdir, "res"),
                            os.path.join(s.workdir, "quillmar.conf"), "--pages", os.environ["QM_RES_PAGES"]],
                           check=True, capture_output=True)
            r, proc, out, err = s.run_client(script)
            decrypted = subprocess.run(["openssl", "pkeyutl", "-decrypt", "-inkey", private],
                                       input=base64.b64decode(r["cipher"]), capture_output=True)
        self.assertEqual(r["back"], "secret 密")
        self.assertEqual(r["recovered"], "signed text")
        # the page's cipher text is plain PKCS #1 v1.5 under the file's key
        self.assertEqual(decrypted.stdout.decode(), "secret 密", decrypted.stderr)


if __name__ == "__main__":
    unittest.main()
