"""The sample lesson video before scrambling, H.264 and AAC in MP4 with a
key frame every second (seeking lands on the second asked for):

  make_lesson_clips  the lesson's slides (sample_texts.VIDEO_SLIDES: its
                     points drawn as SVG with a CJK font, rendered by
                     ffmpeg's librsvg), each narrated in Mandarin by
                     espeak-ng ("cmn") and held SLIDE_SECONDS
  make_test_clips    the players' short test clip: a moving colour pattern
                     with a tone, CLIP_SECONDS long, whose many colours and
                     frames the player tests measure

Each makes one file per picture size from the same source."""

import os
import subprocess
from xml.sax.saxutils import escape

from make_composition_course import CLIP_SECONDS
from sample_texts import SLIDE_SECONDS, VIDEO_SLIDES, VIDEO_TITLE

RATE = 15  # pictures a second
FONT = "Noto Sans CJK SC"


def slide_svg(number, heading, spoken):
    """A 1280x720 slide: the lesson's title above, the point and what the
    narrator says in the middle, the slide's number below."""
    first = number == 1
    return """<svg xmlns="http://www.w3.org/2000/svg" width="1280" height="720" viewBox="0 0 1280 720">
<rect width="1280" height="720" fill="#fdf8ec"/>
<rect width="1280" height="96" fill="#4f9dde"/>
<text x="48" y="62" font-family="{font}" font-size="40" fill="#ffffff">{title}</text>
<text x="1232" y="62" font-family="{font}" font-size="30" fill="#dcecfa" text-anchor="end">第一课时 写人</text>
<text x="640" y="{y}" font-family="{font}" font-size="{size}" font-weight="bold" fill="#2b4a6f" text-anchor="middle">{heading}</text>
<rect x="540" y="{line_y}" width="200" height="8" rx="4" fill="#f0a030"/>
<text x="640" y="500" font-family="{font}" font-size="40" fill="#444444" text-anchor="middle">{spoken}</text>
<text x="1232" y="680" font-family="{font}" font-size="28" fill="#999999" text-anchor="end">{number} / {count}</text>
</svg>
""".format(font=FONT, title=escape(VIDEO_TITLE), heading=escape(heading), spoken=escape(spoken), number=number,
           count=len(VIDEO_SLIDES), y=330 if first else 320, size=120 if first else 96, line_y=370 if first else 360)


def seconds_of(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path],
                         capture_output=True, text=True, check=True).stdout
    return float(out)


ENCODING = ["-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-g", str(RATE), "-c:a", "aac"]


def make_lesson_clips(work, targets):
    """targets: {path: "WxH"}. RuntimeError when a narration does not fit
    its slide. One ffmpeg run renders the slides and one encodes every
    size: each run costs its start and its fonts."""
    svgs, pngs, wavs = [], [], []
    for n, (heading, spoken) in enumerate(VIDEO_SLIDES):
        svg, png, wav = (os.path.join(work, "slide%d.%s" % (n, ext)) for ext in ("svg", "png", "wav"))
        with open(svg, "w", encoding="utf-8") as f:
            f.write(slide_svg(n + 1, heading, spoken))
        subprocess.run(["espeak-ng", "-v", "cmn", "-w", wav, spoken], check=True)
        if seconds_of(wav) > SLIDE_SECONDS - 0.5:
            raise RuntimeError("the narration of slide %d lasts longer than its %d s: %s" % (n + 1, SLIDE_SECONDS, spoken))
        svgs += ["-i", svg]
        pngs += ["-map", "%d:v" % n, "-frames:v", "1", png]
        wavs.append(wav)
    subprocess.run(["ffmpeg", "-v", "error", "-y"] + svgs + pngs, check=True)
    inputs, graph, parts = [], "", ""
    for n, wav in enumerate(wavs):
        # one picture a second, repeated by the fps filter: each slide is
        # decoded a few times, not fifteen times a second
        inputs += ["-loop", "1", "-framerate", "1", "-t", str(SLIDE_SECONDS), "-i", os.path.join(work, "slide%d.png" % n),
                   "-i", wav]
        graph += "[%d:v]setsar=1[v%d];[%d:a]aresample=44100,apad=whole_dur=%d[a%d];" % (2 * n, n, 2 * n + 1, SLIDE_SECONDS, n)
        parts += "[v%d][a%d]" % (n, n)
    count = len(targets)
    graph += parts + "concat=n=%d:v=1:a=1[vc][ac];[vc]split=%d%s;[ac]asplit=%d%s" % (
        len(wavs), count, "".join("[s%d]" % k for k in range(count)), count, "".join("[o%d]" % k for k in range(count)))
    outputs = []
    for k, (target, size) in enumerate(targets.items()):
        # scaled while there is a picture a second, then repeated
        graph += ";[s%d]scale=%s,fps=%d[p%d]" % (k, size.replace("x", ":"), RATE, k)
        outputs += ["-map", "[p%d]" % k, "-map", "[o%d]" % k] + ENCODING + [target]
    subprocess.run(["ffmpeg", "-v", "error", "-y"] + inputs + ["-filter_complex", graph] + outputs, check=True)


def make_test_clips(work, targets):
    """targets: {path: "WxH"}."""
    for target, size in targets.items():
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc=size=%s:rate=%d:duration=%d" % (size, RATE, CLIP_SECONDS), "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=%d" % CLIP_SECONDS] + ENCODING + ["-shortest", target], check=True)
