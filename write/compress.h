// SPDX-License-Identifier: MIT
// The frame compressor: one complete FLI frame record built in the writer's
// work buffer, and the two COLOR encoders.
#pragma once

#include "sys/far.h"

#include <cstdint>

namespace tandemix {

// The largest frame the compressor builds: a FrameHeader (16), a COLOR chunk
// of at most 778 bytes and a COPY chunk of 64,006.
inline constexpr std::uint16_t MAX_FRAME_BYTES = 64800;

// Builds the frame that shows `pixels` (64,000 bytes, 320 x 200) and `palette`
// at the start of `buffer` (MAX_FRAME_BYTES, offset below 16 in its segment)
// and returns its length, at least 16. `kind` FLI_BRUN makes a complete frame
// (the whole Palette, then BRUN data or COPY), FLI_LC a frame of the changes
// from `prev_pixels` and `prev_palette` (COLOR packets, then LC data or COPY;
// each left out when nothing changed). An FLI_LC frame with either previous
// pointer null has nothing to compare against and is built complete instead.
std::uint32_t anim_compress_frame(FarPtr buffer, FarPtr prev_pixels, FarPtr prev_palette,
                                  FarPtr pixels, FarPtr palette, std::uint16_t kind);

// Writes COLOR data that set all 256 entries from `palette` (01 00 00 00 and
// the 768 bytes) and returns the normalised pointer just after the 772 bytes.
FarPtr anim_color_full(FarPtr destination, FarPtr palette);

// Writes COLOR data for the first `entries` entries (at most 256) of `palette`
// that differ from `prev_palette`: one packet per stretch of changed entries.
// Returns the end, made even with a pad byte 0 where it is odd; or
// destination + 2 with nothing written when those entries are all equal.
FarPtr anim_color_delta(FarPtr prev_palette, FarPtr palette, FarPtr destination,
                        std::uint16_t entries);

} // namespace tandemix
