# SPDX-License-Identifier: MIT
"""End-to-end runs of the real tandemix binary.

usage: player_e2e.py CASE TANDEMIX MAKE_DEMO FLI
  dump      SDL's dummy video driver saves every picture and the disk audio
            driver every byte: the run ends by itself with status 0, the sound
            is the voice's samples in order with only silence around them, and
            the pictures are frames of the animation in playing order
  xvfb      a real X11 window under Xvfb: a screenshot during playback shows a
            frame of the animation
  failures  the failure lines as a user meets them
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from PIL import Image

SKIP = 77
CREDITS_END = "Starting...\n"


def fail(message):
    print("FAILED:", message)
    sys.exit(1)


def need(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            print(f"skipped: {tool} is not installed")
            sys.exit(SKIP)


def voc_samples(path):
    """The 8-bit samples a voice of sound (1) and silence (3) blocks plays."""
    data = open(path, "rb").read()
    at = struct.unpack_from("<H", data, 0x14)[0]
    out = bytearray()
    while at < len(data) and data[at] != 0:
        kind = data[at]
        length = data[at + 1] | data[at + 2] << 8 | data[at + 3] << 16
        body = data[at + 4:at + 4 + length]
        if kind == 1:
            assert body[1] == 0, "the fixture is 8-bit PCM"
            out += body[2:]
        elif kind == 3:
            out += b"\x80" * (struct.unpack_from("<H", body, 0)[0] + 1)
        at += 4 + length
    return bytes(out)


def frames_of(fli, animation, folder):
    """Every frame of the animation, ring frame included, as RGB images."""
    subprocess.run([fli, "frames", animation, folder], check=True, capture_output=True)
    names = sorted(n for n in os.listdir(folder) if n.endswith(".png"))
    return [Image.open(os.path.join(folder, n)).convert("RGB") for n in names]


def downscale(picture):
    """A window picture back to 320 x 200: the pixel at each cell's centre."""
    w, h = picture.size
    small = Image.new("RGB", (320, 200))
    src = picture.convert("RGB").load()
    dst = small.load()
    for y in range(200):
        for x in range(320):
            dst[x, y] = src[int((x + 0.5) * w / 320), int((y + 0.5) * h / 200)]
    return small


def frame_index(picture, frames):
    small = downscale(picture).tobytes()
    for i, frame in enumerate(frames):
        if frame.tobytes() == small:
            return i
    return None


def run(cmd, env, cwd, timeout=60):
    return subprocess.run(cmd, env=env, cwd=cwd, capture_output=True, text=True, timeout=timeout)


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY") and not k.startswith("SDL_")}
    env.update(extra)
    return env


def after_credits(out):
    at = out.find(CREDITS_END)
    if at < 0:
        fail(f"no credit screen in {out!r}")
    return out[at + len(CREDITS_END):]


def case_dump(tandemix, fixtures, fli, work):
    animation, voice = fixtures
    sound = os.path.join(work, "sound.raw")
    pictures = os.path.join(work, "pictures")
    os.mkdir(pictures)
    env = clean_env(SDL_VIDEODRIVER="dummy", SDL_VIDEO_DUMMY_SAVE_FRAMES="1",
                    SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=sound)
    started = time.monotonic()
    result = run([tandemix, animation, voice], env, pictures)
    elapsed = time.monotonic() - started
    if result.returncode != 0:
        fail(f"status {result.returncode}: {result.stdout}{result.stderr}")
    if after_credits(result.stdout) != "":
        fail(f"unexpected output {after_credits(result.stdout)!r}")
    expected = voc_samples(voice)
    if elapsed < len(expected) / 10000 * 0.8:
        fail(f"the run ended after {elapsed:.2f} s, before the voice had played")

    # The sound: the voice's samples, in order, with only silence around them.
    got = open(sound, "rb").read()
    core = expected.strip(b"\x80")
    at = got.find(core)
    if at < 0:
        fail(f"the voice's samples are not in the sound file ({len(got)} bytes)")
    if got[:at].strip(b"\x80") or got[at + len(core):].strip(b"\x80"):
        fail("the sound file holds more than silence around the voice")
    # ffmpeg, as a second opinion, gives the same samples without the silence block.
    ffmpeg_raw = os.path.join(work, "ffmpeg.raw")
    if shutil.which("ffmpeg"):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", voice, "-f", "u8", ffmpeg_raw],
                       check=True)
        if open(ffmpeg_raw, "rb").read() != voc_samples_without_silence(voice):
            fail("ffmpeg decodes the voice differently")

    # The pictures: frames of the animation, in playing order.
    frames = frames_of(fli, animation, os.path.join(work, "frames"))
    count = len(frames) - 1  # the ring frame shows frame 1 again
    shown = []
    for name in sorted(n for n in os.listdir(pictures) if n.endswith(".bmp")):
        index = frame_index(Image.open(os.path.join(pictures, name)), frames)
        if index is None:
            if shown:
                fail(f"{name} is no frame of the animation")
            continue  # the empty display before frame 1
        index = 0 if index == count else index
        if not shown or shown[-1] != index:
            shown.append(index)
    if len(shown) < 3:
        fail(f"only frames {shown} were shown")
    for before, after in zip(shown, shown[1:]):
        if after != (before + 1) % count:
            fail(f"frame {after + 1} followed frame {before + 1}: {shown}")
    print(f"ok: {len(got)} sound bytes, frames shown in order: {[i + 1 for i in shown]}")


def voc_samples_without_silence(path):
    data = open(path, "rb").read()
    at = struct.unpack_from("<H", data, 0x14)[0]
    out = bytearray()
    while at < len(data) and data[at] != 0:
        length = data[at + 1] | data[at + 2] << 8 | data[at + 3] << 16
        if data[at] == 1:
            out += data[at + 6:at + 4 + length]
        at += 4 + length
    return bytes(out)


def case_xvfb(tandemix, fixtures, fli, work):
    need("xvfb-run", "Xvfb", "xdotool", "import")
    animation, voice = fixtures
    frames = frames_of(fli, animation, os.path.join(work, "frames"))
    shot = os.path.join(work, "shot.png")
    script = os.path.join(work, "shoot.sh")
    with open(script, "w") as f:
        f.write(f"""#!/bin/sh
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE={work}/sound.raw "{tandemix}" "{animation}" "{voice}" > {work}/out.txt &
player=$!
for i in $(seq 1 100); do
    id=$(xdotool search --onlyvisible --name '^tandemix ' 2>/dev/null | head -n 1)
    [ -n "$id" ] && break
    sleep 0.05
done
[ -n "$id" ] || {{ echo "no window"; kill $player; exit 3; }}
sleep 0.3
timeout 10 import -window "$id" -depth 8 {shot}
wait $player
""")
    os.chmod(script, 0o755)
    # The X11 libraries keep allocations of their own to the end of the
    # process; under LeakSanitizer they would count as the player's leaks.
    asan = os.environ.get("ASAN_OPTIONS", "")
    env = clean_env(ASAN_OPTIONS=(asan + ":" if asan else "") + "detect_leaks=0")
    result = run(["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", script], env, work, timeout=90)
    if result.returncode != 0:
        fail(f"status {result.returncode}: {result.stdout}{result.stderr}")
    picture = Image.open(shot)
    index = frame_index(picture, frames)
    if index is None:
        fail(f"the screenshot ({picture.size}) shows no frame of the animation")
    print(f"ok: the screenshot shows frame {index + 1} at {picture.size}")


def case_failures(tandemix, fixtures, fli, work):
    animation, voice = fixtures
    bad_voice = os.path.join(work, "bad.voc")
    data = bytearray(open(voice, "rb").read())
    data[0x18] ^= 0xFF  # the check word no longer matches the version
    open(bad_voice, "wb").write(data)
    empty = os.path.join(work, "empty.voc")
    open(empty, "wb").close()
    missing = os.path.join(work, "missing")
    sound = os.path.join(work, "sound.raw")
    dummy = dict(SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=sound)
    # Standard output holds the program's own lines, word for word; standard
    # error one line of the host's that says why.
    cases = [
        ("no display", clean_env(SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE=sound),
         [animation, voice], "Not a vga/mcga display\n", 7,
         "tandemix: no window can be shown: no window system (DISPLAY is not set)\n"),
        ("no audio device", clean_env(SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="disk",
                                      SDL_DISKAUDIOFILE="/nonexistent/x"),
         [animation, voice], "Sound Blaster card not found\n", 2,
         "tandemix: no audio device can be opened\n"),
        ("missing sound file", clean_env(**dummy), [animation, missing + ".voc"], "", 5,
         f"tandemix: {missing}.voc: No such file or directory; the voice could not be opened\n"),
        ("bad voice header", clean_env(**dummy), [animation, bad_voice],
         f"Open {bad_voice} file error\n", 6,
         f"tandemix: {bad_voice}: not a Creative Voice File: its header's check word is wrong\n"),
        ("empty voice", clean_env(**dummy), [animation, empty], "", 6,
         f"tandemix: {empty}: the file is empty; it holds no voice\n"),
        ("swapped names", clean_env(**dummy), [voice, animation], f"Open {animation} file error\n",
         6, f"tandemix: the names are swapped: {voice} is a Creative Voice File and {animation} "
            "an animation; the animation comes first\n"),
        ("missing animation", clean_env(**dummy), [missing + ".fli", voice], "Can't find file\n", 8,
         f"tandemix: {missing}.fli: No such file or directory\n"),
    ]
    for name, env, args, line, status, error in cases:
        result = run([tandemix] + args, env, work)
        if result.returncode != status:
            fail(f"{name}: status {result.returncode}, not {status}: {result.stdout}")
        if after_credits(result.stdout) != line:
            fail(f"{name}: printed {after_credits(result.stdout)!r}, not {line!r}")
        if result.stderr != error:
            fail(f"{name}: wrote {result.stderr!r} to the error output, not {error!r}")
        print(f"ok: {name}: {line.strip() or '(no message)'}, status {status}")

    # --help, -h and --version alone are the host's; a file of that name is
    # an animation's name as typed.
    usage = run([tandemix], clean_env(), work)
    if usage.returncode != 1 or not usage.stdout.startswith("TANDEMIX"):
        fail(f"no argument: status {usage.returncode}: {usage.stdout!r}")
    version = subprocess.run([tandemix, "--version"], capture_output=True, text=True,
                             env=clean_env(), cwd=work, timeout=60)
    asks = [(["--help"], 0, usage.stdout), (["-h"], 0, usage.stdout),
            (["--version"], 0, version.stdout), (["--help", "x"], None, None)]
    for args, status, out in asks:
        result = run([tandemix] + args, clean_env(**dummy), work)
        if status is None:
            if result.returncode == 0 or result.stdout == usage.stdout:
                fail(f"{args}: taken as a request for help")
        elif result.returncode != status or result.stdout != out or result.stderr:
            fail(f"{args}: status {result.returncode}, {result.stdout!r}, {result.stderr!r}")
        print(f"ok: {' '.join(args)}: status {result.returncode}")
    if not version.stdout.startswith("tandemix ") or len(version.stdout.splitlines()) != 1:
        fail(f"--version printed {version.stdout!r}")
    open(os.path.join(work, "--help"), "wb").close()
    result = run([tandemix, "--help"], clean_env(**dummy), work)
    if result.returncode != 8 or after_credits(result.stdout) != "Not correct type of file\n":
        fail(f"a file named --help: status {result.returncode}, {result.stdout!r}")
    print("ok: a file named --help is played as the animation")


def main():
    case, tandemix, make_demo, fli = sys.argv[1:5]
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([make_demo, work, "--short"], check=True)
        fixtures = (os.path.join(work, "demo.fli"), os.path.join(work, "demo.voc"))
        {"dump": case_dump, "xvfb": case_xvfb, "failures": case_failures}[case](
            tandemix, fixtures, fli, work)


if __name__ == "__main__":
    main()
