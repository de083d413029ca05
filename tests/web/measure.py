#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Figures of the web page, side by side in one run, with the load average:
  1. frames per second of reading and decoding the same FLI or FLC files in
     the browser (tandemix_web_decode_rate in build/web) and natively (the
     same source, web/decode_rate.cpp, built here with g++ -O3 like the web's
     -O3);
  2. the page's download size: tandemix.wasm + tandemix.js, raw and gzip -9;
  3. from the Play click to the first frame on the canvas, playing the demo
     and each FLC file given, with the demo's voice;
  4. the tab's CPU while each of them plays (Chromium's
     Performance.getMetrics: TaskDuration over wall time);
  5. how late frames are drawn, playing the page test's own FLI and FLC
     (every frame a picture of its own) with its voice, alternated: frame k
     against k periods after the mode set (the earliest the player may draw
     it) and against k periods after frame 1's drawing, median and worst, in
     ms and in periods. The page test checks only that none comes early; how
     late they come is the machine's load as much as the page's, so it is
     measured here, with the load average.
Usage: measure.py [FLI or FLC...]   (default: build/web/site/demo.fli); run after make web.
"""

import glob
import gzip
import http.server
import functools
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devtools  # noqa: E402
import web_test  # noqa: E402  (the page test's animations and voice)

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WEB = os.path.join(ROOT, "build", "web", "site")
PASSES = 20
ROUNDS = 5


def native_program(folder):
    sources = [os.path.join(ROOT, "web", "decode_rate.cpp"), os.path.join(ROOT, "web", "flc_file.cpp"),
               os.path.join(ROOT, "tests", "web", "decode_rate_main.cpp")]
    for part in ("sys", "anim", "anim_flc", "platform/machine", "platform/bios", "platform/dos",
                 "platform/video", "platform/sound", "platform/console"):
        sources += sorted(glob.glob(os.path.join(ROOT, part, "*.cpp")))
    program = os.path.join(folder, "decode_rate")
    subprocess.run(["g++", "-std=c++20", "-O3", "-DNDEBUG", "-I", ROOT, "-o", program] + sources,
                   check=True)
    return program


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def is_flc(path):
    with open(path, "rb") as f:
        head = f.read(6)
    return len(head) == 6 and head[4:6] == b"\x12\xaf"


def lateness(label, offsets, period):
    ordered = sorted(offsets)
    print("    against %-24s median %7.1f ms (%.2f periods), worst %7.1f ms (%.2f periods)"
          % (label + ":", median(ordered), median(ordered) / period, ordered[-1], ordered[-1] / period))


def late_frames(browser, base, name, crcs, period):
    """Plays `name` with the test's voice: each drawn frame's lateness against
    the mode set + k periods and against frame 1 + k periods (None when the
    pictures are not the file's frames in ring order)."""
    browser.navigate(base + "index.html?fli=%s&voc=voice.voc" % name)
    browser.wait_for("document.body && document.body.dataset.ready === '1' &&"
                     " document.body.dataset.files === '1' && !document.getElementById('play').disabled")
    browser.evaluate("window.tandemixTap = []; window.tandemixShown = []")
    browser.click("#play")
    browser.wait_for("document.body.dataset.status !== undefined", 60)
    shown = browser.evaluate("window.tandemixShown.map((s) => [s.time, s.crc])")
    mode_set = browser.evaluate("window.tandemixModeSetAt")
    shown = [(t, c) for t, c in shown if c != web_test.BLACK_CRC]
    order = [crcs.index(c) if c in crcs else None for _, c in shown]
    if not order or order != [k % len(crcs) for k in range(len(order))]:
        print("  %s: the pictures drawn were not its frames in ring order: %s" % (name, order))
        return None
    times = [t for t, _ in shown]
    return ([t - mode_set - k * period for k, t in enumerate(times)],
            [t - times[0] - k * period for k, t in enumerate(times)])


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def main():
    files = [os.path.abspath(f) for f in sys.argv[1:]] or [os.path.join(WEB, "demo.fli")]
    print("load average at start: %.2f %.2f %.2f" % os.getloadavg())
    with tempfile.TemporaryDirectory() as temp:
        program = native_program(temp)
        # The page and the measured files beside it, under their own names.
        site = os.path.join(temp, "site")
        shutil.copytree(WEB, site)
        for path in files:
            shutil.copy(path, os.path.join(site, os.path.basename(path)))
        fixtures = {"test.fli": web_test.make_animation(), "test.flc": web_test.make_flc(67, 43),
                    "voice.voc": web_test.make_voice(web_test.voice_samples())}
        for name, data in fixtures.items():
            with open(os.path.join(site, name), "wb") as f:
                f.write(data)
        server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(Quiet, directory=site))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        base = "http://127.0.0.1:%d/" % server.server_address[1]
        browser = devtools.Browser(shutil.which("chromium"), os.path.join(temp, "profile"))
        try:
            browser.navigate(base + "index.html")
            browser.wait_for("document.body && document.body.dataset.ready === '1' && document.body.dataset.files === '1'")
            print("\n1. decoding, frames/s (median of %d rounds of %d passes, sides alternating)"
                  % (ROUNDS, PASSES))
            print("  %-24s %12s %12s %8s" % ("file", "browser", "native", "ratio"))
            for path in files:
                with open(path, "rb") as f:
                    data = f.read()
                browser.evaluate("Module.FS.writeFile('/measure.fli', new Uint8Array(%s))" % list(data))
                web, native = [], []
                for _ in range(ROUNDS):
                    web.append(browser.evaluate(
                        "Module.ccall('tandemix_web_decode_rate', 'number', ['string', 'number'],"
                        " ['/measure.fli', %d])" % PASSES))
                    native.append(float(subprocess.run([program, path, str(PASSES)], check=True,
                                                       capture_output=True, text=True).stdout))
                w, n = median(web), median(native)
                print("  %-24s %12.0f %12.0f %8.2f" % (os.path.basename(path), w, n, w / n))

            print("\n2. download size")
            total_raw = total_gz = 0
            for name in ("tandemix.wasm", "tandemix.js", "voice_worklet.js", "page.js", "index.html",
                         "page.css"):
                with open(os.path.join(WEB, name), "rb") as f:
                    raw = f.read()
                gz = len(gzip.compress(raw, 9))
                total_raw += len(raw)
                total_gz += gz
                print("  %-18s %9d bytes, %9d gzip -9" % (name, len(raw), gz))
            print("  %-18s %9d bytes, %9d gzip -9" % ("all", total_raw, total_gz))

            flc = [os.path.basename(p) for p in files if is_flc(p)]
            for name in ["demo.fli"] + flc:
                print("\n3, 4. playing %s with demo.voc" % name)
                browser.navigate(base + "index.html?fli=%s&voc=demo.voc" % name)
                browser.wait_for("document.body && document.body.dataset.ready === '1' && document.body.dataset.files === '1'")
                browser.evaluate("window.tandemixTap = []; window.tandemixShown = []")
                browser.call("Performance.enable")
                browser.click("#play")
                browser.wait_for("window.tandemixShown.length > 1", 30, 0.01)
                before = {m["name"]: m["value"] for m in browser.call("Performance.getMetrics")["metrics"]}
                time.sleep(5)
                after = {m["name"]: m["value"] for m in browser.call("Performance.getMetrics")["metrics"]}
                browser.wait_for("document.body.dataset.status !== undefined", 60)
                shown = browser.evaluate("window.tandemixShown.map((s) => s.time - window.tandemixPlayAt)")
                print("  Play to the mode set (first picture, black): %.0f ms" % shown[0])
                print("  Play to the animation's first frame:         %.0f ms" % shown[1])
                cpu = (after["TaskDuration"] - before["TaskDuration"]) / (after["Timestamp"] - before["Timestamp"])
                print("  the tab's main thread busy while playing: %.1f%% of a core" % (cpu * 100))
                print("  status %s" % browser.evaluate("document.body.dataset.status"))

            fli_period = web_test.SPEED * 65 / 256 * 65536 / 1193182 * 1000
            tests = [("test.fli", [zlib.crc32(web_test.rgba_of(f)) for f in range(web_test.FRAMES)],
                      fli_period),
                     ("test.flc", [zlib.crc32(web_test.rgba_of_rgb(web_test.flc_frame_rgb(f, 67, 43)))
                                   for f in range(web_test.FLC_FRAMES)], web_test.FLC_DELAY_MS)]
            print("\n5. frames drawn late, %d runs of each test animation alternated, %.1f s voice"
                  % (ROUNDS, web_test.VOICE_SECONDS))
            late = {name: ([], []) for name, _, _ in tests}
            for _ in range(ROUNDS):
                for name, crcs, period in tests:
                    got = late_frames(browser, base, name, crcs, period)
                    if got is None:
                        continue
                    late[name][0].extend(got[0])
                    late[name][1].extend(got[1])
            for name, _, period in tests:
                if late[name][0]:
                    print("  %s, period %.1f ms, %d frames drawn:" % (name, period, len(late[name][0])))
                    lateness("the mode set + k periods", late[name][0], period)
                    lateness("frame 1 + k periods", late[name][1], period)
        finally:
            browser.close()
            server.shutdown()
    print("\nload average at end: %.2f %.2f %.2f" % os.getloadavg())
    return 0


if __name__ == "__main__":
    sys.exit(main())
