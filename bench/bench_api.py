# SPDX-License-Identifier: MIT
"""The Python module measured side by side in one run:

1. Reading every frame of each FLI file of a folder (and of two files that
   tandemix.write makes) through tandemix.open against Pillow's FLI reader:
   frames a second, each frame's pixels and palette as arrays in both, the
   file opened anew for each pass. Goal: at least 5x Pillow's on the folder's
   files (the written two are shown for information).
   Then where a frame's time goes: the C++ API's pass (bench_api --read, no
   copy), the module's Reader.next() (its array, the one copy, the call) and
   the package's loop (tandemix.open, the iterator, the palette's array).
   And the same for the FLC files beside the folder (../flc) and the sprite
   sequence written as FLC, for information (no goal).
2. Writing the writer's four sequences (sprite, cycle, noise, scroll, dumped
   by bench_api) through tandemix.write against the C++ API (bench_api
   --write): frames a second, each side's fastest of three writes a round
   over all the rounds (on a busy machine a single write runs up to half again
   as long, in bursts).
   Goal: within 1.3x.

The process and the programs it starts stay on the core it starts on.

Each reading figure is the median of several rounds of some 2,000 frames
each, the variants of a round one after another and first in turn, so that a
noisy machine slows them alike.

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
from tandemix import _tandemix  # noqa: E402

bench_api = os.path.join(build, "bench", "bench_api")
FRAMES_A_ROUND = 2000


def tandemix_read(path):
    n = 0
    for frame in tandemix.open(path):
        frame.palette
        n += 1
    return n


def module_read(path):
    """The module's reader alone: every frame's array and copy, no package."""
    reader = _tandemix.Reader(path)
    n = 0
    while reader.next() is not None:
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


def seconds_a_frame(function, path):
    """Passes over the file until some 2,000 frames are read: (frames a pass,
    seconds a frame)."""
    n = passes = 0
    start = time.perf_counter()
    while n < FRAMES_A_ROUND:
        n += function(path)
        passes += 1
    return n // passes, (time.perf_counter() - start) / n


def pin_to_one_core():
    """Keeps this process and the programs it starts on the core it is on, as
    bench_anim does: a process moved between cores mid-figure pays for it."""
    try:
        with open("/proc/self/stat") as stat:
            cpu = int(stat.read().rsplit(")", 1)[1].split()[36])
        os.sched_setaffinity(0, {cpu})
        return "pinned to core %d" % cpu
    except (OSError, ValueError, IndexError):
        return "not pinned"


def met(yes):
    return "met" if yes else "NOT met"


pinned = pin_to_one_core()
with tempfile.TemporaryDirectory() as work:
    subprocess.run([bench_api, "--dump", work], check=True)
    sequences = {}
    for name in ("sprite", "cycle", "noise", "scroll"):
        pixels = np.fromfile(os.path.join(work, name + ".pixels"), np.uint8).reshape(-1, 200, 320)
        palettes = np.fromfile(os.path.join(work, name + ".palettes"), np.uint8).reshape(-1, 256, 3)
        sequences[name] = (pixels, palettes)

    files = []
    if os.path.isdir(folder):
        files = sorted(os.path.join(folder, n) for n in os.listdir(folder)
                       if n.lower().endswith(".fli"))
    # The goal is on the real files of the folder; the two written here are
    # shown beside them for information.
    shared_files = set(files)
    for name in ("sprite", "noise"):
        path = os.path.join(work, name + ".fli")
        pixels, palettes = sequences[name]
        tandemix.write(path, [(p, (c << 2) | (c >> 4)) for p, c in zip(pixels, palettes)])
        files.append(path)

    load = "%.2f %.2f %.2f" % os.getloadavg()
    print("bench_api.py: the Python module; median of %d rounds; %s; load average %s\n" % (
        rounds, pinned, load))
    print("Reading every frame (frames a second)")
    print("  %-32s %7s %12s %12s %9s" % ("file", "frames", "Pillow", "tandemix", "ratio"))
    reading_met = True
    for path in files:
        ours, theirs = [], []
        for r in range(rounds):
            order = [(tandemix_read, ours), (pillow_read, theirs)]
            for function, figures in (order if r % 2 == 0 else order[::-1]):
                n, seconds = seconds_a_frame(function, path)
                figures.append(1 / seconds)
                if function is tandemix_read:
                    frames = n
                else:
                    pillow_frames = n
        ratio = statistics.median(ours) / statistics.median(theirs)
        if path in shared_files:
            reading_met = reading_met and ratio >= 5
        note = "" if pillow_frames == frames else "  (Pillow read %d of %d)" % (pillow_frames,
                                                                              frames)
        if path not in shared_files:
            note += "  (written here; no goal)"
        print("  %-32s %7d %12.0f %12.0f %8.2fx%s" % (os.path.basename(path), frames,
              statistics.median(theirs), statistics.median(ours), ratio, note))

    flc_folder = os.path.join(os.path.dirname(os.path.abspath(folder)), "flc")
    flc_files = []
    if os.path.isdir(flc_folder):
        flc_files = sorted(os.path.join(flc_folder, n) for n in os.listdir(flc_folder)
                           if not n.endswith(".tsv"))
    sprite_flc = os.path.join(work, "sprite.flc")
    pixels, palettes = sequences["sprite"]
    tandemix.write(sprite_flc, [(p, (c << 2) | (c >> 4)) for p, c in zip(pixels, palettes)],
                   flc=True)
    flc_files.append(sprite_flc)
    print("\nReading every frame of FLC files (frames a second; no goal)")
    print("  %-32s %7s %12s %12s %9s" % ("file", "frames", "Pillow", "tandemix", "ratio"))
    for path in flc_files:
        ours, theirs = [], []
        for r in range(rounds):
            ours.append(1 / seconds_a_frame(tandemix_read, path)[1])
            theirs.append(1 / seconds_a_frame(pillow_read, path)[1])
        print("  %-32s %7d %12.0f %12.0f %8.2fx" % (
            os.path.basename(path), len(tandemix.open(path)), statistics.median(theirs),
            statistics.median(ours), statistics.median(ours) / statistics.median(theirs)))

    print("\nWhere a frame's time goes (microseconds a frame, passes opened anew)")
    print("  %-32s %9s %9s %9s %9s" % ("file", "C++ API", "+module", "+package", "Pillow"))
    for path in files:
        cpp, module, package, pillow = [], [], [], []
        for _ in range(rounds):
            out = subprocess.run([bench_api, "--read", path, "1"], check=True,
                                 capture_output=True, text=True).stdout
            cpp.append(float(out))
            module.append(seconds_a_frame(module_read, path)[1] * 1e6)
            package.append(seconds_a_frame(tandemix_read, path)[1] * 1e6)
            pillow.append(seconds_a_frame(pillow_read, path)[1] * 1e6)
        c, m, p = (statistics.median(v) for v in (cpp, module, package))
        print("  %-32s %9.2f %+9.2f %+9.2f %9.2f" % (os.path.basename(path), c, m - c, p - m,
                                                     statistics.median(pillow)))

    print("\nWriting the four sequences (frames a second, create to finish, the fastest of %d)"
          % (3 * rounds))
    print("  %-32s %7s %12s %12s %9s" % ("sequence", "frames", "C++ API", "Python", "C++/Py"))
    writing_met = True
    python_rates = {name: [] for name in sequences}
    cpp_rates = {name: [] for name in sequences}
    for r in range(rounds):
        for name, (pixels, palettes) in sequences.items():
            six = palettes  # the dumped palettes are 6-bit: write them as frames read back
            frames = [(p, (c << 2) | (c >> 4)) for p, c in zip(pixels, six)]
            path = os.path.join(work, "py.fli")

            def python_write():
                # The fastest of three writes, as bench_api --write takes.
                # A new name each time, as bench_api --write does: replacing
                # a file by rename costs a flush of the new one on ext4.
                seconds = []
                for _ in range(3):
                    if os.path.exists(path):
                        os.unlink(path)
                    start = time.perf_counter()
                    tandemix.write(path, frames, speed=1)
                    seconds.append(time.perf_counter() - start)
                python_rates[name].append(len(frames) / min(seconds))

            def cpp_write():
                # The fastest of three writes in the process: its first write
                # pays for a process that has touched nothing yet.
                out = subprocess.run([bench_api, "--write", work, "3", name], check=True,
                                     capture_output=True, text=True).stdout
                _, count, seconds = out.split()
                cpp_rates[name].append(int(count) / float(seconds))

            for write in ((python_write, cpp_write) if r % 2 == 0 else (cpp_write, python_write)):
                write()
    for name in sequences:
        # Each side's fastest write of all, as bench_api takes them: the same
        # work every time, which a shared machine slows in bursts.
        py, cpp = max(python_rates[name]), max(cpp_rates[name])
        ratio = cpp / py
        writing_met = writing_met and ratio <= 1.3
        print("  %-32s %7d %12.0f %12.0f %8.2fx" % (name, len(sequences[name][0]), cpp, py, ratio))

    if not shared_files:
        reading_met = False
        print("\nNo FLI file in %s: the reading goal is not judged" % folder)
    print("\nGoal: reading the folder's files through Python at least 5x Pillow's frames a second: "
          "%s" % met(reading_met))
    print("Goal: writing from Python within 1.3x of the C++ API: %s" % met(writing_met))
