# SPDX-License-Identifier: MIT
"""FLI animations (320 x 200 pixels, 256 colours) and FLC ones (any size):
read, write and check them.

    import tandemix

    with tandemix.open("clip.fli") as clip:    # FLI or FLC, by the file's magic
        print(len(clip), "frames,", clip.frame_ms, "ms each", clip.width, clip.height)
        for frame in clip:                 # frames 1 to N
            frame.pixels                   # numpy uint8 (height, width), colour indices
            frame.palette                  # numpy uint8 (256, 3), 0-255
            frame.to_pil()                 # a Pillow "P" image
        last = clip[-1]                    # any frame by index
        ring = clip.ring_frame()           # the frame that leads back to frame 1

    tandemix.write("out.fli", frames, fps=15)   # or speed=5
    tandemix.write("out.flc", frames, flc=True, speed=40)   # any size; speed in ms
    tandemix.check("out.fli")                   # "ok, N frames and the ring frame"
    tandemix.info("out.fli")                    # header, records, problems

An FLI file is read by the library the player runs (frames of 320 x 200,
`speed` in units of about 13.95 ms, `palette6` the file's 0-63 colours); an
FLC file (magic 0xAF12, whatever its name: some are called .fli) by the FLC
reader (frames of the file's size, `speed` in milliseconds, `palette6` None,
`flc` True, and a ring frame only when the file holds one).

Frames to write are Pillow images ("P" keeps its indices and palette, "L" is
grey, "RGB", "RGBA" and the rest are reduced to colours), numpy arrays of
shape (height, width) with palette= (a (256, 3) array of 0-255 colours for all
of them) or (height, width, 3 or 4) true colour, (pixels, palette) pairs, or
frames read by tandemix.open. True-colour pictures are reduced together to
one palette of at most 256 colours, as `fli make` does (libimagequant, alpha
composited over black, dither=True to dither); frames from the first
true-colour one on are held until the palette is made. Files are written
under a temporary name (".out.fli.tandemix-PID-XXXXXX") and take their own
only when complete. The name must be a regular file or a new one (a folder,
device, pipe or socket is refused); a symbolic link is written through, the
file it leads to replaced. SIGTERM and SIGHUP (unless the program handles
them itself) remove the temporary file before they end the program;
tandemix.remove_stale(folder) removes those that a killed program left.
Files read must be regular files too: a pipe is refused at once. Failures of
the library raise tandemix.FliError, whose `code` is the library's result
code and `text` its message, or the host's words where the host said why
("No such file or directory" for a folder to write in that is not there,
"Is a directory", with the host's `errno`; None otherwise). Wrong arguments
(no frames to write, a picture of the wrong size) raise ValueError. A picture
larger than the memory there is raises FliError with code -2 (Out of memory),
other memory that the host cannot give MemoryError.
"""

import os

import numpy as _np

from ._tandemix import FliError, Frame, message, speed_for_fps, speed_ms
from . import _tandemix

__all__ = ["FliError", "Animation", "Frame", "Check", "open", "write", "check", "info", "message",
           "speed_for_fps", "speed_ms", "remove_stale"]

# An FLC file's delay when neither speed nor fps is given: about FLI's default.
_FLC_DEFAULT_MS = 70


def _to_pil(self):
    """The frame as a Pillow image of mode "P" with its palette, or of mode
    "RGB" for a frame of a deep FLC file."""
    from PIL import Image
    if self.pixels.ndim == 3:
        return Image.fromarray(self.pixels, mode="RGB")
    image = Image.fromarray(self.pixels, mode="P")
    image.putpalette(self.palette.tobytes())
    return image


Frame.to_pil = _to_pil


class Animation:
    """An FLI or FLC file open for reading: its header, and its frames 1 to N."""

    def __init__(self, path):
        self.path = os.fspath(path)
        self._reader = _tandemix.open(self.path)  # by the file's magic
        header = self._reader.header
        self.header = header
        self.flc = header["flc"]
        self.size = header["size"]
        self.frames = header["frames"]
        self.width = header["width"] if self.flc else 320
        self.height = header["height"] if self.flc else 200
        self.depth = header["depth"]
        self.flags = header["flags"]
        self.speed = header["speed"]
        self.frame_ms = header["frame_ms"]

    def __len__(self):
        """Frames 1 to N (1 when the header counts none); the ring frame apart."""
        return max(self.frames, 1)

    def __iter__(self):
        if self._reader.position:
            self._reader.rewind()
        return self._reader.frames(len(self))

    def __getitem__(self, index):
        if not isinstance(index, int):
            raise TypeError("frames are indexed by int")
        count = len(self)
        if index < 0:
            index += count
        if not 0 <= index < count:
            raise IndexError("frame index out of range")
        return self._seek_read(index)

    def ring_frame(self):
        """The ring frame (leading from the last frame back to the first), or None."""
        if self.frames == 0 or not self._reader.has_ring:
            return None
        return self._seek_read(self.frames)

    def _seek_read(self, index):
        # Every frame is drawn on the one before, so going back reads from frame 1.
        reader = self._reader
        if index < reader.position:
            reader.rewind()
        while reader.position < index:
            reader.next()
        return reader.next()

    def close(self):
        self._reader = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        frames = "%d frame%s" % (self.frames, "" if self.frames == 1 else "s")
        if self.flc:
            return "<tandemix.Animation %r: FLC %d x %d, %s, %d ms>" % (
                self.path, self.width, self.height, frames, self.speed)
        return "<tandemix.Animation %r: %s, speed %d>" % (self.path, frames, self.speed)


def open(path):  # noqa: A001 - the module's verb, as in Image.open
    """Opens an FLI or FLC file: FliError when it cannot be opened or is neither."""
    return Animation(path)


_GREY = _np.repeat(_np.arange(256, dtype=_np.uint8)[:, None], 3, axis=1)


class _Part:
    """One frame to write: indices with a palette (0-63 when `six`, else
    0-255), or a true-colour picture (`rgb`) to be reduced."""
    __slots__ = ("pixels", "colours", "six", "rgb")

    def __init__(self, pixels=None, colours=None, six=False, rgb=None):
        self.pixels, self.colours, self.six, self.rgb = pixels, colours, six, rgb

    def shape(self):
        return (self.rgb if self.rgb is not None else self.pixels).shape[:2]


def _pil_part(image, palette):
    mode = image.mode
    if mode == "P":
        pixels = _np.asarray(image, dtype=_np.uint8)
        colours = image.getpalette() or []
        colours = (list(colours) + [0] * 768)[:768]
        return _Part(pixels, _np.array(colours, dtype=_np.uint8))
    if mode == "L":
        return _Part(_np.asarray(image, dtype=_np.uint8), _GREY if palette is None else palette)
    if mode not in ("RGB", "RGBA"):
        image = image.convert("RGBA")
    return _Part(rgb=_np.asarray(image, dtype=_np.uint8))


def _part(item, palette):
    if isinstance(item, Frame):
        six = item.palette6
        return _Part(item.pixels, six, True) if six is not None else _Part(item.pixels,
                                                                           item.palette)
    if isinstance(item, tuple) and len(item) == 2:
        return _Part(_np.asarray(item[0]), item[1])
    if hasattr(item, "getpalette") and hasattr(item, "mode"):
        return _pil_part(item, palette)
    pixels = _np.asarray(item)
    if pixels.ndim == 3 and pixels.shape[2] in (3, 4):
        if pixels.dtype != _np.uint8:
            raise ValueError("true-colour pictures are uint8, not %s" % pixels.dtype)
        return _Part(rgb=_np.ascontiguousarray(pixels))
    if palette is None:
        raise ValueError("a numpy picture of indices needs palette=, a (256, 3) array of 0-255 "
                         "colours")
    return _Part(pixels, palette)


def _checked(part, size):
    """The part's pixels and palette as the writers take them."""
    pixels = part.pixels
    if not isinstance(pixels, _np.ndarray):
        pixels = _np.asarray(pixels)
    if pixels.dtype != _np.uint8:
        raise ValueError("pictures are uint8 colour indices, not %s" % pixels.dtype)
    if pixels.shape != size:
        raise ValueError("a picture is %s, not %s" % (size, pixels.shape))
    colours = _np.asarray(part.colours)
    if colours.dtype != _np.uint8:
        if colours.min(initial=0) < 0 or colours.max(initial=0) > 255:
            raise ValueError("palette colours are 0 to 255")
        colours = colours.astype(_np.uint8)
    return pixels, colours


def write(path, frames, speed=None, fps=None, palette=None, flc=False, dither=False):
    """Writes the frames to an FLI file (or an FLC file with flc=True) and
    finishes it with its ring frame.

    FLI: speed is the header's (about 13.95 ms a unit), fps a rate rounded to
    the nearest speed; neither gives speed 5. Every picture is 320 x 200.
    FLC: speed is the delay in milliseconds, fps gives 1000 / fps rounded;
    neither gives 70. Every picture has the first one's size.
    Returns the speed written.
    """
    if speed is not None and fps is not None:
        raise ValueError("give speed or fps, not both")
    if flc:
        if fps is not None:
            if not fps > 0:
                raise ValueError("a frame rate must be above 0")
            speed = int(1000 / fps + 0.5)  # halves up, as FlcWriter's FrameRate
        if speed is None:
            speed = _FLC_DEFAULT_MS
    else:
        if fps is not None:
            speed = speed_for_fps(fps)
        if speed is None:
            speed = 5
    shared = None if palette is None else _np.asarray(palette)
    path = os.fspath(path)
    writer = None if flc else _tandemix.Writer(path, int(speed))
    size = (200, 320)
    quantizer = None
    held = []  # from the first true-colour frame on, until the palette is made

    def put(part):
        pixels, colours = _checked(part, size)
        if flc:
            writer.write(pixels, colours if not part.six else (colours << 2) | (colours >> 4))
        else:
            (writer.write if part.six else writer.write_rgb)(pixels, colours)

    ndarray, uint8 = _np.ndarray, _np.dtype(_np.uint8)
    for item in frames:
        # The common case first: (pixels, palette) arrays of the right kind.
        if type(item) is tuple and writer is not None and quantizer is None and len(item) == 2:
            pixels, colours = item
            if type(pixels) is ndarray and type(colours) is ndarray and pixels.dtype == uint8 \
                    and colours.dtype == uint8 and pixels.shape == size:
                if flc:
                    writer.write(pixels, colours)
                else:
                    writer.write_rgb(pixels, colours)
                continue
        part = _part(item, shared)
        if flc and writer is None:
            size = tuple(part.shape())
            writer = _tandemix.FlcWriter(path, size[1], size[0], int(speed))
        if part.rgb is not None:
            if part.shape() != size:
                raise ValueError("a picture is %s, not %s" % (size, part.rgb.shape[:2]))
            if quantizer is None:
                quantizer = _tandemix.Quantizer(bool(dither), bool(flc))
            quantizer.add(part.rgb)
        if quantizer is None:
            put(part)
        else:
            # Held: a copy of its own, should the caller's arrays be reused
            # for the next frame.
            for name in ("pixels", "colours", "rgb"):
                value = getattr(part, name)
                if value is not None:
                    setattr(part, name, _np.array(value, copy=True))
            held.append(part)
    if quantizer is not None:
        quantizer.quantize()
        for part in held:
            if part.rgb is not None:
                part.pixels, part.colours = quantizer.remap(part.rgb)
            put(part)
    if writer is None or writer.frames == 0:
        # Dropped unfinished, the writer removes its temporary file: no file is made.
        writer = None
        raise ValueError("no frames given: a file holds one at least")
    writer.finish()
    return speed if flc else writer.speed


class Check:
    """What check() says of a file that plays, as `fli check` says it:
    `verdict` "ok" (no problem) or "plays" (a player plays it, but it breaks
    the format), `played` what one pass holds ("12 frames and the ring
    frame"), `flc`, and every problem, as info() and `fli check` list them;
    `player` and `reader` say who reads it ("yes", "no", "no (FLC)"): the
    player (FLI files alone) and the host-side reader (every variant).
    str() gives `fli check`'s line without the file's name."""
    __slots__ = ("verdict", "played", "flc", "problems", "player", "reader", "_summary")

    def __init__(self, found):
        self.verdict, self.played = found["verdict"], found["played"]
        self.flc, self.problems = found["flc"], found["problems"]
        self.player, self.reader = found["player"], found["reader"]
        self._summary = found["summary"]

    @property
    def ok(self):
        return self.verdict == "ok"

    def __str__(self):
        return self._summary

    def __repr__(self):
        return "<tandemix.Check %r>" % self._summary


def check(path):
    """Reads the file to its end as a player reads it and says whether it
    plays (a Check: "ok" or "plays", what a pass holds, every problem).
    A file that a player cannot play raises FliError at the first failure,
    its `problems` every problem found."""
    return Check(_tandemix.check(os.fspath(path)))


def info(path):
    """The header, every frame record (offset, size, chunk kinds, problems,
    result code) and every problem, as `fli info` lists them: the file's own,
    then each record's as "frame N: ...". `quirks` names what the host-side
    reader finds beyond the textbook format ("deep", "sound", ...) and
    `variant` says it in `fli info`'s words."""
    return _tandemix.info(os.fspath(path))


def remove_stale(folder="."):
    """Removes the temporary files that writers left in the folder (not below
    it) when their program was killed: names of the form
    ".NAME.tandemix-PID-XXXXXX" whose process PID no longer runs. Returns the
    paths removed; a file of a program that runs is never touched."""
    return _tandemix.remove_stale(os.fspath(folder))
