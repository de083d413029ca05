"""The Python module measured side by side in one run:

1. Reading every frame of each FLI file of a folder (and of two files that
   tandemix.write makes) through tandemix.open against Pillow's FLI reader:
   frames a second, each frame's pixels and palette as arrays in both.
   Goal: at least 5x Pillow's.
2. Writing the writer's four sequences (sprite, cycle, noise, scroll, dumped
   by bench_api) through tandemix.write against the C++ API (bench_api
   --write): frames a second. Goal: within 1.3x.

Each figure is the median of several rounds, the variants of a round one
after another, so that a noisy machine slows them alike.

usage: /usr/bin/python3 bench/bench_api.py BUILD_DIR [ROUNDS] [FLI_FOLDER]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1]
rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
here = os.path.dirname(os.path.abspath(__file__))
folder = sys.argv[3] if len(sys.argv) > 3 else os.path.join(here, "..", "..", "shared", "fli")
sys.path.insert(0, os.path.join(build, "python"))

import numpy as np  # noqa: E402
from PIL import Image  # noqa: E402

import tandemix  # noqa: E402

bench_api = os.path.join(build, "bench", "bench_api")


def tandemix_read(path):
    n = 0
    for frame in tandemix.open(path):
        frame.palette
        n += 1
    return n


def pillow_read(path):
    n = 0
    with Image.open(path) as image:
        try:
            for i in range(image.n_frames):
                image.seek(i)
                np.asarray(image)
                image.getpalette()
                n += 1
        except OSError:
            pass  # a file Pillow cannot read to the end: the frames it read count
    return n


def rate(function, *args):
    start = time.perf_counter()
    n = function(*args)
    return n, n / (time.perf_counter() - start)


def met(yes):
    return "met" if yes else "NOT met"


with tempfile.TemporaryDirectory() as work:
    subprocess.run([bench_api, "--dump", work], check=True)
    sequences = {}
    for name in ("sprite", "cycle", "noise", "scroll"):
        pixels = np.fromfile(os.path.join(work, name + ".pixels"), np.uint8).reshape(-1, 200, 320)
        palettes = np.fromfile(os.path.join(work, name + ".palettes"), np.uint8).reshape(-1, 256, 3)
        sequences[name] = (pixels, palettes)

    files = []
    if os.path.isdir(folder):
        files = sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".fli"))
    for name in ("sprite", "noise"):
        path = os.path.join(work, name + ".fli")
        pixels, palettes = sequences[name]
        tandemix.write(path, [(p, (c << 2) | (c >> 4)) for p, c in zip(pixels, palettes)])
        files.append(path)

    load = "%.2f %.2f %.2f" % os.getloadavg()
    print("bench_api.py: the Python module; median of %d rounds; load average %s\n" % (rounds, load))
    print("Reading every frame (frames a second)")
    print("  %-32s %7s %12s %12s %9s" % ("file", "frames", "Pillow", "tandemix", "ratio"))
    reading_met = True
    for path in files:
        ours, theirs = [], []
        for _ in range(rounds):
            n, f = rate(tandemix_read, path)
            ours.append(f)
            m, g = rate(pillow_read, path)
            theirs.append(g)
        ratio = statistics.median(ours) / statistics.median(theirs)
        reading_met = reading_met and ratio >= 5
        note = "" if m == n else "  (Pillow read %d of %d)" % (m, n)
        print("  %-32s %7d %12.0f %12.0f %8.2fx%s" % (os.path.basename(path), n,
              statistics.median(theirs), statistics.median(ours), ratio, note))

    print("\nWriting the four sequences (frames a second, create to finish)")
    print("  %-32s %7s %12s %12s %9s" % ("sequence", "frames", "C++ API", "Python", "C++/Py"))
    writing_met = True
    python_rates = {name: [] for name in sequences}
    cpp_rates = {name: [] for name in sequences}
    for _ in range(rounds):
        for name, (pixels, palettes) in sequences.items():
            six = palettes  # the dumped palettes are 6-bit: write them as frames read back
            frames = [(p, (c << 2) | (c >> 4)) for p, c in zip(pixels, six)]
            path = os.path.join(work, "py.fli")
            # A new name each time, as bench_api --write does: replacing a
            # file by rename costs a flush of the new one on ext4.
            if os.path.exists(path):
                os.unlink(path)
            start = time.perf_counter()
            tandemix.write(path, frames, speed=1)
            python_rates[name].append(len(frames) / (time.perf_counter() - start))
        out = subprocess.run([bench_api, "--write", work, "1"], check=True, capture_output=True,
                             text=True).stdout
        for line in out.splitlines():
            name, count, seconds = line.split()
            cpp_rates[name].append(int(count) / float(seconds))
    for name in sequences:
        py, cpp = statistics.median(python_rates[name]), statistics.median(cpp_rates[name])
        ratio = cpp / py
        writing_met = writing_met and ratio <= 1.3
        print("  %-32s %7d %12.0f %12.0f %8.2fx" % (name, len(sequences[name][0]), cpp, py, ratio))

    print("\nGoal: reading through Python at least 5x Pillow's frames a second: %s" % met(reading_met))
    print("Goal: writing from Python within 1.3x of the C++ API: %s" % met(writing_met))
