#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The probe on a terminal (a pty as its standard input and output), with
SDL's dummy video driver: the terminal is in raw mode while the probe waits
for a key, and its settings come back exactly however the probe ends.
Usage: terminal_test.py PROBE"""
import os
import pty
import select
import signal
import subprocess
import sys
import termios
import time


def read_until(master, text, seconds=10):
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


def run(probe, how):
    master, slave = pty.openpty()
    before = termios.tcgetattr(slave)
    env = dict(os.environ, SDL_VIDEODRIVER="dummy")
    env.pop("SDL_VIDEO_DUMMY_SAVE_FRAMES", None)
    process = subprocess.Popen([probe], stdin=slave, stdout=slave, stderr=slave, env=env,
                               start_new_session=True)
    try:
        read_until(master, b"shown")
        for _ in range(100):
            if not termios.tcgetattr(slave)[3] & termios.ICANON:
                break
            time.sleep(0.05)
        else:
            raise AssertionError("the terminal is not in raw mode while a key is awaited")
        expected = {"key": 0, "term": 128 + signal.SIGTERM, "abort": -signal.SIGABRT}[how]
        if how == "key":
            os.write(master, b"x")
            read_until(master, b"key 2D78")
        elif how == "term":
            process.send_signal(signal.SIGTERM)
        else:
            process.send_signal(signal.SIGABRT)
        status = process.wait(timeout=10)
        if status != expected:
            raise AssertionError(f"status {status}, not {expected}")
        if termios.tcgetattr(slave) != before:
            raise AssertionError("the terminal's settings were not given back")
    finally:
        if process.poll() is None:
            process.kill()
        os.close(master)
        os.close(slave)
    print(f"passed: {how}")


def main():
    for how in ("key", "term", "abort"):
        run(sys.argv[1], how)


main()
