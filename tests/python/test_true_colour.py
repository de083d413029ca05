# SPDX-License-Identifier: MIT
"""True-colour frames in tandemix.write: reduced to one shared palette as
`fli make` reduces them, exact where a film has few colours, alpha over
black, beside indexed frames that keep their own palettes."""

import os
import subprocess

import numpy as np
import pytest

import tandemix

PIL = pytest.importorskip("PIL.Image")

FLI_TOOL = os.environ.get("TANDEMIX_FLI", "")


def smooth_film(height, width, count):
    """True-colour pictures of many colours: gradients that move."""
    y, x = np.mgrid[0:height, 0:width]
    return [np.stack([(x * 255 // max(width - 1, 1) + 9 * f) % 256,
                      (y * 255 // max(height - 1, 1)) % 256,
                      ((x + y) * 3 + 31 * f) % 256], axis=-1).astype(np.uint8)
            for f in range(count)]


def few_colours_film(height, width, count):
    """True-colour pictures of 12 colours, each the 8-bit form of a 6-bit one
    (v6 << 2 | v6 >> 4), so that an FLI file can hold them exactly; and those
    6-bit colours."""
    six = np.array([[r, g, b] for r in (0, 32, 63) for g in (2, 50) for b in (16, 60)],
                   dtype=np.uint8)
    colours = (six << 2) | (six >> 4)
    rng = np.random.default_rng(5)
    picks = [rng.integers(0, len(colours), size=(height, width)) for _ in range(count)]
    return [colours[p] for p in picks], [six[p] for p in picks]


def shown(path):
    return [(f.pixels, f.palette) for f in tandemix.open(path)]


@pytest.mark.skipif(not os.path.exists(FLI_TOOL), reason="the fli tool is not built here")
@pytest.mark.parametrize("flc, dither, height, width", [
    (False, False, 200, 320),
    (False, True, 200, 320),
    (True, False, 45, 61),
])
def test_reduced_as_fli_make_reduces_them(tmp_path, flc, dither, height, width):
    film = smooth_film(height, width, 4)
    names = []
    for i, picture in enumerate(film):
        name = tmp_path / ("frame_%d.png" % i)
        PIL.fromarray(picture, mode="RGB").save(name)
        names.append(str(name))
    made = tmp_path / ("made.flc" if flc else "made.fli")
    command = [FLI_TOOL, "make", str(made)] + (["--flc"] if flc else []) + \
        (["--dither"] if dither else []) + names
    subprocess.run(command, check=True, capture_output=True)
    ours = tmp_path / ("ours.flc" if flc else "ours.fli")
    images = [PIL.fromarray(p, mode="RGB") for p in film]
    tandemix.write(ours, images, flc=flc, dither=dither,
                   speed=tandemix.info(made)["speed"])
    theirs = shown(made)
    mine = shown(ours)
    assert len(mine) == len(theirs) == 4
    for (p, c), (q, d) in zip(mine, theirs):
        assert np.array_equal(p, q) and np.array_equal(c, d)
    assert len(np.unique(mine[0][1], axis=0)) > 64, "a film of many colours gets many"


@pytest.mark.parametrize("flc", [False, True])
def test_few_colours_come_back_exactly(tmp_path, flc):
    film, six = few_colours_film(40, 70, 3) if flc else few_colours_film(200, 320, 3)
    path = tmp_path / ("few.flc" if flc else "few.fli")
    # As numpy arrays of (height, width, 3) and as Pillow images.
    tandemix.write(path, [film[0], PIL.fromarray(film[1]), film[2]], flc=flc)
    for i, frame in enumerate(tandemix.open(path)):
        if flc:
            assert np.array_equal(frame.palette[frame.pixels], film[i]), "frame %d" % (i + 1)
        else:
            assert np.array_equal(frame.palette6[frame.pixels], six[i]), "frame %d" % (i + 1)
    palettes = [f.palette for f in tandemix.open(path)]
    assert all(np.array_equal(p, palettes[0]) for p in palettes), "one shared palette"


def test_alpha_goes_over_black_and_indexed_frames_keep_their_palettes(tmp_path):
    rgba = np.zeros((200, 320, 4), np.uint8)
    rgba[..., 0] = 252
    rgba[:100, :, 3] = 255   # opaque red above
    rgba[100:, :, 3] = 0     # transparent below: black
    indexed = PIL.fromarray(np.full((200, 320), 7, np.uint8), mode="P")
    own = np.zeros((256, 3), np.uint8)
    own[7] = (12, 34, 56)
    indexed.putpalette(own.reshape(-1).tolist())
    path = tmp_path / "mixed.fli"
    tandemix.write(path, [indexed, PIL.fromarray(rgba, mode="RGBA"), indexed])
    first, red, last = list(tandemix.open(path))
    for frame in (first, last):
        assert np.array_equal(frame.pixels, np.full((200, 320), 7, np.uint8))
        assert frame.palette6[7].tolist() == [3, 8, 14]
    colours = red.palette6[red.pixels]
    assert (colours[:100] == [63, 0, 0]).all()
    assert (colours[100:] == [0, 0, 0]).all()


def test_frames_held_for_the_palette_survive_a_reused_buffer(tmp_path):
    # A generator that draws every frame into one buffer, as video readers do.
    film, six = few_colours_film(200, 320, 4)

    def frames():
        rgb = np.empty((200, 320, 3), np.uint8)
        indexed = np.empty((200, 320), np.uint8)
        for picture in film:
            rgb[...] = picture
            yield rgb
            indexed[...] = picture[..., 0] // 2
            yield indexed, np.repeat(np.arange(256, dtype=np.uint8)[:, None], 3, axis=1)

    path = tmp_path / "reused.fli"
    tandemix.write(path, frames())
    shown = list(tandemix.open(path))
    for i, picture in enumerate(film):
        rgb, indexed = shown[2 * i], shown[2 * i + 1]
        assert np.array_equal(rgb.palette6[rgb.pixels], six[i]), "frame %d" % (2 * i + 1)
        assert np.array_equal(indexed.pixels, picture[..., 0] // 2), "frame %d" % (2 * i + 2)


def test_true_colour_of_the_wrong_size_or_kind_is_refused(tmp_path):
    target = tmp_path / "kept.fli"
    target.write_bytes(b"what was there")
    for frames, kwargs in [
        ([np.zeros((100, 320, 3), np.uint8)], {}),
        ([np.zeros((200, 320, 3), np.float32)], {}),
        ([np.zeros((8, 8, 3), np.uint8), np.zeros((8, 9, 3), np.uint8)], {"flc": True}),
    ]:
        with pytest.raises(ValueError):
            tandemix.write(target, frames, **kwargs)
    assert target.read_bytes() == b"what was there"
    assert sorted(os.listdir(tmp_path)) == ["kept.fli"], "a temporary file was left"
