# SPDX-License-Identifier: MIT
"""A user's script on the installed module, as the README shows it: writes a
film from numpy arrays and from Pillow images, reads it back, checks it."""
import sys

import numpy as np
from PIL import Image

import tandemix

out = sys.argv[1]
palette = np.array([[i, 255 - i, i // 2] for i in range(256)], dtype=np.uint8)
pictures = [((np.indices((200, 320)).sum(axis=0) + 9 * f) % 256).astype(np.uint8)
            for f in range(6)]
tandemix.write(out, pictures, fps=12, palette=palette)
clip = tandemix.open(out)
assert len(clip) == 6 and clip.speed == tandemix.speed_for_fps(12)
six = (palette.astype(int) * 63 + 127) // 255  # the file's 6-bit colours
for frame, pixels in zip(clip, pictures):
    assert np.array_equal(frame.pixels, pixels)
    assert np.array_equal(frame.palette6, six)
images = [frame.to_pil() for frame in clip]
assert images[0].mode == "P"
tandemix.write(out + ".again.fli", images, speed=clip.speed)
assert open(out, "rb").read() == open(out + ".again.fli", "rb").read()
print(tandemix.check(out))
try:
    tandemix.open(out + ".missing")
except tandemix.FliError as error:
    assert error.code == -3, error.code
    print("ok:", tandemix.__file__)
else:
    sys.exit("a missing file opened")
