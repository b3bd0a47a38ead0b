#!/usr/bin/env python3
"""Makes the downloadable theme packages that the content service offers
under /files/theme/<type>.zip: each zip holds the folder <type>/ with the
pictures the client's theme table names (learning backgrounds and popup
pictures), drawn here as plain colour fields.

usage: make-theme-packages.py OUT_DIR [TYPE...]"""

import os
import struct
import sys
import zipfile
import zlib

THEMES = {"Rabbit": (242, 156, 184), "Horse": (201, 163, 107), "BlackCat": (74, 79, 90),
          "Pig": (238, 159, 151), "GreyRabbit": (163, 172, 181)}
POPUPS = ["review", "Pre_school_total_test", "chapter_end", "bad_passed", "normal_passed", "good_passed"]


def png(width, height, rgb):
    row = b"\x00" + bytes(rgb) * width
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * height, 9)) + chunk(b"IEND", b""))


def package(path, theme, rgb):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for i, name in enumerate("abcdef"):
            shade = tuple(min(255, c + 8 * i) for c in rgb)
            z.writestr(f"{theme}/learn/{name}.png", png(320, 200, shade))
        for popup in POPUPS:
            for name in "abc":
                z.writestr(f"{theme}/tip/{popup}/{name}.png", png(64, 64, rgb))
        for name in ("Broken_network", "empty", "noResult"):
            z.writestr(f"{theme}/tip/{name}.png", png(64, 64, rgb))


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    out = os.path.join(argv[1], "theme")
    os.makedirs(out, exist_ok=True)
    for theme in argv[2:] or THEMES:
        package(os.path.join(out, theme + ".zip"), theme, THEMES[theme])


if __name__ == "__main__":
    main(sys.argv)
