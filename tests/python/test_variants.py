# SPDX-License-Identifier: MIT
"""Every FLC variant of the corpus (tests/anim_flc/corpus) through the
module: frames of deep files as (h, w, 3) RGB arrays, each frame's picture
as the corpus's checksums have it (rgb24, as ffmpeg decodes it), its
duration, and the quirks in info()."""

import hashlib
import pathlib
import re

import numpy as np
import pytest

import tandemix

CORPUS = pathlib.Path(__file__).resolve().parents[1] / "anim_flc" / "corpus"
# The FLC files; the FLI one is the player's to read in the module.
FRAME_LINE = re.compile(r"^\d+, (\d+), ([0-9a-f]{32}), ")
FILES = sorted(p.name for p in CORPUS.iterdir() if p.suffix in (".flc", ".dat"))


def checksums(name):
    """The quirks and the (duration, rgb24 MD5) of each frame record kept."""
    lines = (CORPUS / (name + ".framemd5")).read_text().splitlines()
    quirks = lines[1].split()[1:]
    frames = [m.groups() for m in map(FRAME_LINE.match, lines) if m]
    return quirks, [(int(d), md5) for d, md5 in frames]


def rgb_of(frame):
    if frame.pixels.ndim == 3:
        return frame.pixels
    return frame.palette[frame.pixels]


def test_the_corpus_is_there():
    assert len(FILES) >= 20, FILES


@pytest.mark.parametrize("name", FILES)
def test_frames_match_the_corpus_checksums(name):
    quirks, kept = checksums(name)
    clip = tandemix.open(CORPUS / name)
    frames = list(clip)
    ring = clip.ring_frame()
    if ring is not None:
        frames.append(ring)
    assert frames and len(frames) <= len(kept)
    deep = "deep" in quirks
    for number, frame in enumerate(frames, 1):
        assert frame.pixels.ndim == (3 if deep else 2), number
        assert frame.pixels.shape[:2] == (clip.height, clip.width)
        rgb = np.ascontiguousarray(rgb_of(frame), dtype=np.uint8)
        assert (frame.duration_us, hashlib.md5(rgb.tobytes()).hexdigest()) == kept[number - 1], \
            "frame %d" % number
    assert tandemix.info(CORPUS / name)["quirks"] == quirks


def test_a_deep_frame_shows_as_an_rgb_picture():
    pil = pytest.importorskip("PIL.Image")
    frame = next(iter(tandemix.open(CORPUS / "depth24_af44.flc")))
    image = frame.to_pil()
    assert image.mode == "RGB" and image.size == (7, 5)
    assert np.array_equal(np.asarray(image), frame.pixels)
    assert pil is not None


def test_check_says_who_reads_each_file():
    for name in FILES:
        checked = tandemix.check(CORPUS / name)
        assert (checked.player, checked.reader) == ("no (FLC)", "yes"), name
    # The player refuses F5FAh records in an FLI file: the check is its.
    with pytest.raises(tandemix.FliError) as failed:
        tandemix.check(CORPUS / "f5fa_frames.fli")
    assert "frame 2" in str(failed.value)
