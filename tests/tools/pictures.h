// SPDX-License-Identifier: MIT
// PNG pictures for the tool's tests, written and read with libpng's simple API.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tandemix::test {

using Bytes = std::vector<std::uint8_t>;

// The 8-bit value shown for a 6-bit one.
inline std::uint8_t eight_bits(unsigned v)
{
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

// An indexed picture: indices and a palette of 8-bit colours that 6-bit
// values show exactly.
struct Indexed {
    Bytes indices = Bytes(64000, 0);
    Bytes palette = Bytes(768, 0);
};

bool write_indexed(const std::string& path, const Indexed& p);
// A true-colour picture of `format` (PNG_FORMAT_RGB, _RGBA, _GRAY) and size.
bool write_colour(const std::string& path, const Bytes& pixels, std::uint32_t format,
                  std::uint32_t width = 320, std::uint32_t height = 200);
// A frame that fli frames wrote: indices and 8-bit palette.
bool read_frame(const std::string& path, Indexed& p);
// DIR/frame_NNNN.png, the number padded to `digits`.
std::string frame_png(const std::string& dir, std::size_t number, int digits = 4);

// A GIF89a of 320 x 200 frames, each with its own 256-colour table and its
// delay in hundredths of a second. The LZW data holds only literal codes,
// with a clear code often enough that codes stay 9 bits wide.
std::string gif(const std::vector<Indexed>& frames, const std::vector<int>& delays);

// An indexed picture of random indices over a ramp palette, from `seed`.
Indexed noise_picture(unsigned seed);

} // namespace tandemix::test
