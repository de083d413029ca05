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

from ._tandemix import FliError, Frame, message, speed_for_fps, speed_ms
from . import _tandemix

__all__ = ["FliError", "Animation", "Frame", "open", "write", "check", "info", "message",
           "speed_for_fps", "speed_ms"]


def _to_pil(self):
    """The frame as a Pillow image of mode "P" with its palette."""
    from PIL import Image
    image = Image.fromarray(self.pixels, mode="P")
    image.putpalette(self.palette.tobytes())
    return image


Frame.to_pil = _to_pil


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
        frame = self._reader.next()
        self._next += 1
        return frame

    def __iter__(self):
        self._rewind()
        read = self._reader.next
        for _ in range(len(self)):
            self._next += 1
            yield read()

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
        return pixels, _np.array(colours, dtype=_np.uint8), False
    if mode == "L":
        grey = _np.repeat(_np.arange(256, dtype=_np.uint8)[:, None], 3, axis=1)
        return _np.asarray(image, dtype=_np.uint8), grey if palette is None else palette, False
    raise ValueError("a %s image has no palette: give it one, as with image.quantize(256), "
                     "or convert it to mode P first" % mode)


def _frame_parts(item, palette):
    """(pixels, palette, six): the palette 6-bit when `six`, else 0-255."""
    if isinstance(item, Frame):
        return item.pixels, item.palette6, True
    if isinstance(item, tuple) and len(item) == 2:
        return item[0], item[1], False
    if hasattr(item, "getpalette") and hasattr(item, "mode"):
        return _pil_frame(item, palette)
    if palette is None:
        raise ValueError("a numpy picture needs palette=, a (256, 3) array of 0-255 colours")
    return item, palette, False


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
    shared = None if palette is None else _np.asarray(palette)
    writer = _tandemix.Writer(os.fspath(path), int(speed))
    uint8 = _np.uint8
    for item in frames:
        pixels, colours, is_six = _frame_parts(item, shared)
        if not isinstance(pixels, _np.ndarray):
            pixels = _np.asarray(pixels)
        if pixels.dtype != uint8:
            raise ValueError("pictures are uint8 colour indices, not %s" % pixels.dtype)
        if pixels.shape != (200, 320):
            raise ValueError("a picture is (200, 320), not %s" % (pixels.shape,))
        colours = _np.asarray(colours)
        if colours.dtype != uint8:
            if colours.min(initial=0) < 0 or colours.max(initial=0) > 255:
                raise ValueError("palette colours are 0 to 255")
            colours = colours.astype(uint8)
        (writer.write if is_six else writer.write_rgb)(pixels, colours)
    writer.finish()
    return writer.speed


def check(path):
    """Reads and decodes every frame a player reads: FliError at the first failure."""
    return _tandemix.check(os.fspath(path))


def info(path):
    """The header, every frame record (offset, size, chunk kinds, problems,
    result code) and the problems of the file as a whole."""
    return _tandemix.info(os.fspath(path))
