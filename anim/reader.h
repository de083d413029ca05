// SPDX-License-Identifier: MIT
// The animation reader: opens an FLI file, checks its header, and reads it a
// frame at a time, handing each frame's body to the decoder. Between calls it
// keeps no state; the file position alone says which frame comes next.
#pragma once

#include "sys/far.h"
#include "sys/result.h"

#include <cstdint>

namespace tandemix {

struct FrameObserver;

// The largest frame body that anim_read_frame reads: a far-heap block's
// count is 16-bit.
inline constexpr std::uint32_t ANIM_BODY_LIMIT = 0xFFFF;

// Opens the file named at `path` for reading and reads its 128-byte header
// into the AnimHeader at `header`. Returns the open handle (positive), placed
// at the first frame, or RC_NOT_FOUND, or RC_BAD_TYPE (a short header or a
// wrong magic word; the file is closed again). Only `magic` is checked.
ResultCode anim_open(FarPtr path, FarPtr header);

// Whether the reader and the writer take `screen`: 320 x 200 with 320-byte
// rows and a pixel area of at least 64,000 bytes within one segment, the only
// image a file holds. Other Screens get RC_WRONG_RES before anything is read
// or written.
bool anim_screen_fits(FarPtr screen);

// Whether anim_read_frame takes a frame whose FrameHeader holds `size` (the
// record's length, header included): 16 (no body) to 16 + ANIM_BODY_LIMIT.
// Another size gives RC_NO_MEMORY before anything of the body is read.
bool anim_frame_size_fits(std::uint32_t size);

// Reads the frame at the current position and draws it on `screen` (to the
// colour registers and after a retrace wait too when `to_display` is
// non-zero). RC_WRONG_RES (a Screen that anim_screen_fits refuses) reads
// nothing. RC_OK leaves the file at the next frame; RC_SHORT_READ,
// RC_DAMAGED (wrong frame magic) and RC_NO_MEMORY (a size that does not fit,
// or no block for the body) draw nothing. The body's block is always freed
// before the return, and the handle is never closed. `observer`, when not
// null, is shown the FrameHeader once all 16 bytes are read, and is handed on
// to the decoder (none of it when the body is empty: nothing is decoded).
ResultCode anim_read_frame(std::int16_t handle, FarPtr screen, std::uint16_t to_display,
                           const FrameObserver* observer = nullptr);

// anim_read_frame(handle, vga_screen(), 1).
ResultCode anim_show_frame(std::int16_t handle);

} // namespace tandemix
