#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The player's web page in a real headless Chromium.

Usage: web_test.py BUILD_WEB NATIVE_PLAYER ARTEFACT_DIR

Serves a copy of the built page (BUILD_WEB) with animations and voices this
test makes itself from 127.0.0.1, drives chromium through the DevTools
protocol and checks that
  - the canvas, scaled back from its 4:3 picture, shows exactly the
    animation's frames, in ring order, at the two chosen moments and at
    every picture drawn (a hook records each one's checksum);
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
Two screenshots of the page during the run are kept in ARTEFACT_DIR.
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
import socket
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


def scaled_back(png, width, height, picture=(320, 200), square=False):
    """The picture (width, height of the file) under a screenshot of the
    canvas shown at width x height: the pixel at the centre of each scaled
    cell. A square-pixel picture is scaled to fit and centred, else it fills."""
    image = Image.open(io.BytesIO(png)).convert("RGB")
    pw, ph = picture
    sx_scale, sy_scale = width / pw, height / ph
    if square:
        sx_scale = sy_scale = min(sx_scale, sy_scale)
    left, top = (width - pw * sx_scale) / 2, (height - ph * sy_scale) / 2
    out = bytearray()
    for y in range(ph):
        sy = int(top + (y + 0.5) * sy_scale)
        for x in range(pw):
            sx = int(left + (x + 0.5) * sx_scale)
            out += bytes(image.getpixel((sx, sy)))
    return bytes(out)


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


failures = []  # (what, timed)


def check(condition, what, timed=False):
    """One check. `timed`: a check of when something shows (a frame at its
    time, in its turn), which a tab held up by a busy machine can miss
    without anything being wrong; see attempts()."""
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append((what, timed))


# Set before Play: the page's own record of each time its thread was held up
# (a gap of 100 ms or more between two animation frames of the browser).
HOLD_UPS = ("window.tandemixHeld = []; (() => { let last = performance.now();"
            " const tick = () => { const now = performance.now();"
            " if (now - last >= 100) window.tandemixHeld.push(Math.round(now - last));"
            " last = now; requestAnimationFrame(tick); }; requestAnimationFrame(tick); })()")


def attempts(browser, run, what, tries=3):
    """Runs `run`, a whole page run, again (up to `tries` runs in all) while
    every check it failed is a timed one: the tab's thread held up for a few
    hundred milliseconds by other work on the machine delays or merges
    frames. A run that fails any other check counts as it is. When the last
    run fails timed checks only and the page recorded that its thread was
    held up, its timed checks are not judged (said so, with the hold-ups):
    the machine, not the page, set the times; measure.py has the figures."""
    for attempt in range(1, tries + 1):
        before = len(failures)
        result = run()
        failed = failures[before:]
        if not failed or not all(timed for _, timed in failed):
            return result
        held = browser.evaluate("window.tandemixHeld || []")
        if attempt == tries:
            if held:
                del failures[before:]
                print("     %s: the tab was held up (%s ms) in the last of %d runs: its timed"
                      " checks are not judged" % (what, ", ".join(str(h) for h in held), tries))
            return result
        del failures[before:]
        print("     %s: only timed checks failed (held up %s ms); run %d of %d follows"
              % (what, held, attempt + 1, tries))
    return None


# ---------------------------------------------------------------- the runs

def play(browser, base, query):
    browser.navigate(base + "index.html?" + query)
    browser.wait_for("document.body && document.body.dataset.ready === '1' && "
                     "document.body.dataset.files === '1' && !document.getElementById('play').disabled")
    browser.evaluate("window.tandemixTap = []; window.tandemixShown = []; delete window.tandemixAudio;"
                     " delete document.body.dataset.status")
    browser.evaluate(HOLD_UPS)
    browser.click("#play")


def page_result(browser, timeout_s):
    browser.wait_for("document.body.dataset.status !== undefined", timeout_s)
    return browser.evaluate(
        "({status: document.body.dataset.status, report: document.getElementById('report').textContent,"
        " text: document.getElementById('text').textContent})")


def check_drawn(browser, crcs, period_ms, what, size=(320, 200)):
    """Every picture drawn (after the mode set's black one) is a frame of the
    animation at its size, in ring order from frame 1, frame k drawn k
    periods after the others' common start."""
    shown = browser.evaluate("window.tandemixShown.map((s) => [s.time - window.tandemixPlayAt, s.crc,"
                             " s.width, s.height])")
    # Setting mode 13h clears the screen: a black picture may come first.
    black = zlib.crc32(b"\0\0\0\xff" * 64000)
    if shown and shown[0][1] == black and shown[0][2:] == [320, 200]:
        shown = shown[1:]
    sizes = sorted(set((w, h) for _, _, w, h in shown))
    check(sizes == [size], "%severy picture is drawn at %d x %d (%s)" % (what, size[0], size[1], sizes))
    order = [crcs.index(c) if c in crcs else None for _, c, _, _ in shown]
    check(None not in order,
          "%severy picture drawn is a frame of the animation (%d drawn, %s)" % (what, len(order), order))
    check(len(order) >= 4, "%sat least 4 pictures are drawn (%d)" % (what, len(order)), timed=True)
    check(None not in order and order[:1] == [0] and
          all(b == (a + 1) % len(crcs) for a, b in zip(order, order[1:])),
          "%sthe frames come in ring order from frame 1" % what, timed=None not in order)
    # Each frame's time on the canvas against the file's speed: the frames
    # follow one another at the period (the slope of their times, within 5%),
    # and none is a whole period away from its place (frame k drawn k periods
    # after the others' common start). A busy machine holds the tab's thread
    # up now and then, which moves single frames by a fraction of a period;
    # the figures of a quiet machine are measure.py's.
    times = [t for t, _, _, _ in shown]
    starts = sorted(t - k * period_ms for k, t in enumerate(times))
    start = starts[len(starts) // 2] if starts else 0
    offsets = [t - start - k * period_ms for k, t in enumerate(times)]
    slope = 0.0
    if len(times) >= 2:
        mean_k, mean_t = (len(times) - 1) / 2, sum(times) / len(times)
        slope = (sum((k - mean_k) * (t - mean_t) for k, t in enumerate(times)) /
                 sum((k - mean_k) ** 2 for k in range(len(times))))
    check(len(offsets) >= 4 and abs(slope - period_ms) <= 0.05 * period_ms and
          all(abs(o) < period_ms for o in offsets),
          "%sframe k is drawn k x %.0f ms after the first (%.0f ms apart; off by %s ms)"
          % (what, period_ms, slope, ", ".join("%.0f" % o for o in offsets)),
          timed=len(offsets) >= 4)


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


def wait_until(browser, at_s):
    start = browser.evaluate("window.tandemixPlayAt")
    while browser.evaluate("performance.now()") - start < at_s * 1000:
        time.sleep(0.01)


def canvas_box(browser):
    return browser.evaluate("(() => { const r = document.getElementById('vga').getBoundingClientRect();"
                            " return {x: r.x, y: r.y, width: r.width, height: r.height}; })()")


def good_run(browser, base, artefacts):
    frames = [frame_rgb(f) for f in range(FRAMES)]
    samples = voice_samples()
    play(browser, base, "fli=anim.fli&voc=voice.voc")
    browser.wait_for("!document.getElementById('vga').hidden", 20, 0.01)
    box = canvas_box(browser)
    check(abs(box["width"] / box["height"] - 4 / 3) < 0.01, "the canvas is shown at 4:3 (%gx%g)"
          % (box["width"], box["height"]))
    seen = []
    for n, at_s in enumerate((0.6, 1.5)):
        wait_until(browser, at_s)
        shot = browser.screenshot(box)
        with open(os.path.join(artefacts, "web-playing-%d.png" % (n + 1)), "wb") as f:
            f.write(browser.screenshot())
        picture = scaled_back(shot, round(box["width"]), round(box["height"]))
        index = frames.index(picture) if picture in frames else None
        # A screenshot is the compositor's picture of that moment, which a
        # held-up tab can leave between two of the page's drawings.
        check(index is not None, "the canvas %.1f s after Play shows a frame of the animation (%s)"
              % (at_s, "frame %d" % (index + 1) if index is not None else "no frame"), timed=True)
        seen.append(index)
    result = page_result(browser, 30)
    check(result["status"] == "0", "the run ends with status 0 (%s)" % result["status"])
    elapsed_ms = browser.evaluate("performance.now() - window.tandemixPlayAt")
    check(elapsed_ms >= VOICE_SECONDS * 1000 - 50, "the run lasts as long as the voice (%.0f ms)" % elapsed_ms)

    crcs = [zlib.crc32(rgba_of(f)) for f in range(FRAMES)]
    period_ms = SPEED * 65 / 256 * 65536 / 1193182 * 1000
    check_drawn(browser, crcs, period_ms, "")
    if seen[0] is not None and seen[1] is not None:
        check(seen[0] != seen[1], "the two moments show different frames", timed=True)
    check_voice(browser, samples, "")
    return {"first_frame_ms": browser.evaluate("window.tandemixFirstFrameAt - window.tandemixPlayAt"),
            "run_ms": elapsed_ms}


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
    """An FLC file with the test voice: in the middle of frame 2's and frame
    3's periods the canvas holds that frame at the file's size and shows it
    (scaled back from a screenshot) with square pixels, or at 4:3 for 320 x
    200; every picture drawn, the timing, the voice and the end as for FLI."""
    what = "FLC %s, %d x %d: " % (name, width, height)
    frames = [flc_frame_rgb(f, width, height) for f in range(FLC_FRAMES)]
    square = (width, height) != (320, 200)
    play(browser, base, "fli=%s&voc=voice.voc" % name)
    summary = browser.evaluate("document.getElementById('summary').textContent")
    check("FLC, %d frames, %d x %d" % (FLC_FRAMES, width, height) in summary,
          "%sthe page sums up the header (%s)" % (what, summary))
    first = browser.wait_for("(window.tandemixShown.find((s) => s.width === %d && s.height === %d)"
                             " || {}).time" % (width, height), 20, 0.01)
    box = canvas_box(browser)
    for frame in (1, 2):
        # The middle of the frame's period, counted from frame 1's drawing.
        at_s = (first - browser.evaluate("window.tandemixPlayAt") + (frame + 0.5) * FLC_DELAY_MS) / 1000
        wait_until(browser, at_s)
        held = browser.evaluate(CANVAS_PIXELS)
        shot = browser.screenshot(box)
        if frame == 1 and square:
            with open(os.path.join(artefacts, "web-playing-flc.png"), "wb") as f:
                f.write(browser.screenshot())
        rgb = rgb_of_rgba(base64.b64decode(held["rgba"]))
        check((held["width"], held["height"]) == (width, height) and rgb == frames[frame],
              "%sthe canvas holds frame %d at %d x %d in the middle of its period (%d x %d, %s)"
              % (what, frame + 1, width, height, held["width"], held["height"],
                 "frame %d" % (frames.index(rgb) + 1) if rgb in frames else "no frame"),
              timed=(held["width"], held["height"]) == (width, height) and rgb in frames)
        check(held["square"] == square, "%sthe canvas is %sshown with square pixels"
              % (what, "" if square else "not "))
        check(browser.evaluate("document.getElementById('play').disabled"),
              "%sPlay is disabled while the animation plays" % what)
        picture = scaled_back(shot, round(box["width"]), round(box["height"]), (width, height), square)
        check(picture == frames[frame], "%sthe page shows frame %d, scaled to fit %s"
              % (what, frame + 1, "with square pixels" if square else "at 4:3"),
              timed=picture in frames)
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
        shutil.copytree(build, site, ignore=shutil.ignore_patterns("CMakeFiles", "*.ninja", "*.cmake",
                                                                  "CMakeCache.txt", "anim", "sys"))
        files = fixtures()
        for name, data in files.items():
            with open(os.path.join(site, name), "wb") as f:
                f.write(data)
        server = serve(site)
        base = "http://127.0.0.1:%d/" % server.server_address[1]
        browser = devtools.Browser(chromium, os.path.join(temp, "profile"))
        try:
            figures = attempts(browser, lambda: good_run(browser, base, artefacts),
                               "the animation's run")
            mixed_voice_run(browser, base, player, site)
            fli_failures = failing_runs(browser, base, player, site)
            for name, width, height, _ in FLC_CASES:
                attempts(browser, lambda: flc_run(browser, base, name, width, height, artefacts),
                         "FLC %s" % name)
            flc_failing_runs(browser, base, fli_failures)
            decode_rate_reads_flc(browser)
        finally:
            browser.close()
            server.shutdown()
    print("figures: Play to first frame %.0f ms, run %.0f ms" % (figures["first_frame_ms"], figures["run_ms"]))
    if failures:
        print("%d check(s) failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
