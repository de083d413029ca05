#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""`fli play` as a user runs it, on an Xvfb of the test's own:
  picture   started --paused, stepped and seeked with keys (xdotool): the
            window's picture (import) is the frame that `fli frames` writes,
            mapped as the player's window maps it (row y of 480 shows source
            row y * 200 / 480); q ends it with status 0
  sound     --no-loop with the demo's voice through SDL's disk driver: the
            device got the samples of `fli render x.wav`, then silence; status 0
  statuses  no window: a voice file given as the animation (1, the tool's
            words), a missing file (1), an unknown option (2)
Usage: play_e2e.py MODE FLI MAKE_DEMO. Exits 77 (skipped) without Xvfb,
xdotool or ImageMagick."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xvfb_server import start_server  # noqa: E402

WAIT = 90  # seconds: a loaded machine can hold the viewer or the server back


def run(env, *args):
    return subprocess.run(list(args), env=env, capture_output=True, timeout=60)


def rgb_of(env, image):
    """The raw 8-bit RGB of an image file or an X window (ImageMagick)."""
    out = run(env, "convert", image, "-depth", "8", "rgb:-")
    if out.returncode != 0:
        raise AssertionError(f"convert {image}: {out.stderr.decode()}")
    return out.stdout


def window_rgb(env, window):
    out = run(env, "import", "-window", window, "-depth", "8", "rgb:-")
    return out.stdout if out.returncode == 0 else b""


def mapped(frame_rgb, w=640, h=480):
    """The 320 x 200 frame as the 640 x 480 window shows it."""
    rows = []
    for y in range(h):
        src = frame_rgb[(y * 200 // h) * 960:(y * 200 // h + 1) * 960]
        rows.append(b"".join(src[(x * 320 // w) * 3:(x * 320 // w) * 3 + 3] for x in range(w)))
    return b"".join(rows)


def wait_for(what, test):
    end = time.time() + WAIT
    while time.time() < end:
        if test():
            return
        time.sleep(0.1)
    raise AssertionError(f"waited {WAIT} s for {what}")


def picture(fli, work, env):
    demo = os.path.join(work, "demo.fli")
    frames = os.path.join(work, "frames")
    assert run(env, fli, "frames", demo, frames).returncode == 0
    viewer = subprocess.Popen([fli, "play", "--paused", demo], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    window = []

    def found():
        # Mapped: only a viewable window can take the focus.
        out = run(env, "xdotool", "search", "--onlyvisible", "--name", "demo.fli - fli play")
        window[:] = out.stdout.decode().split()
        return bool(window)
    wait_for("the window", found)
    wid = window[-1]

    def focused():
        # Without a window manager the focus is set at once; asked again
        # until the server says it is there (a loaded server answers late).
        run(env, "xdotool", "windowfocus", wid)
        return run(env, "xdotool", "getwindowfocus").stdout.decode().strip() == wid
    wait_for("the focus", focused)

    def shows(number):
        want = mapped(rgb_of(env, os.path.join(frames, f"frame_{number:04d}.png")))
        wait_for(f"frame {number} in the window", lambda: window_rgb(env, wid) == want)

    shows(1)
    # Three on, one back; at frame 1 one back with the loop on is the last.
    for keys, number in ((["period", "period", "period"], 4), (["comma"], 3), (["Home"], 1),
                         (["comma"], 180), (["period"], 1), (["Right"], 90)):
        run(env, "xdotool", "key", *keys)
        shows(number)
    run(env, "xdotool", "key", "q")
    assert viewer.wait(timeout=WAIT) == 0, viewer.stderr.read().decode()


def sound(fli, work, env):
    demo = os.path.join(work, "demo.fli")
    voice = os.path.join(work, "demo.voc")
    reference = os.path.join(work, "render.wav")
    out = run(env, fli, "render", demo, voice, reference)
    assert out.returncode == 0, out.stderr.decode()
    with wave.open(reference) as w:
        samples = w.readframes(w.getnframes())
        silence = b"\x80" if w.getsampwidth() == 1 else b"\x00"
    disk = os.path.join(work, "disk.raw")
    env = dict(env, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=disk)
    viewer = subprocess.run([fli, "play", "--no-loop", demo, voice], env=env,
                            capture_output=True, timeout=WAIT + len(samples) // 4000)
    assert viewer.returncode == 0, viewer.stderr.decode()
    with open(disk, "rb") as f:
        played = f.read()
    assert len(played) >= len(samples), f"{len(played)} bytes played of {len(samples)}"
    assert played[:len(samples)] == samples, "the device got other samples than fli render's"
    rest = played[len(samples):]
    assert rest == silence * len(rest), "the device got more than silence after the voice"


def statuses(fli, work, env):
    voice = os.path.join(work, "demo.voc")
    for args, status, words in (
            ([voice], 1, f"fli play: {voice}: a Creative Voice File, not an animation\n"),
            ([os.path.join(work, "none.fli")], 1,
             f"fli play: {os.path.join(work, 'none.fli')}: Can't find file\n"),
            (["--loop-twice", voice], 2, "fli play: unknown option --loop-twice (fli play --help)\n"),
            (["--speed", "3", voice], 2,
             "fli play: --speed takes a power of two from 1/16 to 16, not '3' (fli play --help)\n")):
        out = run(env, fli, "play", *args)
        assert out.returncode == status, (args, out.returncode)
        assert out.stderr.decode() == words, (args, out.stderr.decode())


def main():
    mode, fli, make_demo = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([make_demo, work], check=True, capture_output=True)
        env = dict(os.environ)
        if mode == "statuses":
            env.pop("DISPLAY", None)
            statuses(fli, work, env)
            return 0
        if not all(shutil.which(t) for t in ("Xvfb", "xdotool", "import", "convert")):
            print("skipped: Xvfb, xdotool or ImageMagick missing")
            return 77
        server, display = start_server(800, 600)
        try:
            env["DISPLAY"] = display
            env.pop("SDL_VIDEODRIVER", None)
            {"picture": picture, "sound": sound}[mode](fli, work, env)
        finally:
            server.terminate()
            server.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
