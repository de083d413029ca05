// SPDX-License-Identifier: MIT
// One palette of at most 256 colours for a set of true-colour pictures, made
// with libimagequant: every picture's colours go into one histogram, which is
// reduced once, and each picture is then mapped onto the shared palette. The
// pictures are opaque RGBA, width x height x 4 bytes, rows top first.
//
// `fli make` and the Python module's tandemix.write reduce pictures alike
// through this class.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct liq_attr;
struct liq_histogram;
struct liq_result;

namespace tandemix::fli {

class Quantizer {
public:
    // `eight_bits`: the palette keeps 8 bits a component (FLC); else 6 (FLI),
    // which the reduction takes into account. `dither`: Floyd-Steinberg
    // dithering when pictures are mapped.
    Quantizer(bool dither, bool eight_bits);
    ~Quantizer();
    Quantizer(const Quantizer&) = delete;
    Quantizer& operator=(const Quantizer&) = delete;

    // Adds a picture's colours to the histogram; false when libimagequant
    // refuses the picture. The picture is not kept.
    bool add(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);
    // Reduces the histogram to the shared palette, once every picture is added.
    bool quantize();
    // The picture's indices into the shared palette (`indices` takes width x
    // height bytes), and the palette (8-bit red, green, blue, unused entries
    // 0); false when the picture cannot be mapped.
    bool remap(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
               std::vector<std::uint8_t>& indices, std::array<std::uint8_t, 768>& palette);

private:
    bool dither_;
    liq_attr* attr_ = nullptr;
    liq_histogram* histogram_ = nullptr;
    liq_result* result_ = nullptr;
};

} // namespace tandemix::fli
