#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The probe's window on an X server of the test's own (Xvfb), the probe on a
terminal (a pty as its standard input, output and error):
  lost-window   the window killed by force (xdotool windowkill) ends the
                probe with status 150, no X library message, terminal given back
  lost-server   the X server ending does the same
  title         the window's title names the animation, as the player's does
  full-screen   F11 and Alt+Enter toggle full screen and never reach the
                program: the first key it gets is the x typed after them
                (with a window manager, openbox: full screen is its to grant)
Usage: window_test.py MODE PROBE. Exits 77 (skipped) without Xvfb, xdotool or,
for full-screen, openbox."""
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import termios
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from xvfb_server import start_server  # noqa: E402

SCREEN = (1024, 768)


# The waits are long: a loaded machine (the rest of the tests beside) can
# keep the window manager or the probe from running for seconds.
def read_until(master, text, seconds=30):
    seen = b""
    end = time.time() + seconds
    while time.time() < end:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                seen += os.read(master, 4096)
            except OSError:
                break
            if text in seen:
                return seen
    raise AssertionError(f"no {text!r} from the probe; it said {seen!r}")


def read_rest(master):
    seen = b""
    while True:
        ready, _, _ = select.select([master], [], [], 0.2)
        if not ready:
            return seen
        try:
            chunk = os.read(master, 4096)
        except OSError:
            return seen
        if not chunk:
            return seen
        seen += chunk


def xdotool(env, *args):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True,
                          timeout=10)


def window_id(env, name):
    for _ in range(200):
        found = xdotool(env, "search", "--onlyvisible", "--name", name).stdout.split()
        if found:
            return found[0]
        time.sleep(0.1)
    raise AssertionError(f"no window named {name!r}")


def geometry(env, window):
    for line in xdotool(env, "getwindowgeometry", window).stdout.splitlines():
        if "Geometry:" in line:
            w, h = line.split(":")[1].strip().split("x")
            return int(w), int(h)
    raise AssertionError("no geometry")


def wait_for_size(env, window, size):
    for _ in range(200):
        if geometry(env, window) == size:
            return
        time.sleep(0.1)
    raise AssertionError(f"the window is {geometry(env, window)}, not {size}")


def run(mode, probe):
    server, display = start_server(*SCREEN)
    env = dict(os.environ, DISPLAY=display)
    env.pop("SDL_VIDEODRIVER", None)
    env.pop("SDL_VIDEO_DUMMY_SAVE_FRAMES", None)
    manager = None
    if mode == "full-screen":
        manager = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        # Up once it has taken the windows already there (_NET_CLIENT_LIST is
        # set after that): a window mapped while openbox still starts can stay
        # unmapped for good, and SDL waits for it to map.
        for _ in range(200):
            if "window id" in subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST"],
                                             env=env, capture_output=True, text=True).stdout:
                break
            time.sleep(0.1)
        else:
            raise AssertionError("openbox did not start")
    master, slave = pty.openpty()
    before = termios.tcgetattr(slave)
    args = [probe, "key"] + (["films/walk cycle.fli"] if mode == "title" else [])
    process = subprocess.Popen(args, stdin=slave, stdout=slave, stderr=slave, env=env,
                               start_new_session=True)
    try:
        read_until(master, b"shown")
        if mode == "title":
            window = window_id(env, "^tandemix-probe ")
            name = xdotool(env, "getwindowname", window).stdout.rstrip("\n")
            if name != "tandemix-probe \u2014 walk cycle.fli":
                raise AssertionError(f"the window is titled {name!r}")
            os.write(master, b"x")
            read_until(master, b"key 2D78")
            expected = 0
        elif mode == "full-screen":
            window = window_id(env, "^tandemix-probe$")
            wait_for_size(env, window, (640, 480))
            for keys, size in ((["F11"], SCREEN), (["F11"], (640, 480)),
                               (["alt+Return"], SCREEN), (["alt+KP_Enter"], (640, 480))):
                xdotool(env, "windowfocus", "--sync", window)
                xdotool(env, "key", *keys)
                wait_for_size(env, window, size)
            xdotool(env, "windowfocus", "--sync", window)
            xdotool(env, "key", "x")
            read_until(master, b"key 2D78")
            expected = 0
        else:
            window = window_id(env, "^tandemix-probe$")
            if mode == "lost-window":
                xdotool(env, "windowkill", window)
            else:
                server.terminate()
            expected = 150
        status = process.wait(timeout=30)
        said = read_rest(master)
        if status != expected:
            raise AssertionError(f"status {status}, not {expected}; the probe said {said!r}")
        if b"X Error" in said or b"XIO" in said:
            raise AssertionError(f"an X library message: {said!r}")
        if termios.tcgetattr(slave) != before:
            raise AssertionError("the terminal's settings were not given back")
    finally:
        if process.poll() is None:
            process.kill()
        if manager is not None:
            manager.terminate()
            manager.wait()
        server.terminate()
        server.wait()
        os.close(master)
        os.close(slave)
    print(f"passed: {mode}")


def main():
    for tool in ("Xvfb", "xdotool") + (("openbox", "xprop") if sys.argv[1] == "full-screen" else ()):
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed")
            sys.exit(77)
    run(sys.argv[1], sys.argv[2])


main()
