#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The real player's ends that come from outside, and what it leaves on the
terminal, with SDL's dummy video and disk audio drivers.

usage: player_ends.py CASE TANDEMIX MAKE_DEMO
  fifo      a FIFO without a writer as the voice or the animation: the run
            ends at once with the status a file that cannot be opened gives
  signals   SIGTERM and SIGHUP end a playing run with 128 + N, long before
            its own end (how quickly: bench/player_signals.py);
            Ctrl-C does nothing while the voice plays; in the animation-only
            run, where nothing ignores it, Ctrl-C ends it with 130
  terminal  on a terminal: text mode is light grey on black, and every end
            (its own, Ctrl-C, SIGTERM, SIGHUP) gives the terminal's own colours
            and settings back
  window    the same on a terminal under Xvfb when the window is closed
"""
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

SKIP = 77
CREDITS_END = b"Starting...\n"
# What the console sends: light grey on black, then the screen cleared; and
# SGR 0, the terminal's own colours, at the end.
TEXT_COLOURS = b"\x1b[0;37;40m"
CLEAR = b"\x1b[2J\x1b[H"
OWN_COLOURS = b"\x1b[0m"
# Every run that a signal ends here has more than 15 s left to play; ending
# within 5 s of the signal shows the signal ended it, however loaded the
# machine. The time it takes is a benchmark's figure, not a test's.
BEFORE_OWN_END_S = 5.0
HERE = os.path.dirname(os.path.abspath(__file__))
CLOSE_WINDOW = os.path.join(HERE, "..", "platform", "host", "close_window.py")


def fail(message):
    print("FAILED:", message)
    sys.exit(1)


def need(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed")
            sys.exit(SKIP)


def player_env(work, **extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY") and not k.startswith("SDL_")}
    env.update(SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="disk",
               SDL_DISKAUDIOFILE=os.path.join(work, "sound.raw"))
    env.update(extra)
    return env


def slowed(animation, work, speed):
    """A copy of the animation whose frames each last `speed` steps."""
    data = bytearray(open(animation, "rb").read())
    struct.pack_into("<h", data, 16, speed)  # the header's speed field
    path = os.path.join(work, f"speed{speed}.fli")
    open(path, "wb").write(data)
    return path


def low_rate_voice(work, rate=5000, seconds=6):
    """A voice of one sound block at `rate` (a slow triangle): the host
    device's buffers are longest at low rates."""
    samples = bytes(128 + (i % 64) - 32 for i in range(rate * seconds))
    ratio = 256 - 1000000 // rate
    block = bytes([1]) + struct.pack("<I", len(samples) + 2)[:3] + bytes([ratio, 0]) + samples
    version = 0x010A
    header = b"Creative Voice File\x1a" + struct.pack("<HHH", 26, version,
                                                       (~version + 0x1234) & 0xFFFF)
    path = os.path.join(work, f"low{rate}.voc")
    open(path, "wb").write(header + block + b"\x00")
    return path


def wait_for_output(process, seconds=10):
    """Reads the process's standard output up to the end of the credits."""
    seen = b""
    end = time.monotonic() + seconds
    while CREDITS_END not in seen and time.monotonic() < end:
        ready, _, _ = select.select([process.stdout], [], [], 0.1)
        if ready:
            chunk = os.read(process.stdout.fileno(), 4096)
            if not chunk:
                break
            seen += chunk
    if CREDITS_END not in seen:
        process.kill()
        fail(f"the player did not start; it said {seen!r}")
    return seen


def end_by_signal(process, number):
    """Sends the signal; the status and the seconds the process took to end."""
    # A blocking wait, which returns as the process ends: a wait with a
    # timeout polls, up to 50 ms apart.
    watchdog = threading.Timer(30, process.kill)
    watchdog.start()
    sent = time.monotonic()
    process.send_signal(number)
    status = process.wait()
    took = time.monotonic() - sent
    watchdog.cancel()
    if status == -signal.SIGKILL:
        fail(f"signal {number} did not end the player")
    return status, took


def case_fifo(tandemix, animation, voice, work):
    fifo = os.path.join(work, "fifo")
    os.mkfifo(fifo)
    cases = [
        # name, arguments, the line after the credits, status
        ("a FIFO as the voice", [animation, fifo], b"", 5),
        ("a FIFO as the animation", [fifo, voice], b"Can't find file\n", 8),
        ("a FIFO as the only animation", [fifo], b"Can't find file\n", 8),
    ]
    for name, args, line, status in cases:
        try:
            result = subprocess.run([tandemix] + args, env=player_env(work), cwd=work,
                                    capture_output=True, timeout=20)
        except subprocess.TimeoutExpired:
            fail(f"{name}: the player waits in the FIFO")
        if result.returncode != status:
            fail(f"{name}: status {result.returncode}, not {status}")
        at = result.stdout.find(CREDITS_END)
        if at < 0 or result.stdout[at + len(CREDITS_END):] != line:
            fail(f"{name}: printed {result.stdout!r}, not {line!r} after the credits")
        print(f"ok: {name}: status {status}")


def signal_cases(animation, voice, work):
    """The runs that signals are sent to: name, arguments, signal, status
    (None: the run goes on to its own end)."""
    long_animation = slowed(animation, work, 100)  # 12 frames of 1.4 s
    long_voice = low_rate_voice(work, rate=11025, seconds=20)
    low = low_rate_voice(work, seconds=20)
    return [
        ("SIGTERM while the voice plays", [animation, long_voice], signal.SIGTERM, 128 + 15),
        ("SIGTERM while a 5 kHz voice plays", [animation, low], signal.SIGTERM, 128 + 15),
        ("SIGHUP while the voice plays", [animation, long_voice], signal.SIGHUP, 128 + 1),
        ("Ctrl-C while the voice plays", [animation, voice], signal.SIGINT, None),
        ("SIGTERM in the animation-only run", [long_animation], signal.SIGTERM, 128 + 15),
        ("SIGHUP in the animation-only run", [long_animation], signal.SIGHUP, 128 + 1),
        ("Ctrl-C in the animation-only run", [long_animation], signal.SIGINT, 128 + 2),
    ]


def signalled_run(tandemix, args, number, work):
    """Starts the player, sends the signal once it plays; the status and the
    seconds it took to end."""
    process = subprocess.Popen([tandemix] + args, env=player_env(work), cwd=work,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wait_for_output(process)
    time.sleep(0.3)  # playing by now
    got, took = end_by_signal(process, number)
    process.stdout.close()
    process.stderr.close()
    return got, took


def case_signals(tandemix, animation, voice, work):
    for name, args, number, status in signal_cases(animation, voice, work):
        got, took = signalled_run(tandemix, args, number, work)
        if status is None:
            if got != 0:
                fail(f"{name}: status {got}, not the voice's own end (0)")
            print(f"ok: {name}: no effect, the run played to its end")
            continue
        if got != status:
            fail(f"{name}: status {got}, not {status}")
        if took > BEFORE_OWN_END_S:
            fail(f"{name}: the player went on for {took:.1f} s after the signal")
        print(f"ok: {name}: status {status} after {took * 1000:.1f} ms")


def on_terminal(tandemix, args, env, work, end):
    """Runs the player on a pseudo-terminal; `end(process)` ends it and gives
    the status it expects. The bytes the terminal got and whether its
    settings are the ones it had."""
    master, slave = pty.openpty()
    before = termios.tcgetattr(slave)
    process = subprocess.Popen([tandemix] + args, stdin=slave, stdout=slave, stderr=slave,
                               env=env, cwd=work, start_new_session=True)
    seen = b""
    try:
        deadline = time.monotonic() + 10
        # The terminal turns each line end into CR LF.
        while b"Starting...\r\n" not in seen and time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                seen += os.read(master, 4096)
        if b"Starting...\r\n" not in seen:
            fail(f"the player did not start on the terminal; it said {seen!r}")
        expected = end(process)
        status = process.wait(timeout=20)
        while True:
            ready, _, _ = select.select([master], [], [], 0.2)
            if not ready:
                break
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        same = termios.tcgetattr(slave) == before
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        os.close(master)
        os.close(slave)
    if status != expected:
        fail(f"status {status}, not {expected}; the terminal got {seen!r}")
    return seen, same


def check_terminal(name, seen, same):
    # The credits come in light grey on a screen cleared black.
    start = seen.find(TEXT_COLOURS + CLEAR)
    if start < 0 or start > seen.find(b"Starting..."):
        fail(f"{name}: the credits are not light grey on black: {seen[:200]!r}")
    if not seen.endswith(OWN_COLOURS):
        fail(f"{name}: the terminal's own colours did not come back at the end: "
             f"{seen[-80:]!r}")
    if not same:
        fail(f"{name}: the terminal's settings were not given back")
    print(f"ok: {name}: light grey on black, the terminal's own colours back at the end")


def case_terminal(tandemix, animation, voice, work):
    long_animation = slowed(animation, work, 100)

    def by_signal(number, status):
        def end(process):
            time.sleep(0.3)
            process.send_signal(number)
            return status
        return end

    cases = [
        ("its own end", [animation], lambda process: 0),
        ("its own end with a voice", [animation, voice], lambda process: 0),
        ("Ctrl-C", [long_animation], by_signal(signal.SIGINT, 130)),
        ("SIGTERM", [long_animation], by_signal(signal.SIGTERM, 143)),
        ("SIGHUP", [long_animation], by_signal(signal.SIGHUP, 129)),
    ]
    for name, args, end in cases:
        seen, same = on_terminal(tandemix, args, player_env(work), work, end)
        check_terminal(name, seen, same)


def case_window(tandemix, animation, voice, work):
    long_animation = slowed(animation, work, 100)
    # The X11 libraries keep allocations of their own to the end of the
    # process; under LeakSanitizer they would count as the player's leaks.
    asan = os.environ.get("ASAN_OPTIONS", "")
    env = player_env(work, DISPLAY=os.environ["DISPLAY"],
                     ASAN_OPTIONS=(asan + ":" if asan else "") + "detect_leaks=0")
    del env["SDL_VIDEODRIVER"]

    def close(process):
        for _ in range(100):
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "tandemix"],
                                   capture_output=True, text=True)
            if found.stdout.strip():
                break
            time.sleep(0.1)
        else:
            fail("no window titled tandemix")
        window = found.stdout.split()[0]
        subprocess.run([sys.executable, CLOSE_WINDOW, window], check=True)
        return 150

    seen, same = on_terminal(tandemix, [long_animation], env, work, close)
    check_terminal("the window closed", seen, same)


def main():
    case, tandemix, make_demo = sys.argv[1:4]
    if case == "window" and not os.environ.get("TANDEMIX_IN_XVFB"):
        need("xvfb-run", "xdotool")
        env = dict(os.environ, TANDEMIX_IN_XVFB="1")
        os.execvpe("xvfb-run", ["xvfb-run", "-a", "-s", "-screen 0 1024x768x24",
                                sys.executable] + sys.argv, env)
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([make_demo, work, "--short"], check=True, capture_output=True)
        animation = os.path.join(work, "demo.fli")
        voice = os.path.join(work, "demo.voc")
        {"fifo": case_fifo, "signals": case_signals, "terminal": case_terminal,
         "window": case_window}[case](tandemix, animation, voice, work)


if __name__ == "__main__":
    main()
