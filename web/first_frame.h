// SPDX-License-Identifier: MIT
// The animation's first frame as the page shows it before Play: browsers
// start sound only after a click, so the page draws frame 1 at load, decoded
// without the run (no sound, no display mode). An FLI goes through the
// library's reader onto a memory screen on a bare machine, black with black
// colour registers as the VGA is when the run shows it; an FLC (by its magic)
// through anim_flc/'s order at the file's own size.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace tandemix::web {

struct Picture {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint8_t> rgba; // width x height x 4, rows top first
};

// Frame 1 of the FLI or FLC file at `path` in RGBA, the colours as the
// canvas shows them (6-bit FLI colours widened as the VGA's). Nothing when
// the file does not open, frame 1 does not decode or an FLC's picture is
// beyond FLC_MOST_PIXELS: the run reports why when Play is pressed.
std::optional<Picture> first_frame(const char* path);

} // namespace tandemix::web
