# SPDX-License-Identifier: MIT
"""Runs `make demo`'s script as a user runs it headless, with SDL's disk sound
driver under a virtual X server, from a fresh folder: the demo plays to its
end and leaves nothing in that folder but out/.

usage: demo_test.py SOURCE_DIR BUILD_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

source, build = sys.argv[1:3]
if not shutil.which("xvfb-run"):
    print("skipped: xvfb-run not installed")
    sys.exit(0)
with tempfile.TemporaryDirectory() as work:
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY") and not k.startswith("SDL_")}
    env["SDL_AUDIODRIVER"] = "disk"
    result = subprocess.run(["xvfb-run", "-a", "bash", os.path.join(source, "scripts", "demo.sh"),
                             build], cwd=work, env=env, capture_output=True, text=True,
                            timeout=240)
    print(result.stdout, result.stderr)
    if result.returncode != 0 or "The demo played to its end." not in result.stdout:
        print(f"FAILED: the demo ended with status {result.returncode}")
        sys.exit(1)
    left = sorted(os.listdir(work))
    if left != ["out"]:
        print(f"FAILED: the demo left {left} in the folder it ran from, not only out/")
        sys.exit(1)
    sound = os.path.join(work, "out", "demo.raw")
    if not os.path.exists(sound) or os.path.getsize(sound) == 0:
        print("FAILED: the sound was not written to out/demo.raw")
        sys.exit(1)
print("ok: the demo played headless and kept its sound file in out/")
