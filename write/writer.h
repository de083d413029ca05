// SPDX-License-Identifier: MIT
// The animation writer: creates an FLI file, appends one frame per Screen and
// finishes the file with its ring frame and final header.
//
// The writer keeps no state between calls. The caller owns the handle, the
// AnimHeader (which must stay in place from anim_create to anim_finish and is
// ahead of the header on disk until the finish) and the Screens; it closes
// the handle with sys_close after anim_finish. The file position must stand
// at the end of the last frame written, which the header's `size` says: a
// frame or finish whose handle stands elsewhere (after a short write, after a
// finish, or moved by the caller) is refused with nothing written.
#pragma once

#include "sys/far.h"
#include "sys/result.h"

#include <cstdint>

namespace tandemix {

// The most frames a file can hold; `frames` is 16-bit.
inline constexpr std::uint16_t ANIM_MAX_FRAMES = 0xFFFF;

// Creates the file `name` (NUL-terminated DOS path; an existing file is
// emptied), fills the AnimHeader at `header` (size 128, magic, 320 x 200 x 8,
// `speed`, all else 0) and writes it. Returns the handle, positioned at 128;
// RC_CANT_CREATE; or RC_SHORT_WRITE, after which the file is closed and
// removed again.
ResultCode anim_create(FarPtr name, FarPtr header, std::int16_t speed);

// Appends the frame that shows `screen`: complete (the whole Palette and
// image) while the header counts no frame, else the changes from `previous`,
// the Screen of the call before, unchanged since. A null `previous` gives a
// complete frame whatever the count. RC_OK, RC_NO_MEMORY (no work buffer, or a
// null `screen`; nothing written), RC_WRONG_RES (`screen` or `previous` not a
// Screen that anim_screen_fits takes; nothing written) or RC_SHORT_WRITE (the frame came short and
// the header counts it all the same; or the file cannot take it: 65,535
// frames already, the handle is not where the header says, or the frame
// would take the file past the 4 GiB less a byte that the header's size
// counts, and nothing is written).
ResultCode anim_write_frame(std::int16_t handle, FarPtr header, FarPtr screen, FarPtr previous);

// The general form behind anim_write_frame and anim_finish: `kind` FLI_BRUN
// for a complete frame, FLI_LC for changes from `previous`; `count` (0 or 1)
// is added to the header's `frames`. The same results.
ResultCode anim_append_frame(std::int16_t handle, FarPtr header, FarPtr screen, FarPtr previous,
                             std::uint16_t kind, std::uint16_t count);

// Reads frame 1 back into `work_screen` (a 320 x 200 Screen with its own
// Palette, overwritten), appends the ring frame from `last_screen` (the last
// Screen written) to it, sets `flags` to 3 and rewrites the header. RC_OK
// leaves the file open at position 128. Otherwise RC_SEEK_FAILED,
// RC_SHORT_WRITE (also for a file that came short before, or whose handle is
// not where the header says), RC_NO_MEMORY (also for a null `work_screen`),
// RC_WRONG_RES (either Screen not one that anim_screen_fits takes; nothing
// read or written),
// or the reader's RC_SHORT_READ, RC_DAMAGED or RC_NO_MEMORY; the header on
// disk then stays provisional, except after a short header rewrite.
ResultCode anim_finish(std::int16_t handle, FarPtr header, FarPtr last_screen, FarPtr work_screen);

} // namespace tandemix
