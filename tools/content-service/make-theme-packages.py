#!/usr/bin/env python3
"""Makes the theme pictures: the downloadable packages that the content
service offers under /files/theme/<type>.zip (each zip holds the folder
<type>/), or with --folder the unpacked folder of a built-in theme ("Cat"
lives in the resource database). Every picture the client's theme table
names is drawn: learning backgrounds in the theme's colours with its
animal's paw prints, the result popups' animal faces (pleased, content,
sorry), the empty states, the loading picture and the word games' pictures.
Each theme has its own colours and animal, so choosing one changes what
the learning screens and popups show.

usage: make-theme-packages.py OUT_DIR [TYPE...]
       make-theme-packages.py --folder OUT_DIR TYPE"""

import math
import os
import struct
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "sample-cache"))
from sample_cache import digest_of, made_once  # noqa: E402

# type: (main colour, light colour, ears)
THEMES = {
    "Cat": ((240, 150, 60), (255, 236, 214), "pointed"),
    "Rabbit": ((232, 120, 160), (252, 228, 238), "long"),
    "Horse": ((160, 110, 60), (240, 226, 206), "narrow"),
    "BlackCat": ((60, 64, 76), (214, 218, 228), "pointed"),
    "Pig": ((236, 130, 130), (253, 226, 222), "round"),
    "GreyRabbit": ((128, 138, 150), (226, 230, 236), "long"),
}
POPUPS = ["review", "Pre_school_total_test", "chapter_end", "bad_passed", "normal_passed", "good_passed"]
# the popup's mood: the mouth drawn on the face
MOODS = {"good_passed": "smile", "normal_passed": "flat", "bad_passed": "sad", "review": "smile",
         "Pre_school_total_test": "flat", "chapter_end": "smile"}
# the Fill game's background and option pictures by theme ("" none)
FILL = {"Cat": ("index.png", "fish.png"), "Rabbit": ("index.png", "carrot.png"), "Horse": ("bg.gif", ""),
        "BlackCat": ("bg.gif", ""), "Pig": ("bg.png", ""), "GreyRabbit": ("bg.gif", "")}
WHITE, DARK = (255, 255, 255), (45, 58, 74)


class Canvas:
    """An RGBA picture drawn with filled shapes, written as PNG or GIF."""

    def __init__(self, width, height, colour=None):
        self.w, self.h = width, height
        fill = (colour + (255,)) if colour else (0, 0, 0, 0)
        self.px = [list(fill) for _ in range(width * height)]

    def shape(self, inside, colour, box=None):
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        for y in range(max(0, int(y0)), min(self.h, int(y1) + 1)):
            for x in range(max(0, int(x0)), min(self.w, int(x1) + 1)):
                if inside(x + 0.5, y + 0.5):
                    self.px[y * self.w + x] = list(colour) + [255]

    def ellipse(self, cx, cy, rx, ry, colour, angle=0.0):
        c, s = math.cos(angle), math.sin(angle)
        r = max(rx, ry)
        self.shape(lambda x, y: (((x - cx) * c + (y - cy) * s) / rx) ** 2 + ((-(x - cx) * s + (y - cy) * c) / ry) ** 2 <= 1,
                   colour, (cx - r, cy - r, cx + r, cy + r))

    def triangle(self, a, b, c, colour):
        def side(p, q, x, y):
            return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])

        def inside(x, y):
            d = (side(a, b, x, y), side(b, c, x, y), side(c, a, x, y))
            return all(v >= 0 for v in d) or all(v <= 0 for v in d)
        xs, ys = (a[0], b[0], c[0]), (a[1], b[1], c[1])
        self.shape(inside, colour, (min(xs), min(ys), max(xs), max(ys)))

    def rect(self, x0, y0, x1, y1, colour):
        self.shape(lambda x, y: True, colour, (x0, y0, x1 - 1, y1 - 1))

    def arc(self, cx, cy, r, width, start, end, colour):
        def inside(x, y):
            d = math.hypot(x - cx, y - cy)
            a = math.atan2(y - cy, x - cx)
            return abs(d - r) <= width / 2 and start <= a <= end
        self.shape(inside, colour, (cx - r - width, cy - r - width, cx + r + width, cy + r + width))

    def png(self):
        raw = b"".join(b"\x00" + bytes(v for p in self.px[y * self.w:(y + 1) * self.w] for v in p) for y in range(self.h))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

    def gif(self):
        """A single-frame GIF; transparent pixels take palette entry 0. The
        image data is LZW with a clear code before the table grows past
        nine-bit codes, which every decoder reads."""
        palette, index = {(0, 0, 0, 0): 0}, []
        for p in self.px:
            colour = tuple(p[:3]) + (1,) if p[3] >= 128 else (0, 0, 0, 0)
            if colour not in palette and len(palette) < 256:
                palette[colour] = len(palette)
            index.append(palette.get(colour, len(palette) - 1))
        palette = [c[:3] for c in palette] + [(0, 0, 0)] * (256 - len(palette))
        clear, end = 256, 257
        codes, bits, nbits, data, run = [], 0, 0, bytearray(), 0
        for i in index:
            if run % 250 == 0:
                codes.append(clear)
            codes.append(i)
            run += 1
        codes.append(end)
        for code in codes:
            bits |= code << nbits
            nbits += 9
            while nbits >= 8:
                data.append(bits & 0xFF)
                bits >>= 8
                nbits -= 8
        if nbits:
            data.append(bits & 0xFF)
        blocks = b"".join(bytes([len(data[i:i + 255])]) + bytes(data[i:i + 255]) for i in range(0, len(data), 255))
        return (b"GIF89a" + struct.pack("<HHBBB", self.w, self.h, 0xF7, 0, 0) + bytes(v for c in palette for v in c)
                + b"\x21\xF9\x04\x01\x00\x00\x00\x00"  # entry 0 is transparent
                + b"\x2C" + struct.pack("<HHHHB", 0, 0, self.w, self.h, 0) + b"\x08" + blocks + b"\x00\x3B")


def mix(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def face(c, cx, cy, r, theme, mood):
    """The theme's animal: head, ears by kind, eyes and a mouth by mood."""
    main, light, ears = THEMES[theme]
    if ears == "pointed":
        for sign in (-1, 1):
            c.triangle((cx + sign * r * 0.95, cy - r * 0.2), (cx + sign * r * 0.75, cy - r * 1.25), (cx + sign * r * 0.2, cy - r * 0.8), main)
    elif ears == "long":
        for sign in (-1, 1):
            c.ellipse(cx + sign * r * 0.4, cy - r * 1.1, r * 0.22, r * 0.7, main, angle=sign * 0.15)
            c.ellipse(cx + sign * r * 0.4, cy - r * 1.05, r * 0.1, r * 0.5, light, angle=sign * 0.15)
    elif ears == "narrow":
        for sign in (-1, 1):
            c.triangle((cx + sign * r * 0.7, cy - r * 0.5), (cx + sign * r * 0.55, cy - r * 1.3), (cx + sign * r * 0.25, cy - r * 0.8), main)
    else:
        for sign in (-1, 1):
            c.ellipse(cx + sign * r * 0.7, cy - r * 0.75, r * 0.3, r * 0.3, main)
    c.ellipse(cx, cy, r, r * 0.9, main)
    c.ellipse(cx, cy + r * 0.3, r * 0.45, r * 0.32, light)
    for sign in (-1, 1):
        c.ellipse(cx + sign * r * 0.38, cy - r * 0.12, r * 0.11, r * 0.14, DARK)
    if ears == "round":
        for sign in (-1, 1):
            c.ellipse(cx + sign * r * 0.12, cy + r * 0.22, r * 0.06, r * 0.08, main)
    mouth_y, w = cy + r * 0.35, max(2, r * 0.08)
    if mood == "smile":
        c.arc(cx, mouth_y - r * 0.12, r * 0.22, w, 0.3, math.pi - 0.3, DARK)
    elif mood == "sad":
        c.arc(cx, mouth_y + r * 0.2, r * 0.2, w, -math.pi + 0.5, -0.5, DARK)
    else:
        c.rect(cx - r * 0.18, mouth_y, cx + r * 0.18, mouth_y + w, DARK)


def paws(c, colour, step, size):
    """Paw prints scattered over the picture in rows."""
    for row, y in enumerate(range(size * 2, c.h + size, step)):
        for x in range((row % 2) * step // 2 + size * 2, c.w + size, step):
            c.ellipse(x, y, size, size * 0.8, colour)
            for dx, dy in ((-0.9, -1.0), (-0.3, -1.45), (0.3, -1.45), (0.9, -1.0)):
                c.ellipse(x + dx * size, y + dy * size, size * 0.3, size * 0.36, colour)


def background(theme, shade):
    main, light, _ = THEMES[theme]
    c = Canvas(640, 400, mix(light, WHITE, 0.25 * shade))
    paws(c, mix(light, main, 0.25 + 0.05 * shade), 120, 10)
    return c


def popup(theme, mood, variant):
    main, light, _ = THEMES[theme]
    c = Canvas(220, 160)
    c.ellipse(110, 84, 84, 68, mix(light, WHITE, 0.3 * variant))
    face(c, 110, 92, 44, theme, mood)
    return c


def badge(theme, mark):
    main, light, _ = THEMES[theme]
    c = Canvas(160, 120)
    c.ellipse(80, 60, 52, 52, light)
    if mark == "cross":
        for sign in (-1, 1):
            c.shape(lambda x, y, s=sign: abs((x - 80) - s * (y - 60)) < 7 and abs(x - 80) < 26, main)
    elif mark == "tick":
        c.shape(lambda x, y: (abs((y - 70) + (x - 66)) < 7 and 56 <= x <= 72) or (abs((y - 70) - (x - 66) * 0.9) < 7 and 68 <= x <= 104), main)
    else:
        face(c, 80, 66, 30, theme, mark)
    return c


def pictures(theme):
    """{path inside the theme folder: bytes} of every picture it names."""
    out = {}
    for i, name in enumerate("abcdef"):
        out[f"learn/{name}.png"] = background(theme, i / 5).png()
    for key in POPUPS:
        for i, name in enumerate("abc"):
            out[f"tip/{key}/{name}.png"] = popup(theme, MOODS[key], i).png()
    loading = Canvas(64, 64)
    face(loading, 32, 36, 20, theme, "smile")
    out["tip/loading.gif"] = loading.gif()
    out["tip/Broken_network.png"] = badge(theme, "cross").png()
    out["tip/empty.png"] = badge(theme, "flat").png()
    out["tip/noResult.png"] = badge(theme, "sad").png()
    main, light, _ = THEMES[theme]
    out["game/clear/index.png"] = background(theme, 0).png()
    out["game/clear/bg.png"] = background(theme, 1).png()
    out["game/clear/correct.png"] = badge(theme, "tick").png()
    out["game/clear/error.png"] = badge(theme, "cross").png()
    out["game/fill/index.png"] = background(theme, 0.5).png()
    bg, option = FILL[theme]
    if bg != "index.png":
        out["game/fill/" + bg] = getattr(background(theme, 0.8), bg.rsplit(".", 1)[1])()
    if option:
        treat = Canvas(64, 64)
        if option == "fish.png":
            treat.ellipse(28, 32, 20, 12, main)
            treat.triangle((44, 32), (60, 20), (60, 44), main)
            treat.ellipse(20, 29, 3, 3, DARK)
        else:
            treat.triangle((18, 18), (50, 30), (26, 58), (240, 130, 40))
            treat.ellipse(16, 14, 5, 12, (60, 170, 80), angle=-0.6)
        out["game/fill/" + option] = treat.png()
    for mood, name in (("flat", "default"), ("smile", "good"), ("sad", "bad")):
        out[f"game/fill/{name}.gif"] = badge(theme, mood).gif()
        out[f"game/sort/{name}.png"] = badge(theme, mood).png()
    return out


def package(path, theme):
    def make():
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            for name, data in pictures(theme).items():
                z.writestr(f"{theme}/{name}", data)
    made_once("theme", digest_of(("file", __file__), theme), [path], make)


def folder(path, theme):
    for name, data in pictures(theme).items():
        target = os.path.join(path, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)


def main(argv):
    if len(argv) == 4 and argv[1] == "--folder":
        folder(argv[2], argv[3])
        return
    if len(argv) < 2 or argv[1].startswith("-"):
        sys.exit(__doc__)
    out = os.path.join(argv[1], "theme")
    os.makedirs(out, exist_ok=True)
    for theme in argv[2:] or [t for t in THEMES if t != "Cat"]:
        package(os.path.join(out, theme + ".zip"), theme)


if __name__ == "__main__":
    main(sys.argv)
