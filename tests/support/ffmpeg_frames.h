// SPDX-License-Identifier: MIT
// Frames as ffmpeg (a black box) decodes them to pal8: each picture's colour
// indices with its 256 colours.
#pragma once

#include "tests/support/temp_dir.h"

#include <cstddef>
#include <string>
#include <vector>

namespace tandemix::test {

struct PaletteFrame {
    std::string pixels;  // one colour index a pixel
    std::string palette; // 768 bytes: red, green, blue
    bool operator==(const PaletteFrame&) const = default;
};

// Every frame ffmpeg decodes of `file`, each of `pixels` pixels, through a
// file in `dir`; none when ffmpeg fails or decodes nothing.
std::vector<PaletteFrame> ffmpeg_pal8_frames(const TempDir& dir, const std::string& file,
                                             std::size_t pixels);

} // namespace tandemix::test
