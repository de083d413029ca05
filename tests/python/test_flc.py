# SPDX-License-Identifier: MIT
"""FLC files through the Python module: the shared files and files it writes
against Pillow and ffmpeg, files built byte by byte with pictures worked out
by hand, the choice of reader by magic, and the errors."""

import os
import shutil
import struct
import subprocess

import numpy as np
import pytest

import tandemix

PIL = pytest.importorskip("PIL.Image")

SHARED_FLC = os.path.join(os.environ.get("TANDEMIX_SHARED", ""), "flc")


def shared_files():
    if not os.path.isdir(SHARED_FLC):
        return []
    return sorted(os.path.join(SHARED_FLC, n) for n in os.listdir(SHARED_FLC)
                  if not n.endswith(".tsv"))


def pillow_frames(path):
    """Every frame Pillow reads: (pixels, palette of 0-255)."""
    out = []
    with PIL.open(path) as image:
        for i in range(image.n_frames):
            image.seek(i)
            palette = np.array(image.getpalette()[:768], dtype=np.uint8).reshape(256, 3)
            out.append((np.asarray(image).copy(), palette))
    return out


# ---- Files built byte by byte ----

def chunk(kind, data):
    data = bytes(data) + (b"\0" if len(data) % 2 else b"")
    return struct.pack("<IH", len(data) + 6, kind) + data


def record(*chunks, magic=0xF1FA, size=None):
    body = b"".join(chunks)
    return struct.pack("<IHH8x", size if size is not None else len(body) + 16, magic,
                       len(chunks)) + body


def flc_bytes(width, height, records, frames=None, depth=8, speed=40):
    header = bytearray(128)
    size = 128 + sum(len(r) for r in records)
    struct.pack_into("<IHHHHHHI", header, 0, size, 0xAF12,
                     len(records) if frames is None else frames, width, height, depth, 3, speed)
    struct.pack_into("<II", header, 80, 128, 128 + len(records[0]) if len(records) > 1 else 0)
    return bytes(header) + b"".join(records)


def colour_256(first, rgb):
    return chunk(4, struct.pack("<HBB", 1, first, len(rgb) // 3) + bytes(rgb))


def literal(pixels):
    return chunk(16, pixels)


A = bytes([1, 2, 3, 4, 5, 6])  # 3 x 2 pictures
B = bytes([6, 5, 4, 3, 2, 1])


@pytest.mark.parametrize("path", shared_files() or [None])
def test_shared_files_read_as_pillow_reads_them(path):
    if path is None:
        pytest.skip("no shared folder in this clone")
    clip = tandemix.open(path)
    assert clip.flc, "an FLC file by its magic, whatever its name"
    frames = list(clip)
    assert len(frames) == len(clip) == clip.frames
    theirs = pillow_frames(path)
    assert len(theirs) == len(frames)
    for i, (pixels, palette) in enumerate(theirs):
        assert frames[i].pixels.shape == (clip.height, clip.width)
        assert frames[i].palette.shape == (256, 3)
        assert np.array_equal(frames[i].pixels, pixels), "frame %d" % (i + 1)
        assert np.array_equal(frames[i].palette, palette), "frame %d" % (i + 1)
    ring = clip.ring_frame()
    assert tandemix.check(path).played == "%d frame%s%s" % (
        clip.frames, "" if clip.frames == 1 else "s",
        " and the ring frame" if ring is not None else ", no ring frame")
    if ring is not None:
        assert ring.is_ring and np.array_equal(ring.pixels, frames[0].pixels)
    described = tandemix.info(path)
    assert described["flc"] and (described["width"], described["height"]) == (clip.width,
                                                                               clip.height)
    assert described["records"][0]["chunks"][0] == "COLOR_256"


def changing_film(height, width, count, seed=2):
    rng = np.random.default_rng(seed)
    frames = []
    for f in range(count):
        pixels = ((np.add.outer(np.arange(height), np.arange(width)) + 5 * f) % 256).astype(
            np.uint8)
        pixels[height // 3:, :(width + 1) // 2] = rng.integers(
            0, 256, size=(height - height // 3, (width + 1) // 2), dtype=np.uint8)
        palette = ((np.arange(768).reshape(256, 3) * 3 + 40 * f) % 256).astype(np.uint8)
        frames.append((pixels, palette))
    return frames


@pytest.mark.parametrize("height, width", [(7, 33), (480, 640), (1, 1), (200, 320)])
def test_written_flc_files_read_back_and_as_pillow_reads_them(tmp_path, height, width):
    film = changing_film(height, width, 5)
    path = tmp_path / "film.flc"
    assert tandemix.write(path, film, flc=True, speed=30) == 30
    clip = tandemix.open(path)
    assert (clip.width, clip.height, clip.frames, clip.speed, clip.frame_ms) == \
        (width, height, 5, 30, 30.0)
    for frame, (pixels, palette) in zip(clip, film):
        assert np.array_equal(frame.pixels, pixels)
        assert np.array_equal(frame.palette, palette)
        assert frame.palette6 is None
    # Pillow (9.4) draws every picture as written, but keeps frame 1's
    # palette through the later COLOR_256 chunks: only frame 1's compares.
    theirs = pillow_frames(path)
    assert len(theirs) == 5
    for (pixels, _), (p, _) in zip(film, theirs):
        assert np.array_equal(p, pixels)
    assert np.array_equal(theirs[0][1], film[0][1])


@pytest.mark.skipif(shutil.which("ffmpeg") is None, reason="ffmpeg is not installed")
def test_ffmpeg_decodes_the_flc_python_wrote_exactly(tmp_path):
    film = changing_film(30, 46, 6)
    path = tmp_path / "film.flc"
    tandemix.write(path, film, flc=True)
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-f", "rawvideo",
                          "-pix_fmt", "rgb24", "-"], capture_output=True, check=True).stdout
    decoded = np.frombuffer(raw, dtype=np.uint8).reshape(-1, 30, 46, 3)
    assert len(decoded) >= len(film)
    for i, (pixels, palette) in enumerate(film):
        assert np.array_equal(decoded[i], palette[pixels]), "frame %d" % (i + 1)


def test_indexing_iteration_ring_and_to_pil(tmp_path):
    film = changing_film(9, 14, 4)
    path = tmp_path / "film.flc"
    tandemix.write(path, film, flc=True, fps=25)
    clip = tandemix.open(path)
    assert clip.speed == 40 and len(clip) == 4
    for index in (2, 0, -1, 1, 3, -4):
        frame = clip[index]
        assert frame.index == index % 4
        assert np.array_equal(frame.pixels, film[index][0])
    with pytest.raises(IndexError):
        clip[4]
    ring = clip.ring_frame()
    assert ring.is_ring and ring.index == 4
    assert np.array_equal(ring.pixels, film[0][0]) and np.array_equal(ring.palette, film[0][1])
    assert [f.index for f in clip] == [0, 1, 2, 3]
    assert [f.index for f in clip] == [0, 1, 2, 3], "a second pass starts at frame 1"
    image = clip[1].to_pil()
    assert image.mode == "P" and image.size == (14, 9)
    assert np.array_equal(np.asarray(image), film[1][0])
    assert image.getpalette()[:768] == film[1][1].reshape(-1).tolist()


def test_the_magic_decides_the_reader_not_the_name(tmp_path):
    colours = colour_256(1, [10, 20, 30])
    data = flc_bytes(3, 2, [record(colours, literal(A)), record(literal(B))], frames=2)
    named_fli = tmp_path / "really.fli"
    named_fli.write_bytes(data)
    clip = tandemix.open(named_fli)
    assert clip.flc and (clip.width, clip.height, clip.speed) == (3, 2, 40)
    frames = list(clip)
    assert [f.pixels.tolist() for f in frames] == [[[1, 2, 3], [4, 5, 6]], [[6, 5, 4], [3, 2, 1]]]
    assert frames[0].palette[:2].tolist() == [[0, 0, 0], [10, 20, 30]]
    assert clip.ring_frame() is None, "two records for two frames: no ring frame"
    assert str(tandemix.check(named_fli)) == "plays, FLC, 2 frames, no ring frame; player: no (FLC), reader: yes; 1 problem"
    # And an FLI file named .flc is read by the FLI library.
    named_flc = tmp_path / "really.flc"
    pixels = np.zeros((200, 320), np.uint8)
    tandemix.write(named_flc, [(pixels, np.zeros((256, 3), np.uint8))])
    assert not tandemix.open(named_flc).flc


GOOD = record(literal(bytes([1, 2, 3, 4])))


@pytest.mark.parametrize("name, data, code, said, at_open", [
    ("depth 4", flc_bytes(2, 2, [GOOD], depth=4), -5, "depth 4", True),
    ("records end before frame 3", flc_bytes(2, 2, [GOOD, GOOD], frames=3), -8, "frame 3", False),
    ("a record of another magic", flc_bytes(2, 2, [GOOD, record(magic=0x1234)]), -6, "frame 2",
     False),
    ("a frame record below 16 bytes", flc_bytes(2, 2, [record(size=12)]), -6, "frame 1", False),
])
def test_flc_errors_carry_their_codes(tmp_path, name, data, code, said, at_open):
    path = tmp_path / "case.flc"
    path.write_bytes(data)
    with pytest.raises(tandemix.FliError) as raised:
        clip = tandemix.open(path)
        assert not at_open, "opened"
        list(clip)
    assert raised.value.code == code and raised.value.text == tandemix.message(code)
    assert str(path) in str(raised.value) and said in str(raised.value)
    with pytest.raises(tandemix.FliError) as checked:
        tandemix.check(path)
    assert checked.value.code == code


def test_write_flc_refuses_what_it_cannot_write(tmp_path):
    target = tmp_path / "kept.flc"
    target.write_bytes(b"what was there")
    film = changing_film(10, 12, 2)
    for frames, kwargs in [
        ([film[0], (film[1][0][:5], film[1][1])], {}),  # a second size
        ([film[0]], {"speed": 3, "fps": 10}),
        ([film[0]], {"fps": 0}),
        ([film[0][0]], {}),                              # no palette
    ]:
        with pytest.raises(ValueError):
            tandemix.write(target, frames, flc=True, **kwargs)
    with pytest.raises(ValueError) as empty:
        tandemix.write(target, [], flc=True)
    assert str(empty.value) == "no frames given: a file holds one at least"
    assert target.read_bytes() == b"what was there"
    assert sorted(os.listdir(tmp_path)) == ["kept.flc"], "a temporary file was left"


def test_fli_frames_go_into_flc_files_and_back(tmp_path):
    pictures = [(np.full((200, 320), f * 40, np.uint8),
                 ((np.arange(768).reshape(256, 3) + f) % 64 * 4).astype(np.uint8))
                for f in range(3)]
    fli = tmp_path / "a.fli"
    tandemix.write(fli, pictures)
    flc = tmp_path / "a.flc"
    tandemix.write(flc, tandemix.open(fli), flc=True)
    again = tmp_path / "b.fli"
    tandemix.write(again, tandemix.open(flc))
    for a, b, c in zip(tandemix.open(fli), tandemix.open(flc), tandemix.open(again)):
        assert np.array_equal(a.pixels, b.pixels) and np.array_equal(a.palette, b.palette)
        assert np.array_equal(a.pixels, c.pixels) and np.array_equal(a.palette6, c.palette6)
