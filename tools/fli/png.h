// SPDX-License-Identifier: MIT
// Indexed PNG pictures of a 320 x 200 image and its 6-bit Palette, and of
// images of any size with 8-bit palettes (FLC frames); RGB pictures of the
// frames of deep FLC files.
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
// The keywords of the file's speed, a decimal number, in every picture of
// `fli frames`: an FLI file's header speed (steps of about 13.95 ms), or an
// FLC file's in milliseconds. `fli make` keeps it when no --speed is given.
inline constexpr const char* PNG_FLI_SPEED_KEY = "tandemix:fli-speed";
inline constexpr const char* PNG_FLC_SPEED_KEY = "tandemix:flc-speed-ms";
// The speeds that the files hold: FLI's a 16-bit signed count of steps, FLC's
// a 32-bit count of milliseconds that make takes up to 2^31 - 1.
inline constexpr long FLI_MAX_SPEED = 32767;
inline constexpr long FLC_MAX_SPEED_MS = 0x7FFFFFFF;

// What `fli frames` records in a picture beside its pixels, and `fli make`
// reads back from a picture that `fli frames` wrote.
struct FramesMarks {
    bool ring = false;      // the ring frame, frame 1 again
    long fli_speed = -1;    // the FLI file's speed; -1: none recorded
    long flc_speed_ms = -1; // the FLC file's speed in milliseconds; -1: none recorded
};

// Writes `pixels` (64,000 colour indices) with a 256-entry palette whose
// 6-bit values v become (v << 2) | (v >> 4); the bits above the low six of a
// stored value are dropped, as the colour registers drop them. The picture
// is written under a temporary name and renamed into place once complete,
// with `marks` in its text. No failure, or what went wrong (a full disk too).
ToolFailure write_png(const std::string& path, const std::uint8_t* pixels,
                      const std::uint8_t* palette, const FramesMarks& marks = {});

// Writes `pixels` (width x height colour indices, rows top first) with
// `palette` of 256 8-bit red, green, blue entries as they are, in the same
// safe way.
ToolFailure write_png_image(const std::string& path, std::uint32_t width, std::uint32_t height,
                            const std::uint8_t* pixels, const std::uint8_t* palette,
                            const FramesMarks& marks = {});

// Writes `rgb` (width x height pixels of 8-bit red, green, blue, rows top
// first) as an RGB picture, in the same safe way: the frames of deep files.
ToolFailure write_png_rgb(const std::string& path, std::uint32_t width, std::uint32_t height,
                          const std::uint8_t* rgb, const FramesMarks& marks = {});

// The 8-bit value shown for a 6-bit colour value.
constexpr std::uint8_t scale_colour(std::uint8_t v)
{
    auto six = static_cast<std::uint8_t>(v & 0x3F);
    return static_cast<std::uint8_t>((six << 2) | (six >> 4));
}

} // namespace tandemix::fli
