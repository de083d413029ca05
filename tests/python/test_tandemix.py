# SPDX-License-Identifier: MIT
"""The Python module: reading against Pillow's FLI reader, round trips through
tandemix.write, ffmpeg decoding what it wrote, and its errors."""

import errno
import os
import shutil
import subprocess

import numpy as np
import pytest

import tandemix

PIL = pytest.importorskip("PIL.Image")

SHARED = os.environ.get("TANDEMIX_SHARED", "")
SHARED_FLI = os.path.join(SHARED, "fli")


def shared_files():
    if not os.path.isdir(SHARED_FLI):
        return []
    return sorted(os.path.join(SHARED_FLI, n) for n in os.listdir(SHARED_FLI) if n.endswith(".fli"))


def film(count, seed=1):
    """`count` pictures of their own, each with a palette of its own (0-255)."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:200, 0:320]
    frames = []
    for f in range(count):
        pixels = ((x + y + 7 * f) % 256).astype(np.uint8)
        pixels[50:90, (f * 11) % 300:(f * 11) % 300 + 20] = 255
        if f % 3 == 2:
            pixels[150:] = rng.integers(0, 256, size=(50, 320), dtype=np.uint8)
        six = ((np.arange(768).reshape(256, 3) + f) % 64).astype(np.uint8)
        frames.append((pixels, (six << 2) | (six >> 4)))
    return frames


def pillow_frames(path):
    """Every frame Pillow reads: (pixels, 6-bit palette), up to its first failure."""
    out = []
    with PIL.open(path) as image:
        try:
            for i in range(image.n_frames):
                image.seek(i)
                palette = np.array(image.getpalette()[:768], dtype=np.uint8).reshape(256, 3)
                out.append((np.asarray(image).copy(), palette >> 2))
        except OSError as error:
            return out, error
    return out, None


@pytest.mark.parametrize("path", shared_files() or [None])
def test_shared_files_read_as_pillow_reads_them(path):
    if path is None:
        pytest.skip("no shared folder in this clone")
    clip = tandemix.open(path)
    frames = list(clip)
    assert len(frames) == len(clip) == clip.frames
    theirs, failure = pillow_frames(path)
    assert theirs, "Pillow reads no frame of %s" % path
    for i, (pixels, palette6) in enumerate(theirs):
        assert np.array_equal(frames[i].pixels, pixels), "frame %d" % (i + 1)
        assert np.array_equal(frames[i].palette6, palette6), "frame %d" % (i + 1)
    if failure is not None:
        print("Pillow stops at frame %d of %s: %s" % (len(theirs) + 1, path, failure))
    assert str(tandemix.check(path)) == "ok, %d frames and the ring frame; player: yes, reader: yes" % clip.frames


def test_written_files_read_as_pillow_reads_them(tmp_path):
    # One palette throughout: Pillow keeps frame 1's colours through later
    # COLOR chunks, so only the pictures of a film with changing colours compare.
    pictures = [(pixels, film(1)[0][1]) for pixels, _ in film(8)]
    path = tmp_path / "film.fli"
    tandemix.write(path, pictures, speed=3)
    theirs, failure = pillow_frames(path)
    assert failure is None
    assert len(theirs) == 8
    for (pixels, palette), (p, c) in zip(pictures, theirs):
        assert np.array_equal(p, pixels)
        assert np.array_equal(c, palette >> 2)


def test_frames_header_indexing_and_ring(tmp_path):
    pictures = film(5)
    path = tmp_path / "film.fli"
    assert tandemix.write(path, pictures, fps=15) == 5
    clip = tandemix.open(path)
    assert (clip.frames, clip.width, clip.height, clip.depth, clip.flags, clip.speed) == \
        (5, 320, 200, 8, 3, 5)
    assert clip.frame_ms == pytest.approx(69.73, abs=0.01)
    assert clip.size == os.path.getsize(path)
    assert len(clip) == 5
    for index in (3, 0, -1, 2, 4, -5):
        frame = clip[index]
        pixels, palette = pictures[index]
        assert frame.index == index % 5
        assert frame.pixels.shape == (200, 320) and frame.pixels.dtype == np.uint8
        assert frame.palette.shape == (256, 3)
        assert np.array_equal(frame.pixels, pixels)
        assert np.array_equal(frame.palette, palette)
    with pytest.raises(IndexError):
        clip[5]
    ring = clip.ring_frame()
    assert ring.is_ring and ring.index == 5
    assert np.array_equal(ring.pixels, pictures[0][0])
    assert [f.index for f in clip] == [0, 1, 2, 3, 4]
    assert [f.index for f in clip] == [0, 1, 2, 3, 4], "a second pass starts at frame 1"
    # Each frame holds arrays of its own: later reads do not change it.
    first = clip[0]
    kept = first.pixels.copy()
    clip[4]
    assert np.array_equal(first.pixels, kept)


def test_to_pil_is_an_indexed_image_with_the_palette(tmp_path):
    pictures = film(2)
    path = tmp_path / "film.fli"
    tandemix.write(path, pictures)
    image = tandemix.open(path)[1].to_pil()
    assert image.mode == "P" and image.size == (320, 200)
    assert np.array_equal(np.asarray(image), pictures[1][0])
    assert image.getpalette()[:768] == pictures[1][1].reshape(-1).tolist()


def test_pillow_images_round_trip_with_their_indices_and_palettes(tmp_path):
    pictures = film(4)
    images = []
    for pixels, palette in pictures:
        image = PIL.fromarray(pixels, mode="P")
        image.putpalette(palette.reshape(-1).tolist())
        images.append(image)
    grey = PIL.fromarray(pictures[0][0], mode="L")
    path = tmp_path / "images.fli"
    tandemix.write(path, images + [grey])
    clip = tandemix.open(path)
    for i, frame in enumerate(clip):
        pixels, palette = pictures[i] if i < 4 else (pictures[0][0], None)
        assert np.array_equal(frame.pixels, pixels)
        if palette is None:
            six = (np.arange(256) * 63 + 127) // 255
            assert np.array_equal(frame.palette[:, 1], (six << 2) | (six >> 4))
        else:
            assert np.array_equal(frame.palette, palette)


def test_frames_read_write_back_to_the_same_file(tmp_path):
    pictures = film(6)
    first = tmp_path / "first.fli"
    tandemix.write(first, pictures, speed=2)
    again = tmp_path / "again.fli"
    tandemix.write(again, tandemix.open(first), speed=2)
    assert first.read_bytes() == again.read_bytes()
    one_palette = tmp_path / "one.fli"
    tandemix.write(one_palette, [p for p, _ in pictures], palette=pictures[0][1])
    for frame, (pixels, _) in zip(tandemix.open(one_palette), pictures):
        assert np.array_equal(frame.pixels, pixels)
        assert np.array_equal(frame.palette, pictures[0][1])


@pytest.mark.skipif(shutil.which("ffmpeg") is None, reason="ffmpeg is not installed")
def test_ffmpeg_decodes_what_python_wrote_exactly(tmp_path):
    pictures = film(9)
    path = tmp_path / "film.fli"
    tandemix.write(path, pictures, speed=4)
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    decoded = np.frombuffer(raw, dtype=np.uint8).reshape(-1, 200, 320, 3)
    assert len(decoded) >= len(pictures)
    for i, (pixels, palette) in enumerate(pictures):
        expected = (palette >> 2)[pixels]
        assert np.array_equal(decoded[i] >> 2, expected), "frame %d" % (i + 1)


def fli_bytes(frames=1, magic=0xAF11, body=b""):
    header = bytearray(128)
    header[0:4] = (128 + len(body)).to_bytes(4, "little")
    header[4:6] = magic.to_bytes(2, "little")
    header[6:8] = frames.to_bytes(2, "little")
    header[8:14] = bytes([64, 1, 200, 0, 8, 0])
    return bytes(header) + body


@pytest.mark.parametrize("name, data, code", [
    ("missing", None, -3),
    ("short header", b"\0" * 100, -5),
    ("wrong magic", fli_bytes(magic=0x1234), -5),
    ("header alone", fli_bytes(), -8),
    ("wrong frame magic", fli_bytes(body=bytes([16, 0, 0, 0, 0x34, 0x12]) + bytes(10)), -6),
    ("frame size below 16", fli_bytes(body=bytes([8, 0, 0, 0, 0xFA, 0xF1]) + bytes(10)), -2),
    ("body cut short", fli_bytes(body=bytes([0, 1, 0, 0, 0xFA, 0xF1]) + bytes(30)), -8),
])
def test_errors_carry_the_librarys_code_and_text(tmp_path, name, data, code):
    path = tmp_path / "case.fli"
    if data is not None:
        path.write_bytes(data)
    texts = {-2: "Out of memory", -3: "Can't find file", -5: "Not correct type of file",
             -6: "File internally damaged", -8: "File too short"}
    with pytest.raises(tandemix.FliError) as raised:
        list(tandemix.open(path))
    assert raised.value.code == code
    assert raised.value.text == texts[code] == tandemix.message(code)
    assert str(path) in str(raised.value)
    # Indexing reads with Reader.next(), not with iteration's pass.
    with pytest.raises(tandemix.FliError) as indexed:
        tandemix.open(path)[-1]
    assert indexed.value.code == code and indexed.value.text == texts[code]
    with pytest.raises(tandemix.FliError) as checked:
        tandemix.check(path)
    assert checked.value.code == code


def test_write_refuses_what_it_cannot_write(tmp_path):
    pixels, palette = film(1)[0]
    target = tmp_path / "kept.fli"
    target.write_bytes(b"what was there")
    rgb = PIL.new("RGB", (32, 20))  # true colour is reduced, but an FLI picture is 320 x 200
    for frames, kwargs in [
        ([rgb], {}),
        ([pixels], {}),                                  # no palette
        ([pixels[:100]], {"palette": palette}),          # wrong shape
        ([pixels.astype(np.uint16)], {"palette": palette}),
        ([(pixels, palette)], {"speed": 3, "fps": 10}),
    ]:
        with pytest.raises(ValueError):
            tandemix.write(target, frames, **kwargs)
    with pytest.raises(ValueError) as empty:
        tandemix.write(target, [])
    assert str(empty.value) == "no frames given: a file holds one at least"
    with pytest.raises(tandemix.FliError) as raised:
        tandemix.write(tmp_path / "no" / "such.fli", [(pixels, palette)])
    # The library's code, in the host's words: the folder is not there.
    assert (raised.value.code, raised.value.text, raised.value.errno) == (
        -4, "No such file or directory", errno.ENOENT)
    assert str(raised.value) == "%s: No such file or directory" % (tmp_path / "no" / "such.fli")
    assert target.read_bytes() == b"what was there"
    assert sorted(os.listdir(tmp_path)) == ["kept.fli"], "a temporary file was left"


def test_info_lists_records_and_problems(tmp_path):
    path = tmp_path / "film.fli"
    flat = [(np.full((200, 320), f, np.uint8), np.zeros((256, 3), np.uint8)) for f in range(3)]
    tandemix.write(path, flat)
    described = tandemix.info(path)
    assert described["frames"] == 3 and described["file_bytes"] == os.path.getsize(path)
    assert len(described["records"]) == 4
    assert described["records"][0]["chunks"] == ["COLOR", "BRUN"]
    assert described["records"][0]["offset"] == 128
    assert described["problems"] == []
    (tmp_path / "cut.fli").write_bytes(path.read_bytes()[:-10])
    problems = tandemix.info(tmp_path / "cut.fli")
    assert problems["records"][-1]["result"] == -8


def test_check_says_whether_it_plays_and_every_problem_as_info_lists_them(tmp_path):
    path = tmp_path / "film.fli"
    tandemix.write(path, film(2))
    good = tandemix.check(path)
    assert (good.verdict, good.played, good.flc, good.problems) == (
        "ok", "2 frames and the ring frame", False, [])
    assert str(good) == "ok, 2 frames and the ring frame; player: yes, reader: yes" and good.ok
    data = path.read_bytes()
    (tmp_path / "tail.fli").write_bytes(data + b"abcde")  # plays; 5 bytes too few for a frame
    tail = tandemix.check(tmp_path / "tail.fli")
    assert tail.verdict == "plays" and not tail.ok
    assert tail.problems == tandemix.info(tmp_path / "tail.fli")["problems"] == [
        "header size %d, file %d bytes" % (len(data), len(data) + 5),
        "frame 4: 5 bytes at the end: too few for a frame header"]
    assert str(tail) == "plays, 2 frames and the ring frame; player: yes, reader: yes; 2 problems"
    cut = tmp_path / "cut.fli"
    cut.write_bytes(data[:-10])  # the ring frame cut short: no player plays it
    with pytest.raises(tandemix.FliError) as raised:
        tandemix.check(cut)
    assert str(raised.value) == "%s: frame 3 (the ring frame): File too short" % cut
    assert raised.value.problems == tandemix.info(cut)["problems"] == [
        "header size %d, file %d bytes" % (len(data), len(data) - 10),
        "frame 3: body cut short by the file's end"]


def test_a_file_that_is_no_animation_is_named_by_its_kind(tmp_path):
    voice = tmp_path / "voice.fli"
    voice.write_bytes(b"Creative Voice File\x1a\x1a\x00\x0a\x01\x29\x11" + bytes(40))
    png = tmp_path / "picture.flc"
    png.write_bytes(b"\x89PNG\r\n\x1a\n" + bytes(100))
    for path, kind in ((voice, "a Creative Voice File"), (png, "a PNG image")):
        for call in (tandemix.open, tandemix.check, tandemix.info):
            with pytest.raises(tandemix.FliError) as raised:
                call(path)
            assert raised.value.code == -5
            assert str(raised.value) == "%s: Not correct type of file (%s, not an animation)" % (
                path, kind)


@pytest.mark.skipif(not os.path.exists(os.path.join(SHARED, "flc", "pillow_hopper_flc.fli")),
                    reason="no shared folder in this clone")
def test_a_shared_file_that_plays_with_problems_says_so_as_fli_check_does():
    path = os.path.join(SHARED, "flc", "pillow_hopper_flc.fli")
    checked = tandemix.check(path)
    assert checked.verdict == "plays" and checked.flc
    assert str(checked) == "plays, FLC, 1 frame, no ring frame; player: no (FLC), reader: yes; 3 problems"
    assert checked.problems == tandemix.info(path)["problems"]
    told = subprocess.run([os.environ["TANDEMIX_FLI"], "check", path], capture_output=True,
                          text=True)
    assert told.returncode == 3
    assert told.stdout.splitlines() == ["%s: %s:" % (path, checked)] + [
        "  " + p for p in checked.problems]
