// SPDX-License-Identifier: MIT
// Indexed PNG pictures of a 320 x 200 image and its 6-bit Palette, and of
// images of any size with 8-bit palettes (FLC frames).
#pragma once

#include "tools/fli/tool_error.h"

#include <cstdint>
#include <string>

namespace tandemix::fli {

// The text that `fli frames` leaves in every picture (keyword "Software"),
// and in the picture of the ring frame (keyword "Comment"), so that
// `fli make` can tell a ring frame coming back.
inline constexpr const char* PNG_SOFTWARE = "fli frames";
inline constexpr const char* PNG_RING_COMMENT = "ring frame (frame 1 again)";

// Writes `pixels` (64,000 colour indices) with a 256-entry palette whose
// 6-bit values v become (v << 2) | (v >> 4); the bits above the low six of a
// stored value are dropped, as the colour registers drop them. The picture
// is written under a temporary name and renamed into place once complete;
// `ring` marks it as a ring frame. No failure, or what went wrong (a full
// disk too).
ToolFailure write_png(const std::string& path, const std::uint8_t* pixels,
                      const std::uint8_t* palette, bool ring = false);

// Writes `pixels` (width x height colour indices, rows top first) with
// `palette` of 256 8-bit red, green, blue entries as they are, in the same
// safe way.
ToolFailure write_png_image(const std::string& path, std::uint32_t width, std::uint32_t height,
                            const std::uint8_t* pixels, const std::uint8_t* palette,
                            bool ring = false);

// The 8-bit value shown for a 6-bit colour value.
constexpr std::uint8_t scale_colour(std::uint8_t v)
{
    auto six = static_cast<std::uint8_t>(v & 0x3F);
    return static_cast<std::uint8_t>((six << 2) | (six >> 4));
}

} // namespace tandemix::fli
