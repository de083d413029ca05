#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""How quickly SIGTERM, SIGHUP and Ctrl-C end the real player (SDL's dummy
video and disk audio drivers), each case run ROUNDS times, beside a plain
process (`sleep`) ended by the same signal in the same rounds: medians and
the ratio, player over plain process. Run it on a quiet machine.

usage: player_signals.py TANDEMIX MAKE_DEMO [ROUNDS]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "front"))
import player_ends  # noqa: E402


def plain_end(number):
    process = subprocess.Popen(["sleep", "60"])
    time.sleep(0.05)
    return player_ends.end_by_signal(process, number)[1]


def main():
    tandemix, make_demo = (os.path.abspath(a) for a in sys.argv[1:3])
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 10
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([make_demo, work, "--short"], check=True, capture_output=True)
        animation = os.path.join(work, "demo.fli")
        voice = os.path.join(work, "demo.voc")
        print(f"{'case':40} {'player ms':>10} {'plain ms':>9} {'ratio':>6}")
        for name, args, number, status in player_ends.signal_cases(animation, voice, work):
            if status is None:
                continue
            player, plain = [], []
            for _ in range(rounds):
                player.append(player_ends.signalled_run(tandemix, args, number, work)[1])
                plain.append(plain_end(number))
            p, q = statistics.median(player) * 1000, statistics.median(plain) * 1000
            print(f"{name:40} {p:10.2f} {q:9.2f} {p / q:6.1f}")


if __name__ == "__main__":
    main()
