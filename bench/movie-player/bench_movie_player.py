"""Movie playback benchmark: a 60-second 1280x720 25 fps lesson clip.

1. In the real client under Xvfb: the clip plays into a <qmr-movie-player>
   element's canvas. Frames shown and skipped against frames in the file,
   and the web process's CPU time per second of video (player, scaling and
   painting) against `ffmpeg -i clip -f null -` decoding the same clip,
   and what the same page's web process spends per second with no video.
   The element repaints only what changed, which in this clip is little;
   a 20-second clip whose every pixel changes in every picture shows the
   full-picture case, against the page's own ceiling measured in the same
   page just before: animation frames per second while a 1280x720 canvas
   is put whole in every one (WebKit's display path, no video at all).
2. Natively, the same player, frame slot and a 60 Hz painter with a sound
   device model that notes when each sample is heard: the audio-video
   offset measured from the clip's own frame index and 1 kHz second marks
   (the page has no clock for when its sound is heard).
3. The anchor for the full-motion clip: ffplay playing it on the same kind
   of Xvfb display (frames shown: those in the file less ffplay's drops;
   CPU per second of video), against the page's frames shown and the CPU of
   all the client's processes (window, web, network) per second of video.
4. The element's two frame paths on the same clip against ffplay: pictures
   painted by the window process in a surface over the element (today's)
   and put on the element's canvas by the page (the one before).
5. The candidate frame paths (frame_path_candidates.js), each in its own
   run of the client: pictures shown at the video's pace and the CPU of all
   the client's processes per second, for a picture whose every pixel
   changes."""

import os
import re
import resource
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "gui"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from bench_short import full_or_short  # noqa: E402
from quillmar_gui import Session, _children_of  # noqa: E402

BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/release")
BIN = os.path.join(BUILD, "bin")
SECONDS = full_or_short(60, 2)
FRAMES = SECONDS * 25
MOVING_SECONDS = full_or_short(20, 2)


def make_full_motion_clip(folder):
    plain = os.path.join(folder, "moving.mp4")
    lesson = os.path.join(folder, "moving-lesson.mp4")
    subprocess.run([
        "ffmpeg", "-nostdin", "-v", "error", "-y",
        "-f", "lavfi", "-i", "gradients=s=1280x720:r=25:d=%d:speed=0.05" % MOVING_SECONDS,
        "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=%d" % MOVING_SECONDS,
        "-c:v", "libx264", "-preset", "veryfast", "-g", "50", "-pix_fmt", "yuv420p",
        "-c:a", "aac", "-ac", "2", "-shortest", plain], check=True)
    subprocess.run([os.path.join(BIN, "lesson-scrambler"), plain, lesson], check=True, stdout=subprocess.DEVNULL)
    return lesson


def make_clip(folder):
    plain = os.path.join(folder, "plain.mp4")
    lesson = os.path.join(folder, "lesson.mp4")
    # Frame index as 11 bars 40 px wide (bar b lit when bit b is set); a
    # 1 kHz beep during the first 100 ms of every second.
    bars = ",".join(
        "drawbox=x=%d:y=0:w=40:h=720:color=white:t=fill:enable='mod(floor(n/%d),2)'" % (40 * b, 1 << b)
        for b in range(11))
    subprocess.run([
        "ffmpeg", "-nostdin", "-v", "error", "-y",
        "-f", "lavfi", "-i", "color=c=black:s=1280x720:r=25:d=%d,%s" % (SECONDS, bars),
        "-f", "lavfi", "-i", "aevalsrc='if(lt(mod(t,1),0.1),0.5*sin(2*PI*1000*t),0)':s=44100:d=%d" % SECONDS,
        "-c:v", "libx264", "-preset", "veryfast", "-g", "50", "-pix_fmt", "yuv420p",
        "-c:a", "aac", "-ac", "2", "-shortest", plain], check=True)
    subprocess.run([os.path.join(BIN, "lesson-scrambler"), plain, lesson], check=True, stdout=subprocess.DEVNULL)
    return plain, lesson


# The page's ceiling for full pictures: animation frames per second while a
# 1280x720 canvas is put whole in each (the canvas is then removed). The
# page is busy all the while: half a second is enough in the short mode.
CEILING_SCRIPT = "const CEILING_MS = %d;\n" % full_or_short(5000, 500) + r"""
const ceiling = await (async () => {
  const c = document.createElement('canvas');
  c.width = 1280;
  c.height = 720;
  c.style.cssText = 'position:fixed;left:0;top:0;width:1280px;height:720px;z-index:10';
  document.body.appendChild(c);
  const context = c.getContext('2d');
  const image = new ImageData(1280, 720);
  let frames = 0, running = true;
  const put = () => {
    if (!running) return;
    image.data.fill(frames & 255);
    context.putImageData(image, 0, 0);
    frames++;
    requestAnimationFrame(put);
  };
  requestAnimationFrame(put);
  await new Promise(r => setTimeout(r, 500));
  const first = frames, start = performance.now();
  await new Promise(r => setTimeout(r, CEILING_MS));
  const rate = (frames - first) * 1000 / (performance.now() - start);
  running = false;
  c.remove();
  return rate;
})();
"""

PAGE_SCRIPT = r"""
const sleep = ms => new Promise(r => setTimeout(r, ms));
await new Promise((resolve, reject) => {
  const s = document.createElement('script');
  s.src = view.globalConfig().FilePrefix + 'modules/facade/movie-player.js';
  s.onload = resolve;
  s.onerror = () => reject(new Error('movie-player.js did not load'));
  document.head.appendChild(s);
});
const el = document.createElement('qmr-movie-player');
el.style.cssText = 'position:fixed;left:0;top:0;width:1280px;height:720px;z-index:10';
el.setAttribute('src', SRC);
document.body.appendChild(el);
el.set_encrypt(1);
let opened = null;
console.log('QM_BENCH_START');
el.play(ok => { opened = ok; });
while (opened === null) await sleep(20);
if (!opened) throw new Error('the lesson did not open');
while (el.get_status() !== 0) await sleep(100);
console.log('QM_BENCH_END');
await sleep(1000);  // the caller notes the mark before the client ends
return Object.assign(el.frameCounts(), typeof ceiling === 'number' ? {ceiling} : {});
"""


def process_cpu(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return None


def is_web_process(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return "WebKitWebProces" in f.read()
    except OSError:
        return False


class MarkedSpan:
    """The page prints "QM_BENCH_START" and "QM_BENCH_END" on its console around what is measured; this notes
    the time and the CPU of all the client's processes at each (the session's log is polled)."""

    MARKS = ("QM_BENCH_START", "QM_BENCH_END")

    def __init__(self, session, proc):
        self.session, self.proc, self.seen = session, proc, {}

    def poll(self):
        """Notes marks that showed since the last poll; answers those new."""
        log = self.session.read_log()
        new = [m for m in self.MARKS if m not in self.seen and m in log]
        for mark in new:
            self.seen[mark] = (time.monotonic(), tree_cpu(self.proc.pid))
        return new

    def complete(self):
        return len(self.seen) == 2

    def cpu_per_second(self):
        (t0, c0), (t1, c1) = self.seen["QM_BENCH_START"], self.seen["QM_BENCH_END"]
        return (c1 - c0) / (t1 - t0)

    def cpu(self):
        return self.seen["QM_BENCH_END"][1] - self.seen["QM_BENCH_START"][1]


def page_run(lesson, seconds=SECONDS, before=""):
    """Plays the lesson in the client's page; answers (counts, web-process CPU seconds). page_run.playback is
    then the CPU seconds of all the client's processes from play to the end."""
    os.environ.setdefault("QM_BIN_DIR", BIN)
    cpu = {}
    with Session(name="movie-bench") as s:
        proc = s.start_client("const SRC = %r;\n%s%s" % (lesson, before, PAGE_SCRIPT), timeout=seconds + 60,
                              SDL_AUDIODRIVER="dummy")
        span = MarkedSpan(s, proc)
        while proc.poll() is None:
            span.poll()
            for child in _children_of(proc.pid):
                if is_web_process(child):
                    seen = process_cpu(child)
                    if seen is not None:
                        cpu[child] = seen
            time.sleep(0.2)
        out = proc.stdout.read()
    page_run.playback = span.cpu() if span.complete() else float("nan")
    line = [l for l in out.splitlines() if l.startswith("QUILLMAR_TEST_RESULT: ")]
    if not line:
        raise RuntimeError("the page run failed (client exit code %s):\n%s%s" % (proc.returncode, out, s.read_log()))
    import json
    return json.loads(line[-1].split(": ", 1)[1]), max(cpu.values()) if cpu else float("nan")


def tree_cpu(pid):
    return sum(filter(None, (process_cpu(p) for p in _children_of(pid) + [pid])))


def profile(pid, seconds, out):
    """perf samples of one process for a while (started, not waited for)."""
    return subprocess.Popen(["perf", "record", "-q", "-F", "199", "-o", out, "-p", str(pid), "--", "sleep", str(seconds)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def hottest(data, lines=4):
    report = subprocess.run(["perf", "report", "-i", data, "--no-children", "--sort", "dso,sym", "--stdio"],
                            capture_output=True, text=True).stdout
    return [l.strip() for l in report.splitlines() if l.strip() and not l.startswith("#")][:lines]


def candidate_run(name, seconds=full_or_short(10, 2), profile_folder=None):
    """One candidate frame path in the client's page; answers (pictures shown per second, CPU seconds of all
    the client's processes per second), both over the measured part alone. With profile_folder, the window
    and web processes are sampled with perf meanwhile and their hottest places printed."""
    os.environ.setdefault("QM_BIN_DIR", BIN)
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "frame_path_candidates.js")) as f:
        script = "const CANDIDATE = %r, SECONDS = %d;\n%s" % (name, seconds, f.read())
    perfs = {}
    with Session(name="movie-bench-" + name) as s:
        proc = s.start_client(script, timeout=seconds + 60)
        span = MarkedSpan(s, proc)
        while proc.poll() is None and not span.complete():
            if "QM_BENCH_START" in span.poll() and profile_folder:
                profiled = {"window": proc.pid}
                profiled.update({"web": p for p in _children_of(proc.pid) if is_web_process(p)})
                perfs = {role: profile(pid, seconds // 2, os.path.join(profile_folder, role + ".data"))
                         for role, pid in profiled.items()}
            time.sleep(0.1)
        out, _ = proc.communicate(timeout=60)
    if perfs and span.complete():
        for role, perf in perfs.items():
            perf.wait(30)
            print("    profile of the %s process, hottest places:" % role)
            for entry in hottest(os.path.join(profile_folder, role + ".data")):
                print("      " + entry)
    line = [l for l in out.splitlines() if l.startswith("QUILLMAR_TEST_RESULT: ")]
    if not line or not span.complete():
        print("  %s: the run failed (client exit code %s, log %s)" % (name, proc.returncode, s.client_log))
        return float("nan"), float("nan")
    import json
    return json.loads(line[-1].split(": ", 1)[1])["painted"] / seconds, span.cpu_per_second()


def ffplay_run(clip, frames):
    """ffplay playing the clip at 1280x720 on a display like the page's; answers (frames shown, CPU seconds)."""
    os.environ.setdefault("QM_BIN_DIR", BIN)
    with Session(name="movie-bench-ffplay") as s:
        before = children_cpu()
        done = subprocess.run(["ffplay", "-autoexit", "-x", "1280", "-y", "720", "-loglevel", "info", clip],
                              env=s.env(SDL_AUDIODRIVER="dummy"), stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        cpu = children_cpu() - before
    # The status line counts the pictures ffplay dropped ("fd="), early and late.
    drops = re.findall(r"fd=\s*(\d+)", done.stderr)
    return (frames - int(drops[-1]) if drops else 0), cpu


# The short mode starts the first alone: each is a client run of its own.
CANDIDATES = full_or_short(("put2d", "put2dOpaque", "glRgba", "glYuv", "bitmap"), ("put2d",))


# The element as it was before the window process painted its pictures:
# the native place() answers that there is no surface, so the element paints
# on its canvas.
CANVAS_SCRIPT = r"""
const makeBehavior = view.MovieBehavior_create;
view.MovieBehavior_create = events => {
  const behavior = makeBehavior(events);
  behavior.place = () => false;
  return behavior;
};
"""


def element_paths_against_ffplay(moving_clip, ffplay_cpu, ffplay_shown):
    """The full-motion clip in the element, pictures painted by the window process in a surface over the element
    (today's path) and put on the element's canvas by the page (the path before it): frames shown and the CPU of
    all the client's processes per second of video, each against ffplay's."""
    total = MOVING_SECONDS * 25
    for name, before in (("surface", ""), ("canvas", CANVAS_SCRIPT)):
        counts, web = page_run(moving_clip, MOVING_SECONDS, before)
        cpu = page_run.playback / MOVING_SECONDS
        print("  %-11s the clip: shown %d of %d (ffplay %d), skipped %d; CPU %.3f s per second (web process %.3f), "
              "ratio %.2f" % (name, counts["shown"], total, ffplay_shown, counts["skipped"], cpu, web / MOVING_SECONDS,
                              cpu / (ffplay_cpu / MOVING_SECONDS) if ffplay_cpu else float("nan")))


IDLE_SCRIPT = r"""
await new Promise(r => setTimeout(r, IDLE_MS));
return {};
"""


def idle_rate(seconds=full_or_short(20, 1)):
    """The web process's CPU per second on the same page with no video, after start-up."""
    os.environ.setdefault("QM_BIN_DIR", BIN)
    samples = []
    with Session(name="movie-bench-idle") as s:
        proc = s.start_client("const IDLE_MS = %d;\n%s" % (seconds * 1000, IDLE_SCRIPT), timeout=seconds + 60)
        started = time.time()
        while proc.poll() is None:
            if time.time() - started > 5:
                for child in _children_of(proc.pid):
                    if is_web_process(child):
                        seen = process_cpu(child)
                        if seen is not None:
                            samples.append((time.time(), seen))
            time.sleep(0.2)
        proc.stdout.read()
    if len(samples) < 2:
        return float("nan")
    return (samples[-1][1] - samples[0][1]) / (samples[-1][0] - samples[0][0])


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def main():
    with tempfile.TemporaryDirectory(prefix="qm-movie-bench-") as folder:
        plain, lesson = make_clip(folder)
        before = children_cpu()
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", plain, "-f", "null", "-"], check=True)
        ffmpeg_cpu = children_cpu() - before
        counts, page_cpu = page_run(lesson)
        print("page: frames in the file %d, delivered %d, shown %d, skipped %d (target: all shown, none skipped)"
              % (FRAMES, counts["delivered"], counts["shown"], counts["skipped"]))
        print("page: CPU per second of video: web process %.3f s, ffmpeg -f null %.3f s, ratio %.2f "
              "(target within 1.5x plus the scaling and painting)"
              % (page_cpu / SECONDS, ffmpeg_cpu / SECONDS, page_cpu / ffmpeg_cpu if ffmpeg_cpu else float("nan")))
        # What the page's web process spends without any video, for reading
        # the figure above (start-up excluded).
        print("page: the same page without video: web process %.3f s per second" % idle_rate())

        moving_clip = make_full_motion_clip(folder)
        moving, _ = page_run(moving_clip, MOVING_SECONDS, CEILING_SCRIPT)
        page_all = page_run.playback
        print("page, every pixel changing: frames in the file %d, shown %d, skipped %d; %.1f shown per second "
              "against the page's ceiling of %.1f whole 1280x720 puts per second"
              % (MOVING_SECONDS * 25, moving["shown"], moving["skipped"], moving["shown"] / MOVING_SECONDS,
                 moving["ceiling"]))
        # ffplay plays the same file unscrambled.
        plain_moving = os.path.join(folder, "moving.mp4")
        ffplay_shown, ffplay_cpu = ffplay_run(plain_moving, MOVING_SECONDS * 25)
        print("every pixel changing against ffplay on the same kind of display: shown %d vs %d of %d (ratio %.3f, "
              "target 1.0); CPU per second of video, all client processes %.3f s vs ffplay %.3f s, ratio %.2f "
              "(target 1.2; the client from play to the end, ffplay with its start-up)"
              % (moving["shown"], ffplay_shown, MOVING_SECONDS * 25,
                 moving["shown"] / ffplay_shown if ffplay_shown else float("nan"), page_all / MOVING_SECONDS,
                 ffplay_cpu / MOVING_SECONDS, page_all / ffplay_cpu if ffplay_cpu else float("nan")))
        print("the element's frame paths, the same clip (CPU: all client processes per second of video, from play to "
              "the end; ratio against ffplay's):")
        element_paths_against_ffplay(moving_clip, ffplay_cpu, ffplay_shown)
        print("candidate frame paths, a 1280x720 picture whose every pixel changes, 25 due per second "
              "(CPU: all client processes per second; ratio against ffplay's CPU per second above):")
        # QM_BENCH_PROFILE=1: where the time of today's path goes, from perf.
        profiling = os.environ.get("QM_BENCH_PROFILE") == "1"
        for name in CANDIDATES:
            rate, cpu = candidate_run(name, profile_folder=folder if profiling and name == "put2d" else None)
            print("  %-11s shown %.1f per second, CPU %.3f s per second, ratio %.2f"
                  % (name, rate, cpu, cpu / (ffplay_cpu / MOVING_SECONDS) if ffplay_cpu else float("nan")))

        out = subprocess.run([os.path.join(BIN, "bench_movie_player"), lesson], check=True,
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
        out = [line for line in out.splitlines() if line.startswith("RESULT ")][-1].split()[1:]
        delivered, shown, skipped = int(out[0]), int(out[1]), int(out[2])
        cpu, offset_end, offset_mean, marks = float(out[3]), float(out[5]), float(out[6]), int(out[7])
        print("native: delivered %d, shown %d, skipped %d; player CPU per second of video %.3f s, ratio %.2f"
              % (delivered, shown, skipped, cpu / SECONDS, cpu / ffmpeg_cpu if ffmpeg_cpu else float("nan")))
        print("native: audio-video offset at the end %.1f ms, mean %.1f ms over %d marks (target within 45 ms)"
              % (offset_end, offset_mean, marks))
        print("figure: full-motion clip, frames shown: %.2fx (target 1.0); %d against ffplay's %d of %d"
              % (moving["shown"] / ffplay_shown if ffplay_shown else float("nan"), moving["shown"], ffplay_shown,
                 MOVING_SECONDS * 25))
        print("figure: full-motion clip, CPU against ffplay: %.2fx (target 1.2); %.3f vs %.3f s a second of video"
              % (page_all / ffplay_cpu if ffplay_cpu else float("nan"), page_all / MOVING_SECONDS,
                 ffplay_cpu / MOVING_SECONDS))
        print("figure: lesson clip, web-process CPU against ffmpeg -f null: %.2fx (target 2.5); %.3f vs %.3f s a second"
              % (page_cpu / ffmpeg_cpu if ffmpeg_cpu else float("nan"), page_cpu / SECONDS, ffmpeg_cpu / SECONDS))


if __name__ == "__main__":
    main()
