// The animation reader: opens an FLI file, checks its header, and reads it a
// frame at a time, handing each frame's body to the decoder. Between calls it
// keeps no state; the file position alone says which frame comes next.
#pragma once

#include "sys/far.h"
#include "sys/result.h"

#include <cstdint>

namespace tandemix {

// Opens the file named at `path` for reading and reads its 128-byte header
// into the AnimHeader at `header`. Returns the open handle (positive), placed
// at the first frame, or RC_NOT_FOUND, or RC_BAD_TYPE (a short header or a
// wrong magic word; the file is closed again). Only `magic` is checked.
ResultCode anim_open(FarPtr path, FarPtr header);

// Reads the frame at the current position and draws it on `screen` (to the
// colour registers and after a retrace wait too when `to_display` is
// non-zero). RC_OK leaves the file at the next frame; RC_SHORT_READ,
// RC_DAMAGED (wrong frame magic) and RC_NO_MEMORY (a frame size below 16, a
// body of 65,536 bytes or more, or no block for it) draw nothing. The body's
// block is always freed before the return, and the handle is never closed.
ResultCode anim_read_frame(std::int16_t handle, FarPtr screen, std::uint16_t to_display);

// anim_read_frame(handle, vga_screen(), 1).
ResultCode anim_show_frame(std::int16_t handle);

} // namespace tandemix
