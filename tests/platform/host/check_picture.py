#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Checks a picture of the probe's display (a window screenshot or an SDL
frame dump) against what the probe drew: 320 x 200 scaled to the picture's
size, quadrants red, green, blue, yellow, a white square at (150-159,
95-104). Usage: check_picture.py FILE"""
import sys

from PIL import Image

RED, GREEN, BLUE, YELLOW, WHITE = (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0), (255, 255, 255)


def expected(x, y):
    if 150 <= x < 160 and 95 <= y < 105:
        return WHITE
    if y < 100:
        return RED if x < 160 else GREEN
    return BLUE if x < 160 else YELLOW


def main():
    image = Image.open(sys.argv[1]).convert("RGB")
    width, height = image.size
    if (width, height) != (640, 480):
        sys.exit(f"picture is {width} x {height}, not 640 x 480")
    failures = []
    # The centre of every source pixel's scaled area, on a grid that crosses
    # every edge of the picture (every pixel near the square and the middle).
    xs = sorted(set(range(0, 320, 7)) | set(range(146, 165)) | {319})
    ys = sorted(set(range(0, 200, 7)) | set(range(92, 108)) | {199})
    for y in ys:
        for x in xs:
            px = int((x + 0.5) * width / 320)
            py = int((y + 0.5) * height / 200)
            got = image.getpixel((px, py))
            if got != expected(x, y):
                failures.append(f"source ({x}, {y}) at ({px}, {py}): {got}, not {expected(x, y)}")
    if failures:
        print("\n".join(failures[:20]))
        sys.exit("the picture differs from what was drawn")
    print("picture as drawn")


main()
