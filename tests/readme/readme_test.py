# SPDX-License-Identifier: MIT
"""Runs the README's shell examples as written, from a folder that holds the
project's build, examples and manual pages, and checks that its C++ example
is taken from the programs of examples/.

usage: readme_test.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

source, build = sys.argv[1:3]
readme = open(os.path.join(source, "README.md")).read()

examples = os.path.join(source, "examples")
example = "\n".join(open(os.path.join(examples, name)).read()
                    for name in sorted(os.listdir(examples)) if name.endswith(".cpp"))
for block in re.findall(r"```cpp\n(.*?)```", readme, re.S):
    for line in block.splitlines():
        text = line.strip()
        if text and "..." not in text and text not in example:
            print(f"FAILED: the README's C++ line {text!r} is in no program of examples/")
            sys.exit(1)

blocks = re.findall(r"```sh\n(.*?)```", readme, re.S)
if not blocks:
    print("FAILED: the README has no shell examples")
    sys.exit(1)
needed = {"xvfb-run": "xvfb-run", "pkg-config": "pkg-config"}
with tempfile.TemporaryDirectory() as work:
    os.makedirs(os.path.join(work, "build"))
    os.symlink(build, os.path.join(work, "build", "default"))
    for folder in ("examples", "man"):
        os.symlink(os.path.join(source, folder), os.path.join(work, folder))
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY") and not k.startswith("SDL_")}
    for number, block in enumerate(blocks, 1):
        missing = [tool for word, tool in needed.items() if word in block and not shutil.which(tool)]
        if missing:
            print(f"skipped example {number}: {', '.join(missing)} not installed")
            continue
        result = subprocess.run(["bash", "-e", "-c", block], cwd=work, env=env,
                                capture_output=True, text=True, timeout=120)
        if result.returncode != 0:
            print(f"FAILED: example {number} ended with status {result.returncode}:\n{block}")
            print(result.stdout[-2000:], result.stderr[-2000:])
            sys.exit(1)
        print(f"ok: example {number}")
    produced = ["out/demo.raw", "out/frames/frame_0001.png", "out/remade.fli", "out/example.fli",
                "out/sweep.fli", "out/reversed.fli", "out/first.png"]
    for path in produced:
        if not os.path.exists(os.path.join(work, path)):
            print(f"FAILED: the examples did not make {path}")
            sys.exit(1)
print(f"ok: {len(blocks)} shell examples")
