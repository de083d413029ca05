"""FLI animations (320 x 200 pixels, 256 colours): read, write and check them.

    import tandemix

    with tandemix.open("clip.fli") as clip:
        print(len(clip), "frames,", clip.frame_ms, "ms each")
        for frame in clip:                 # frames 1 to N
            frame.pixels                   # numpy uint8 (200, 320), colour indices
            frame.palette                  # numpy uint8 (256, 3), 0-255
            frame.to_pil()                 # a Pillow "P" image
        last = clip[-1]                    # any frame by index
        ring = clip.ring_frame()           # the frame that leads back to frame 1

    tandemix.write("out.fli", frames, fps=15)   # or speed=5
    tandemix.check("out.fli")                   # "N frames and the ring frame"
    tandemix.info("out.fli")                    # header, records, problems

Frames to write are Pillow images ("P" keeps its indices and palette, "L" is
grey), numpy arrays of shape (200, 320) with palette= (a (256, 3) array of
0-255 colours for all of them), (pixels, palette) pairs, or frames read by
tandemix.open. Files are written under a temporary name and take their own
only when complete. Failures of the library raise tandemix.FliError, whose
`code` is the library's result code and `text` its message.
"""

import os

import numpy as _np

from ._tandemix import FliError, message, speed_for_fps, speed_ms
from . import _tandemix

__all__ = ["FliError", "Animation", "Frame", "open", "write", "check", "info", "message",
           "speed_for_fps", "speed_ms"]


def _to_rgb(palette6):
    return (palette6 << 2) | (palette6 >> 4)


def _to_six(palette):
    palette = _np.asarray(palette, dtype=_np.uint16)
    return ((palette * 63 + 127) // 255).astype(_np.uint8)


class Frame:
    """One frame as shown: the whole picture and palette after its changes."""

    __slots__ = ("index", "is_ring", "pixels", "palette6")

    def __init__(self, raw):
        self.index = raw.index          # 0 for frame 1
        self.is_ring = raw.is_ring
        self.pixels = raw.pixels        # (200, 320) uint8
        self.palette6 = raw.palette6    # (256, 3) uint8, 0-63 as the file holds them

    @property
    def palette(self):
        """(256, 3) uint8 on the 0-255 scale, v as (v << 2) | (v >> 4)."""
        return _to_rgb(self.palette6)

    def to_pil(self):
        """The frame as a Pillow image of mode "P" with its palette."""
        from PIL import Image
        image = Image.fromarray(self.pixels, mode="P")
        image.putpalette(self.palette.tobytes())
        return image

    def __repr__(self):
        return "<tandemix.Frame %d%s>" % (self.index, " (ring)" if self.is_ring else "")


class Animation:
    """An FLI file open for reading: its header, and its frames 1 to N."""

    def __init__(self, path):
        self.path = os.fspath(path)
        self._reader = _tandemix.Reader(self.path)
        header = self._reader.header
        self.header = header
        self.size = header["size"]
        self.frames = header["frames"]
        self.width = header["width"]
        self.height = header["height"]
        self.depth = header["depth"]
        self.flags = header["flags"]
        self.speed = header["speed"]
        self.frame_ms = header["frame_ms"]
        self._next = 0  # index of the frame the reader reads next

    def __len__(self):
        """Frames 1 to N (1 when the header counts none); the ring frame apart."""
        return max(self.frames, 1)

    def _read(self):
        raw = self._reader.next()
        self._next += 1
        return Frame(raw)

    def __iter__(self):
        self._rewind()
        for _ in range(len(self)):
            yield self._read()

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
        if self.frames == 0:
            return None
        return self._seek_read(self.frames)

    def _seek_read(self, index):
        # Every frame is drawn on the one before, so going back reads from frame 1.
        if index < self._next:
            self._rewind()
        while self._next < index:
            self._reader.next()
            self._next += 1
        return self._read()

    def _rewind(self):
        if self._next:
            self._reader.rewind()
            self._next = 0

    def close(self):
        self._reader = None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        return "<tandemix.Animation %r: %d frames, speed %d>" % (self.path, self.frames,
                                                                 self.speed)


def open(path):  # noqa: A001 - the module's verb, as in Image.open
    """Opens an FLI file: FliError when it cannot be opened or is not one."""
    return Animation(path)


def _pil_frame(image, palette):
    mode = image.mode
    if image.size != (320, 200):
        raise ValueError("an image is 320 x 200, not %d x %d" % image.size)
    if mode == "P":
        pixels = _np.asarray(image, dtype=_np.uint8)
        colours = image.getpalette() or []
        colours = (list(colours) + [0] * 768)[:768]
        return pixels, _to_six(_np.array(colours, dtype=_np.uint8).reshape(256, 3))
    if mode == "L":
        grey = _np.repeat(_np.arange(256, dtype=_np.uint8)[:, None], 3, axis=1)
        return _np.asarray(image, dtype=_np.uint8), _to_six(grey if palette is None else palette)
    raise ValueError("a %s image has no palette: give it one, as with image.quantize(256), "
                     "or convert it to mode P first" % mode)


def _frame_parts(item, palette):
    if isinstance(item, Frame):
        return item.pixels, item.palette6
    if isinstance(item, tuple) and len(item) == 2:
        return item[0], _to_six(item[1])
    if hasattr(item, "getpalette") and hasattr(item, "mode"):
        return _pil_frame(item, palette)
    if palette is None:
        raise ValueError("a numpy picture needs palette=, a (256, 3) array of 0-255 colours")
    return item, _to_six(palette)


def write(path, frames, speed=None, fps=None, palette=None):
    """Writes the frames to an FLI file and finishes it with its ring frame.

    speed is the header's (about 13.95 ms a unit), fps a rate rounded to the
    nearest speed; neither gives speed 5. Returns the speed written.
    """
    if speed is not None and fps is not None:
        raise ValueError("give speed or fps, not both")
    if fps is not None:
        speed = speed_for_fps(fps)
    if speed is None:
        speed = 5
    six = None if palette is None else _np.asarray(palette)
    writer = _tandemix.Writer(os.fspath(path), int(speed))
    for item in frames:
        pixels, colours = _frame_parts(item, six)
        pixels = _np.ascontiguousarray(pixels)
        if pixels.dtype != _np.uint8:
            raise ValueError("pictures are uint8 colour indices, not %s" % pixels.dtype)
        if pixels.shape != (200, 320):
            raise ValueError("a picture is (200, 320), not %s" % (pixels.shape,))
        colours = _np.ascontiguousarray(colours, dtype=_np.uint8)
        writer.write(pixels, colours)
    writer.finish()
    return writer.speed


def check(path):
    """Reads and decodes every frame a player reads: FliError at the first failure."""
    return _tandemix.check(os.fspath(path))


def info(path):
    """The header, every frame record (offset, size, chunk kinds, problems,
    result code) and the problems of the file as a whole."""
    return _tandemix.info(os.fspath(path))
