#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The player's web page in a real headless Chromium.

Usage: web_test.py SITE NATIVE_PLAYER ARTEFACT_DIR

Checks that SITE (build/web/site/, the folder to host) holds the page's
files only, serves a copy of it with animations and voices this test makes
itself from 127.0.0.1, drives chromium through the DevTools protocol and
checks that
  - before Play the canvas holds the animation's frame 1 (FLI or FLC, at
    the file's size), decoded at load, with the prompt to press Play over
    it, and black where frame 1 does not decode;
  - in a 1000 x 900 window and on a 390 x 844 phone the screen, Play and
    the prompt, and after a run the status and the report line, are in view
    without scrolling, and nothing needs scrolling sideways;
  - every picture drawn on the canvas (a hook records each one's checksum)
    is a frame of the animation, in ring order from frame 1 with none left
    out, none before its time; the page shows them at 4:3;
  - the bytes handed to Web Audio are the voice's samples, every one, in order,
    and for a voice of two rates and a silence those the desktop player's
    SDL device is given;
  - the run ends after the voice with status 0 on the page;
  - a missing voice, a damaged animation and a WAV file give the same
    status, text screen and failure line as the desktop player (NATIVE_PLAYER,
    run on SDL's dummy video and disk audio drivers) on the same files;
  - an FLC file (told by its magic, also under an .fli name) plays through
    the same run: the canvas holds each frame at the file's own size, shown
    with square pixels (at 4:3 for 320 x 200), in ring order at the header's
    delay (one without a ring frame starting each pass again at frame 1),
    the voice's samples go to Web Audio and the run lasts as long as the
    voice; its failures give the FLI's statuses and screen lines.
A busy machine makes frames late, never early or out of order: no check
here bounds how late (measure.py measures it). Screenshots of the page before
Play, after a run and while playing are kept in ARTEFACT_DIR.
Exits 77 (skipped) when em++'s output, chromium or a Python module is missing.
"""

import base64
import functools
import http.server
import io
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

SKIP = 77


def skip(why):
    print("SKIPPED: " + why)
    sys.exit(SKIP)


try:
    import websocket  # noqa: F401  (python3-websocket)
except ImportError:
    skip("python3-websocket is not installed (scripts/deps.sh web)")
try:
    from PIL import Image
except ImportError:
    skip("Pillow is not installed")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devtools  # noqa: E402

FRAMES = 4
SPEED = 29            # 29 x 65/256 ticks: about 405 ms a frame
VOICE_RATE_TC = 165   # 1,000,000 / (256 - 165) = 10,989 Hz
VOICE_SECONDS = 2.5


# ---------------------------------------------------------------- fixtures

def palette_of(frame):
    # 6-bit colours that differ from frame to frame.
    return bytes(((i * (frame + 3) + c * 21) & 63) for i in range(256) for c in range(3))


def pixels_of(frame):
    # Bands whose colour indices move with the frame, and the frame's number
    # as a block of its own colour, so that no two frames look alike.
    rows = []
    for y in range(200):
        row = bytes(((x // 8 + y // 10 + frame * 37) & 255) for x in range(320))
        if 20 <= y < 60:
            row = row[:20 + frame * 40] + bytes([frame * 50 + 7]) * 40 + row[60 + frame * 40:]
        rows.append(row)
    return b"".join(rows)


def frame_record(frame):
    palette = palette_of(frame)
    colour = struct.pack("<IHHBB", 6 + 2 + 2 + 768, 11, 1, 0, 0) + palette
    copy = struct.pack("<IH", 64006, 16) + pixels_of(frame)
    body = colour + copy
    return struct.pack("<IHh8x", 16 + len(body), 0xF1FA, 2) + body


def make_animation():
    records = [frame_record(f) for f in range(FRAMES)] + [frame_record(0)]  # ring frame: frame 1
    size = 128 + sum(len(r) for r in records)
    header = struct.pack("<IHHHHHHh", size, 0xAF11, FRAMES, 320, 200, 8, 3, SPEED)
    return header + bytes(128 - len(header)) + b"".join(records)


def voice_samples():
    count = int(10989 * VOICE_SECONDS)
    return bytes((128 + int(90 * ((i * 7919) % 1000 - 500) / 500 * ((i // 400) % 2))) & 255
                 for i in range(count))


def make_voice(samples):
    version = 0x010A
    head = b"Creative Voice File\x1a" + struct.pack("<HHH", 26, version, (~version + 0x1234) & 0xFFFF)
    block = bytes([1]) + struct.pack("<I", len(samples) + 2)[:3] + bytes([VOICE_RATE_TC, 0]) + samples
    return head + block + b"\x00"


def make_mixed_voice():
    """Sound at 10,989 Hz, a silence, sound at 8,000 Hz: the driver converts
    it all to 16-bit frames at one rate. No sample at either end is silent."""
    version = 0x010A
    head = b"Creative Voice File\x1a" + struct.pack("<HHH", 26, version, (~version + 0x1234) & 0xFFFF)
    first = bytes(168 + (i * 37) % 80 for i in range(10989))
    second = bytes(40 + (i * 53) % 70 for i in range(6400))

    def sound(tc, samples):
        return bytes([1]) + struct.pack("<I", len(samples) + 2)[:3] + bytes([tc, 0]) + samples

    silence = bytes([3]) + struct.pack("<I", 3)[:3] + struct.pack("<H", 4999) + bytes([VOICE_RATE_TC])
    return head + sound(VOICE_RATE_TC, first) + silence + sound(131, second) + b"\x00"


def frame_rgb(frame):
    palette = palette_of(frame)
    wide = [((v << 2) | (v >> 4)) for v in palette]
    lut = [bytes(wide[i * 3:i * 3 + 3]) for i in range(256)]
    return b"".join(lut[p] for p in pixels_of(frame))


FLC_FRAMES = 3
FLC_DELAY_MS = 300


def flc_palette(frame):
    # 8-bit colours, every entry different from frame to frame.
    return bytes(((i * (frame + 2) * 7 + c * 85 + frame * 40) & 255) for i in range(256) for c in range(3))


def flc_pixels(frame, width, height):
    """Frame 1 a pattern; frame 2 the same but in rows 5 to 14 and 30 (so that
    its DELTA_FLC chunk skips rows); frame 3 another pattern throughout."""
    def pixel(x, y):
        if frame == 2:
            return ((x ^ y) * 5 + 3) & 255
        if frame == 1 and (5 <= y < 15 or y == 30):
            return (x * 11 + y * 3 + 100) & 255
        return (x * 7 + y * 13) & 255
    return bytes(pixel(x, y) for y in range(height) for x in range(width))


def flc_chunk(kind, data):
    data += b"\0" * (len(data) & 1)
    return struct.pack("<IH", 6 + len(data), kind) + data


def flc_colour_chunk(palette):
    return flc_chunk(4, struct.pack("<HBB", 1, 0, 0) + palette)  # one packet of 256 entries


def flc_byte_run(pixels, width, height):
    out = bytearray()
    for y in range(height):
        row = pixels[y * width:(y + 1) * width]
        pieces = [row[i:i + 127] for i in range(0, width, 127)]
        out.append(len(pieces) & 255)
        for piece in pieces:
            out += struct.pack("<b", -len(piece)) + piece
    return flc_chunk(15, bytes(out))


def flc_delta(previous, pixels, width, height):
    """DELTA_FLC of the rows that differ: a skip word before a run of
    unchanged rows, the last pixel's word on odd widths, then literal word
    packets of at most 127 words."""
    out = bytearray()
    rows = skip = 0
    even = width - width % 2
    for y in range(height):
        row = pixels[y * width:(y + 1) * width]
        if row == previous[y * width:(y + 1) * width]:
            skip += 1
            continue
        if skip:
            out += struct.pack("<H", 0x10000 - skip)
            skip = 0
        if width % 2:
            out += struct.pack("<H", 0x8000 | row[-1])
        packets = [row[i:min(i + 254, even)] for i in range(0, even, 254)]
        out += struct.pack("<H", len(packets))
        for packet in packets:
            out += struct.pack("<Bb", 0, len(packet) // 2) + packet
        rows += 1
    return flc_chunk(7, struct.pack("<H", rows) + bytes(out))


def flc_record(chunks):
    body = b"".join(chunks)
    return struct.pack("<IHH8x", 16 + len(body), 0xF1FA, len(chunks)) + body


def make_flc(width, height, ring=True):
    """Frame 1: COLOR_256 and BYTE_RUN; frame 2: COLOR_256 and DELTA_FLC;
    frame 3: COLOR_256 and LITERAL; the ring frame back to frame 1 by
    BYTE_RUN unless `ring` is false (each pass then starts again at frame 1).
    The header gives frame 1's and frame 2's offsets."""
    images = [flc_pixels(f, width, height) for f in range(FLC_FRAMES)]
    records = [
        flc_record([flc_colour_chunk(flc_palette(0)), flc_byte_run(images[0], width, height)]),
        flc_record([flc_colour_chunk(flc_palette(1)), flc_delta(images[0], images[1], width, height)]),
        flc_record([flc_colour_chunk(flc_palette(2)), flc_chunk(16, images[2])]),
    ]
    if ring:
        records.append(flc_record([flc_colour_chunk(flc_palette(0)), flc_byte_run(images[0], width, height)]))
    size = 128 + sum(len(r) for r in records)
    header = struct.pack("<IHHHHHHI", size, 0xAF12, FLC_FRAMES, width, height, 8, 3, FLC_DELAY_MS)
    header += bytes(80 - len(header)) + struct.pack("<II", 128, 128 + len(records[0]))
    return header + bytes(128 - len(header)) + b"".join(records)


def flc_frame_rgb(frame, width, height):
    palette = flc_palette(frame)
    lut = [palette[i * 3:i * 3 + 3] for i in range(256)]
    return b"".join(lut[p] for p in flc_pixels(frame, width, height))


# ---------------------------------------------------------------- helpers

class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(folder):
    handler = functools.partial(QuietHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def scaled_back_cells(png, width, height, picture=(320, 200), square=False, cover=None):
    """The picture (width, height of the file) under a screenshot of the
    canvas shown at width x height, by pixel index: the screenshot's pixel
    at the centre of each scaled cell, leaving out those within `cover`
    (left, top, right, bottom in the screenshot). A square-pixel picture is
    scaled to fit and centred, else it fills."""
    image = Image.open(io.BytesIO(png)).convert("RGB")
    pw, ph = picture
    sx_scale, sy_scale = width / pw, height / ph
    if square:
        sx_scale = sy_scale = min(sx_scale, sy_scale)
    left, top = (width - pw * sx_scale) / 2, (height - ph * sy_scale) / 2
    cells = {}
    for y in range(ph):
        sy = int(top + (y + 0.5) * sy_scale)
        for x in range(pw):
            sx = int(left + (x + 0.5) * sx_scale)
            if cover and cover[0] - 1 <= sx <= cover[2] + 1 and cover[1] - 1 <= sy <= cover[3] + 1:
                continue
            cells[y * pw + x] = bytes(image.getpixel((sx, sy)))
    return cells


def scaled_back(png, width, height, picture=(320, 200), square=False):
    """The whole picture under a screenshot of the canvas (scaled_back_cells)."""
    cells = scaled_back_cells(png, width, height, picture, square)
    return b"".join(cells[i] for i in range(picture[0] * picture[1]))


def text_of_console(raw):
    """What a terminal shows of the player's standard output, as lines."""
    text = re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", raw.replace("\r", ""))
    return [line.expandtabs(8).rstrip() for line in text.split("\n") if line.strip()]


def native_run(player, folder, fli, voc, sound=os.devnull):
    env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="disk",
               SDL_DISKAUDIOFILE=sound)
    result = subprocess.run([player, fli, voc], cwd=folder, env=env, capture_output=True,
                            text=True, timeout=120)
    return result.returncode, text_of_console(result.stdout), result.stderr.strip()


failures = []


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)


# ---------------------------------------------------------------- the runs

def play(browser, base, query):
    browser.navigate(base + "index.html?" + query)
    browser.wait_for("document.body && document.body.dataset.ready === '1' && "
                     "document.body.dataset.files === '1' && !document.getElementById('play').disabled")
    browser.evaluate("window.tandemixTap = []; window.tandemixShown = []; delete window.tandemixAudio;"
                     " delete document.body.dataset.status")
    browser.click("#play")


def page_result(browser, timeout_s):
    browser.wait_for("document.body.dataset.status !== undefined", timeout_s)
    return browser.evaluate(
        "({status: document.body.dataset.status, report: document.getElementById('report').textContent,"
        " text: document.getElementById('text').textContent})")


# The most a frame's drawing may come before k periods after the mode set
# without being early: one BIOS tick (the clock read across a tick's end before
# its interrupt ran), two clock units (1/256 of a tick: a reading's unit and an
# FLC period's carried fraction) and a millisecond of the browser's clock.
EARLY_SLACK_MS = 65536 / 1193182 * 1000 * (1 + 2 / 256) + 1


def check_drawn(browser, crcs, period_ms, what, size=(320, 200)):
    """Every picture drawn (after the mode set's black one) is a frame of the
    animation at its size, in ring order from frame 1 with none left out, and
    none before its time: frame k (k = 0 for frame 1) no earlier than k
    periods after the mode set, where the first period's clock reading comes
    after. A machine's load only makes frames later, which these checks
    allow; how late they come is measure.py's figure."""
    shown = browser.evaluate("window.tandemixShown.map((s) => [s.time - window.tandemixPlayAt, s.crc,"
                             " s.width, s.height])")
    mode_set = browser.evaluate("window.tandemixModeSetAt - window.tandemixPlayAt")
    # Setting mode 13h clears the screen: a black picture may come first.
    if shown and shown[0][1] == BLACK_CRC and shown[0][2:] == [320, 200]:
        shown = shown[1:]
    sizes = sorted(set((w, h) for _, _, w, h in shown))
    check(sizes == [size], "%severy picture is drawn at %d x %d (%s)" % (what, size[0], size[1], sizes))
    order = [crcs.index(c) if c in crcs else None for _, c, _, _ in shown]
    check(None not in order,
          "%severy picture drawn is a frame of the animation (%d drawn, %s)" % (what, len(order), order))
    check(None not in order and order[:1] == [0] and
          all(b == (a + 1) % len(crcs) for a, b in zip(order, order[1:])),
          "%sthe frames come in ring order from frame 1, none left out (%s)" % (what, order))
    if len(order) <= len(crcs):
        print("     %sthe run ended before the ring frame (%d drawn)" % (what, len(order)))
    times = [t for t, _, _, _ in shown]
    after = [t - mode_set - k * period_ms for k, t in enumerate(times)]
    early = ["drawing %d %.0f ms" % (k + 1, -a) for k, a in enumerate(after) if a < -EARLY_SLACK_MS]
    check(times != [] and not early,
          "%sno frame is drawn before its time: the k-th drawn k x %.0f ms after the mode set or"
          " later (%s)" % (what, period_ms, ", ".join(early) + " early" if early else
                           "the closest %.0f ms after" % min(after) if after else "none drawn"))


def check_voice(browser, samples, what):
    """The worklet played the voice out, and Web Audio was given exactly its
    samples."""
    audio = browser.evaluate("window.tandemixAudio")
    check(audio is not None and audio["state"] == "running" and
          audio["played"] >= len(samples) - 2048,
          "%sthe worklet played the voice out (%s; %d frames)" % (what, audio, len(samples)))
    tapped = tapped_audio(browser)
    check(tapped == samples, "%sWeb Audio was given the voice's %d samples exactly (%d bytes given)"
          % (what, len(samples), len(tapped)))


def wait_until(browser, at_ms):
    """Until `at_ms` after Play on the page's clock."""
    start = browser.evaluate("window.tandemixPlayAt")
    while browser.evaluate("performance.now()") - start < at_ms:
        time.sleep(0.01)


def canvas_box(browser):
    return browser.evaluate("(() => { const r = document.getElementById('vga').getBoundingClientRect();"
                            " return {x: r.x, y: r.y, width: r.width, height: r.height}; })()")


BLACK_CRC = zlib.crc32(b"\0\0\0\xff" * 64000)


def wait_for_picture(browser, width, height):
    """When (from Play) the run first drew a picture of width x height other
    than the mode set's black one: frame 1."""
    return browser.wait_for("(window.tandemixShown.find((s) => s.width === %d && s.height === %d &&"
                            " s.crc !== %d) || {}).time - window.tandemixPlayAt"
                            % (width, height, BLACK_CRC), 30, 0.01)


def still_playing(browser):
    """The run has not ended: the canvas is still the screen. Asked after a
    look at the screen, so that what was seen was the animation's."""
    return browser.evaluate("document.body.dataset.status === undefined &&"
                            " !document.getElementById('vga').hidden")


def good_run(browser, base, artefacts):
    frames = [frame_rgb(f) for f in range(FRAMES)]
    samples = voice_samples()
    period_ms = SPEED * 65 / 256 * 65536 / 1193182 * 1000
    play(browser, base, "fli=anim.fli&voc=voice.voc")
    first = wait_for_picture(browser, 320, 200)
    box = canvas_box(browser)
    check(abs(box["width"] / box["height"] - 4 / 3) < 0.01, "the canvas is shown at 4:3 (%gx%g)"
          % (box["width"], box["height"]))
    for n, periods in enumerate((0.5, 1.5)):
        # Two looks at the screen while the animation plays; which frame each
        # finds depends on the machine's load, that it is one does not.
        wait_until(browser, first + periods * period_ms)
        shot = browser.screenshot(box)
        with open(os.path.join(artefacts, "web-playing-%d.png" % (n + 1)), "wb") as f:
            f.write(browser.screenshot())
        if not still_playing(browser):
            print("     the run ended before look %d at the screen: not judged" % (n + 1))
            continue
        picture = scaled_back(shot, round(box["width"]), round(box["height"]))
        index = frames.index(picture) if picture in frames else None
        check(index is not None, "the screen shows a frame of the animation at 4:3, look %d (%s)"
              % (n + 1, "frame %d" % (index + 1) if index is not None else "no frame"))
    result = page_result(browser, 30)
    check(result["status"] == "0", "the run ends with status 0 (%s)" % result["status"])
    elapsed_ms = browser.evaluate("performance.now() - window.tandemixPlayAt")
    check(elapsed_ms >= VOICE_SECONDS * 1000 - 50, "the run lasts as long as the voice (%.0f ms)" % elapsed_ms)

    crcs = [zlib.crc32(rgba_of(f)) for f in range(FRAMES)]
    check_drawn(browser, crcs, period_ms, "")
    check_voice(browser, samples, "")
    return {"mode_set_ms": browser.evaluate("window.tandemixModeSetAt - window.tandemixPlayAt"),
            "first_frame_ms": first, "run_ms": elapsed_ms}


def tapped_audio(browser):
    return base64.b64decode(browser.evaluate(
        "(() => { let s = ''; for (const b of window.tandemixTap) for (let i = 0; i < b.length; i += 8192)"
        " s += String.fromCharCode.apply(null, b.subarray(i, i + 8192)); return btoa(s); })()"))


def strip_silent_words(data):
    """16-bit frames without the silent (zero) ones at either end."""
    words = [data[i:i + 2] for i in range(0, len(data) - 1, 2)]
    while words and words[0] == b"\0\0":
        words.pop(0)
    while words and words[-1] == b"\0\0":
        words.pop()
    return b"".join(words)


def mixed_voice_run(browser, base, player, folder):
    """A voice of two rates and a silence: the bytes Web Audio is given are
    those the desktop's SDL device is given (its disk driver writes them, with
    silence around where its device ran before and after the voice)."""
    sound = os.path.join(folder, "native-sound.raw")
    status, _, _ = native_run(player, folder, "anim.fli", "mixed.voc", sound)
    with open(sound, "rb") as f:
        native = strip_silent_words(f.read())
    play(browser, base, "fli=anim.fli&voc=mixed.voc")
    result = page_result(browser, 30)
    check(status == 0 and result["status"] == "0", "the voice of two rates plays to its end (%s, %d)"
          % (result["status"], status))
    tapped = strip_silent_words(tapped_audio(browser))
    check(len(native) > 20000 and tapped == native,
          "Web Audio was given the desktop device's %d bytes of the voice of two rates (%d given)"
          % (len(native), len(tapped)))


def rgba_of(frame):
    rgb = frame_rgb(frame)
    out = bytearray()
    for i in range(0, len(rgb), 3):
        out += rgb[i:i + 3] + b"\xff"
    return bytes(out)


def failing_runs(browser, base, player, folder):
    """The page's result of each failing case, by its name."""
    cases = [("a missing voice", "anim.fli", "absent.voc"),
             ("a damaged animation", "damaged.fli", "voice.voc"),
             ("an animation cut short", "cut.fli", "voice.voc"),
             ("a frame beyond memory", "huge.fli", "voice.voc"),
             ("a WAV file", "anim.fli", "tone.wav")]
    results = {}
    for what, fli, voc in cases:
        status, lines, report = native_run(player, folder, fli, voc)
        play(browser, base, "fli=%s&voc=%s" % (fli, voc))
        result = page_result(browser, 30)
        page_lines = [line.rstrip() for line in result["text"].split("\n") if line.strip()]
        check(status != 0 and result["status"] == str(status),
              "%s: status %s as on the desktop (%d)" % (what, result["status"], status))
        # The desktop's standard output is no terminal: it keeps what the
        # page's screen cleared when text mode came back.
        check(page_lines != [] and page_lines == lines[-len(page_lines):],
              "%s: the text screen shows the player's lines %s" % (what, page_lines[-2:]))
        if page_lines != lines[-len(page_lines):]:
            print("  page:    %r\n  desktop: %r" % (page_lines, lines))
        check(result["report"] == report and report != "",
              "%s: the page's report line is the desktop's: %r" % (what, report))
        results[what] = result
    return results


def screen_lines(result):
    return [line.rstrip() for line in result["text"].split("\n") if line.strip()]


FLC_CASES = [  # file name, width, height, ring frame: odd sides under an .fli name (the magic
    # decides), VGA's, and a file whose records end after frame 3 (it loops from frame 1)
    ("odd.fli", 67, 43, True),
    ("vga.flc", 320, 200, True),
    ("noring.flc", 67, 43, False),
]

CANVAS_PIXELS = ("(() => { const c = document.getElementById('vga');"
                 " const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; let s = '';"
                 " for (let i = 0; i < d.length; i += 8192) s += String.fromCharCode.apply(null, d.subarray(i, i + 8192));"
                 " return {width: c.width, height: c.height, square: c.classList.contains('square'),"
                 " rgba: btoa(s)}; })()")


def rgb_of_rgba(rgba):
    return b"".join(rgba[i:i + 3] for i in range(0, len(rgba), 4))


def rgba_of_rgb(rgb):
    return b"".join(rgb[i:i + 3] + b"\xff" for i in range(0, len(rgb), 3))


def flc_run(browser, base, name, width, height, artefacts):
    """An FLC file with the test voice: while it plays the canvas holds a
    frame at the file's size and the page shows it (scaled back from a
    screenshot) with square pixels, or at 4:3 for 320 x 200; every picture
    drawn, their order and times, the voice and the end as for FLI."""
    what = "FLC %s, %d x %d: " % (name, width, height)
    frames = [flc_frame_rgb(f, width, height) for f in range(FLC_FRAMES)]
    square = (width, height) != (320, 200)
    play(browser, base, "fli=%s&voc=voice.voc" % name)
    summary = browser.evaluate("document.getElementById('summary').textContent")
    check("FLC, %d frames, %d x %d" % (FLC_FRAMES, width, height) in summary,
          "%sthe page sums up the header (%s)" % (what, summary))
    first = wait_for_picture(browser, width, height)
    box = canvas_box(browser)
    for n, periods in enumerate((1.5, 2.5)):
        wait_until(browser, first + periods * FLC_DELAY_MS)
        held = browser.evaluate(CANVAS_PIXELS)
        disabled = browser.evaluate("document.getElementById('play').disabled")
        shot = browser.screenshot(box)
        if n == 0 and square:
            with open(os.path.join(artefacts, "web-playing-flc.png"), "wb") as f:
                f.write(browser.screenshot())
        if not still_playing(browser):
            print("     %sthe run ended before look %d at the screen: not judged" % (what, n + 1))
            continue
        rgb = rgb_of_rgba(base64.b64decode(held["rgba"]))
        check((held["width"], held["height"]) == (width, height) and rgb in frames,
              "%sthe canvas holds a frame at %d x %d, look %d (%d x %d, %s)"
              % (what, width, height, n + 1, held["width"], held["height"],
                 "frame %d" % (frames.index(rgb) + 1) if rgb in frames else "no frame"))
        check(held["square"] == square, "%sthe canvas is %sshown with square pixels"
              % (what, "" if square else "not "))
        check(disabled, "%sPlay is disabled while the animation plays" % what)
        picture = scaled_back(shot, round(box["width"]), round(box["height"]), (width, height), square)
        check(picture in frames, "%sthe page shows a frame, scaled to fit %s, look %d (%s)"
              % (what, "with square pixels" if square else "at 4:3", n + 1,
                 "frame %d" % (frames.index(picture) + 1) if picture in frames else "no frame"))
    result = page_result(browser, 30)
    check(result["status"] == "0", "%sthe run ends with status 0 (%s)" % (what, result["status"]))
    check(not browser.evaluate("document.getElementById('play').disabled"),
          "%sPlay can be pressed again after the run" % what)
    elapsed_ms = browser.evaluate("performance.now() - window.tandemixPlayAt")
    check(elapsed_ms >= VOICE_SECONDS * 1000 - 50,
          "%sthe run lasts as long as the voice (%.0f ms)" % (what, elapsed_ms))
    crcs = [zlib.crc32(rgba_of_rgb(f)) for f in frames]
    check_drawn(browser, crcs, FLC_DELAY_MS, what, (width, height))
    check_voice(browser, voice_samples(), what)


def decode_rate_reads_flc(browser):
    """The page's decoding figure reads FLC files: a rate for the test's FLC,
    none (0) for the one damaged at frame 2 and for the one whose header size
    no page can hold. Enough passes that the page's clock (coarse, in a
    browser) sees them take time."""
    rates = {}
    for name in ("odd.fli", "damaged.flc", "huge.flc"):
        rates[name] = browser.evaluate(
            "fetch(%s).then((r) => r.arrayBuffer()).then((b) => {"
            " Module.FS.writeFile('/rate.flc', new Uint8Array(b));"
            " return Module.ccall('tandemix_web_decode_rate', 'number', ['string', 'number'],"
            " ['/rate.flc', 500]); })" % json.dumps(name), await_promise=True)
    check(rates["odd.fli"] > 0 and rates["damaged.flc"] == 0 and rates["huge.flc"] == 0,
          "the decoding figure reads an FLC (%.0f frames/s) and fails on a damaged one (%s) and on"
          " one too large (%s)" % (rates["odd.fli"], rates["damaged.flc"], rates["huge.flc"]))


def flc_failing_runs(browser, base, fli_results):
    """FLC files in the FLI's failing cases: the same status and text screen
    as the FLI file's; the report line the FLI's where it is about the voice,
    and where it is about the animation, what is wrong with the FLC."""
    cases = [("a missing voice", "odd.fli", "absent.voc", None),
             ("a damaged animation", "damaged.flc", "voice.voc",
              "tandemix: damaged.flc: the file is damaged at frame 2: "),
             ("an animation cut short", "cut.flc", "voice.voc",
              "tandemix: cut.flc: the file ends before frame 2"),
             # A header size no page can hold is refused before anything is
             # allocated, with the message of the FLI frame beyond memory.
             ("a frame beyond memory", "huge.flc", "voice.voc",
              "tandemix: huge.flc: its pictures of 65535 x 65535 pixels are beyond"),
             ("a WAV file", "odd.fli", "tone.wav", None)]
    for what, fli, voc, report_start in cases:
        expected = fli_results.get(what)
        play(browser, base, "fli=%s&voc=%s" % (fli, voc))
        result = page_result(browser, 30)
        if expected is None:
            check(False, "FLC, %s: the FLI case's result to compare with" % what)
            continue
        check(result["status"] == expected["status"],
              "FLC, %s: status %s as for FLI (%s)" % (what, result["status"], expected["status"]))
        check(screen_lines(result) == screen_lines(expected),
              "FLC, %s: the text screen shows the FLI run's lines %s" % (what, screen_lines(result)[-1:]))
        if report_start is None:
            check(result["report"] == expected["report"],
                  "FLC, %s: the report line is the FLI run's: %r" % (what, result["report"]))
        else:
            check(result["report"].startswith(report_start),
                  "FLC, %s: the report line says what is wrong with the FLC: %r" % (what, result["report"]))


PROMPT = "Press Play to start the picture and sound"


def before_play(browser, base, query):
    """The page loaded with `query` and ready to play, nothing pressed."""
    browser.navigate(base + "index.html?" + query)
    browser.wait_for("document.body && document.body.dataset.ready === '1' &&"
                     " document.body.dataset.files === '1' && document.body.dataset.firstFrame !== undefined")


def first_frames(browser, base):
    """Before Play (the browser starts sound only after a click) the canvas
    holds the animation's frame 1, decoded at load, at the file's size with
    the prompt over it, and the page shows it; where frame 1 cannot be
    decoded the screen is black under the same prompt, and Play reports why."""
    black = (320, 200, b"\0\0\0" * 64000, False)
    cases = [  # animation, (width, height, frame 1 as RGB, square pixels)
        ("anim.fli", (320, 200, frame_rgb(0), False)),
        ("damaged.fli", (320, 200, frame_rgb(0), False)),  # damaged at frame 2
        ("odd.fli", (67, 43, flc_frame_rgb(0, 67, 43), True)),  # an FLC by its magic
        ("vga.flc", (320, 200, flc_frame_rgb(0, 320, 200), False)),
        ("damaged.flc", (67, 43, flc_frame_rgb(0, 67, 43), True)),
        ("huge.flc", black),  # beyond the page's picture limit
        ("tone.wav", black),  # no animation
        ("absent.fli", black),  # not there
    ]
    for fli, (width, height, rgb, square) in cases:
        what = "before Play, %s: " % fli
        before_play(browser, base, "fli=%s&voc=voice.voc" % fli)
        held = browser.evaluate(CANVAS_PIXELS)
        got = rgb_of_rgba(base64.b64decode(held["rgba"]))
        check((held["width"], held["height"]) == (width, height) and got == rgb and held["square"] == square,
              "%sthe canvas holds %s at %d x %d%s (%d x %d)"
              % (what, "frame 1" if rgb != black[2] else "black", width, height,
                 ", square pixels" if square else "", held["width"], held["height"]))
        page = browser.evaluate(
            "(() => { const box = (id) => { const r = document.getElementById(id).getBoundingClientRect();"
            " return [r.left, r.top, r.right, r.bottom]; };"
            " return {prompt: document.getElementById('prompt').textContent.replace(/\\s+/g, ' ').trim(),"
            " promptShown: !document.getElementById('prompt').hidden, canvas: box('vga'), promptBox: box('prompt'),"
            " canvasShown: !document.getElementById('vga').hidden, textShown: !document.getElementById('text').hidden,"
            " play: !document.getElementById('play').disabled}; })()")
        inside = all(page["canvas"][i] <= page["promptBox"][i] for i in (0, 1)) and \
            all(page["promptBox"][i] <= page["canvas"][i] for i in (2, 3))
        check(page["canvasShown"] and not page["textShown"] and page["promptShown"] and inside and
              page["prompt"].startswith(PROMPT) and page["play"],
              "%sthe screen shows the canvas with %r over it, Play enabled (%s)" % (what, PROMPT, page["prompt"]))
        if fli in ("anim.fli", "odd.fli"):
            # What the page shows around the prompt is the canvas's picture.
            box = canvas_box(browser)
            shot = browser.screenshot(box)
            cover = page["promptBox"]
            cover = (cover[0] - box["x"], cover[1] - box["y"], cover[2] - box["x"], cover[3] - box["y"])
            cells = scaled_back_cells(shot, round(box["width"]), round(box["height"]), (width, height),
                                      square, cover)
            wrong = [i for i, c in cells.items() if c != rgb[i * 3:i * 3 + 3]]
            check(len(cells) > width * height // 2 and not wrong,
                  "%sthe page shows frame 1 around the prompt (%d of %d pixels seen, %d differ)"
                  % (what, len(cells), width * height, len(wrong)))


SITE_FILES = {"index.html", "page.css", "page.js", "voice_worklet.js", "tandemix.js", "tandemix.wasm"}


def check_site(folder):
    """The folder to host holds the page's files only (make web adds the
    demo's): no build files."""
    entries = set(os.listdir(folder))
    files = {e for e in entries if os.path.isfile(os.path.join(folder, e))}
    check(SITE_FILES <= files and entries == files and files <= SITE_FILES | {"demo.fli", "demo.voc"},
          "the folder to host holds the page's files only (%s)" % ", ".join(sorted(entries)))


def in_view(box, width, height):
    return box[2] > box[0] and box[3] > box[1] and box[0] >= 0 and box[1] >= 0 and \
        box[2] <= width and box[3] <= height


LAYOUT_BOXES = ("(() => { const box = (id) => { const r = document.getElementById(id).getBoundingClientRect();"
                " return [r.left, r.top, r.right, r.bottom]; };"
                " return {width: innerWidth, height: innerHeight, scroll: document.documentElement.scrollWidth,"
                " screen: box('screen'), play: box('play'), prompt: box('prompt'), state: box('state'),"
                " status: box('status'), report: box('report')}; })()")


def layouts(browser, base, artefacts):
    """In a 1000 x 900 window and on a 390 x 844 phone: before Play the
    screen, Play and the prompt, and after a run the status and the report
    line, are in view without scrolling, and nothing needs scrolling
    sideways. The prompt itself starts the run. Screenshots of both in
    ARTEFACT_DIR."""
    for width, height, mobile in ((1000, 900, False), (390, 844, True)):
        what = "%d x %d: " % (width, height)
        browser.resize(width, height, mobile)
        # A voice that is not there: the run ends at once with a status and
        # the player's long report line.
        before_play(browser, base, "fli=anim.fli&voc=absent.voc")
        with open(os.path.join(artefacts, "web-before-play-%dx%d.png" % (width, height)), "wb") as f:
            f.write(browser.screenshot())
        boxes = browser.evaluate(LAYOUT_BOXES)
        out = [name for name in ("screen", "play", "prompt", "state")
               if not in_view(boxes[name], width, height)]
        check(not out and boxes["scroll"] <= width,
              "%sbefore Play the screen, Play, the prompt and the page's state are in view (%s), no"
              " sideways scrolling (%d wide)" % (what, ", ".join(out) + " not" if out else "all", boxes["scroll"]))
        browser.evaluate("delete document.body.dataset.status")
        browser.click("#prompt")
        result = page_result(browser, 30)
        with open(os.path.join(artefacts, "web-after-run-%dx%d.png" % (width, height)), "wb") as f:
            f.write(browser.screenshot())
        boxes = browser.evaluate(LAYOUT_BOXES)
        out = [name for name in ("screen", "play", "status", "report")
               if not in_view(boxes[name], width, height)]
        check(result["status"] == "5" and result["report"] != "" and not out and boxes["scroll"] <= width,
              "%sthe prompt starts the run; after it the status (%s) and the report line are in view"
              " beside the screen (%s), no sideways scrolling (%d wide)"
              % (what, result["status"], ", ".join(out) + " not" if out else "all", boxes["scroll"]))
    browser.resize(1000, 900)


def fixtures():
    """The files the page is given, by name: the FLI and its failing forms
    (frame 2 damaged, the file cut before frame 2, frame 2 of 70,000 bytes),
    the FLC files and theirs (frame 2 damaged, cut before frame 2, a header
    size of 65535 x 65535), the voices and a WAV file."""
    animation = make_animation()
    second_fli = 128 + len(frame_record(0))
    damaged = bytearray(animation)
    damaged[second_fli + 4:second_fli + 6] = b"\x00\x00"
    huge_frame = bytearray(animation)
    huge_frame[second_fli:second_fli + 4] = struct.pack("<I", 70000)
    files = {"anim.fli": animation, "damaged.fli": bytes(damaged), "cut.fli": animation[:second_fli],
             "huge.fli": bytes(huge_frame)}
    for name, width, height, ring in FLC_CASES:
        files[name] = make_flc(width, height, ring)
    flc = files["odd.fli"]
    second = 128 + struct.unpack_from("<I", flc, 128)[0]
    files["damaged.flc"] = flc[:second + 4] + b"\x00\x00" + flc[second + 6:]
    files["cut.flc"] = flc[:second]
    files["huge.flc"] = flc[:8] + struct.pack("<HH", 65535, 65535) + flc[12:]
    files["voice.voc"] = make_voice(voice_samples())
    files["mixed.voc"] = make_mixed_voice()
    files["tone.wav"] = b"RIFF" + struct.pack("<I", 36 + 2000) + b"WAVEfmt " + struct.pack(
        "<IHHIIHH", 16, 1, 1, 11025, 11025, 1, 8) + b"data" + struct.pack("<I", 2000) + bytes(2000)
    return files


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    build, player, artefacts = (os.path.abspath(a) for a in sys.argv[1:])
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        skip("chromium is not installed (scripts/deps.sh web)")
    if not os.path.exists(os.path.join(build, "tandemix.wasm")):
        skip("the web build is not there (make web; needs em++ from scripts/deps.sh web)")
    if not os.access(player, os.X_OK):
        skip("the desktop player %s is not built" % player)
    os.makedirs(artefacts, exist_ok=True)
    with tempfile.TemporaryDirectory() as temp:
        site = os.path.join(temp, "site")
        check_site(build)
        shutil.copytree(build, site)
        files = fixtures()
        for name, data in files.items():
            with open(os.path.join(site, name), "wb") as f:
                f.write(data)
        server = serve(site)
        base = "http://127.0.0.1:%d/" % server.server_address[1]
        browser = devtools.Browser(chromium, os.path.join(temp, "profile"))
        try:
            first_frames(browser, base)
            layouts(browser, base, artefacts)
            figures = good_run(browser, base, artefacts)
            mixed_voice_run(browser, base, player, site)
            fli_failures = failing_runs(browser, base, player, site)
            for name, width, height, _ in FLC_CASES:
                flc_run(browser, base, name, width, height, artefacts)
            flc_failing_runs(browser, base, fli_failures)
            decode_rate_reads_flc(browser)
        finally:
            browser.close()
            server.shutdown()
    print("figures (measure.py has them side by side): Play to the mode set %.0f ms, to frame 1"
          " %.0f ms, run %.0f ms" % (figures["mode_set_ms"], figures["first_frame_ms"], figures["run_ms"]))
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
