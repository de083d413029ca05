// SPDX-License-Identifier: MIT
#include "tests/support/ffmpeg_frames.h"

#include <cstdlib>

namespace tandemix::test {

// Has ffmpeg write every decoded picture to one raw file in `dir`, then cuts that file into frames
// of equal length. A repeated call overwrites the file, and a failed command gives an empty list.
std::vector<PaletteFrame> ffmpeg_pal8_frames(const TempDir& dir, const std::string& file,
                                             std::size_t pixels)
{
    const std::string raw = dir.file("ffmpeg.raw");
    const std::string command =
        "ffmpeg -v quiet -nostdin -i '" + file + "' -f rawvideo -pix_fmt pal8 -y '" + raw + "'";
    std::vector<PaletteFrame> frames;
    if (std::system(command.c_str()) != 0) {
        return frames;
    }
    const std::string bytes = dir.read("ffmpeg.raw");
    const std::size_t frame = pixels + 1024; // indices, then 256 entries as B, G, R, A
    // A tail shorter than a whole frame is dropped.
    for (std::size_t at = 0; at + frame <= bytes.size(); at += frame) {
        PaletteFrame f{bytes.substr(at, pixels), std::string(768, '\0')};
        for (std::size_t i = 0; i < 256; ++i) {
            // Turns B, G, R, A into R, G, B: with 64,000 pixels, entry 1's red is byte 64,006.
            f.palette[3 * i] = bytes[at + pixels + 4 * i + 2];
            f.palette[3 * i + 1] = bytes[at + pixels + 4 * i + 1];
            f.palette[3 * i + 2] = bytes[at + pixels + 4 * i];
        }
        frames.push_back(f);
    }
    return frames;
}

} // namespace tandemix::test
