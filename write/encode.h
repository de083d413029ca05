// SPDX-License-Identifier: MIT
// The pixel chunk encoders: LC data of an image against the image before it,
// and BRUN data of an image on its own.
//
// Images are `height` rows of `width` one-byte pixels, row after row with no
// gap, within the segment of their pointer (320 x 200 in every call of this
// system). The encoders read the images, write at `destination` and allocate
// nothing. Both frame encoders return a far pointer just past their data, or
// null when they give up, in which case the frame gets a COPY chunk.
#pragma once

#include "sys/far.h"

#include <cstdint>

namespace tandemix {

// LC line records of 60,000 bytes or more make anim_lc_frame give up.
inline constexpr std::uint32_t LC_LIMIT = 60000;
// The room for BRUN data: the first frame's BRUN data begin 800 bytes into the
// 64,800-byte work buffer.
inline constexpr std::uint32_t BRUN_ROOM = 64000;
// The widest row that anim_brun_frame encodes; wider images give up.
inline constexpr std::uint16_t BRUN_MAX_WIDTH = 320;

// LC data of `pixels` against `prev_pixels`: the rows skipped at the top (a
// word), the line count (a word), then one line record per row from the first
// changed row to the last, and a pad byte 0 where the data would end at an odd
// address. Returns the end, made even; destination + 2 with nothing written
// when no row changed; null once the line records reach LC_LIMIT, with what
// was written up to then left behind.
FarPtr anim_lc_frame(FarPtr prev_pixels, FarPtr pixels, FarPtr destination, std::uint16_t width,
                     std::uint16_t height);

// Writes the LC line record of one row that differs from `prev_row` at `out`
// (at most 3 x width + 1 bytes; 388 for a row of 320) and returns the
// position just after it, normalised.
FarPtr anim_lc_line(FarPtr prev_row, FarPtr row, FarPtr out, std::uint16_t width);

// BRUN data of `pixels`: one line record per row, each the shortest that
// describes exactly the row's `width` pixels. `prev_pixels` is not read (the
// compressor passes the image itself). Returns the end of the data, or null
// when they would take more than BRUN_ROOM bytes or `width` is above
// BRUN_MAX_WIDTH; nothing is written past BRUN_ROOM bytes from `destination`.
FarPtr anim_brun_frame(FarPtr prev_pixels, FarPtr pixels, FarPtr destination, std::uint16_t width,
                       std::uint16_t height);

} // namespace tandemix
