// SPDX-License-Identifier: MIT
#include "media/quantize.h"

#include <libimagequant.h>

namespace tandemix::fli {

// Reduces many pictures to one shared palette, through libimagequant objects that the destructor
// frees. The calls build on each other: add() fills the histogram, quantize() turns it into
// result_, and remap() reads result_ for each picture's indices, so it must come after a
// successful quantize().
Quantizer::Quantizer(bool dither, bool eight_bits) : dither_(dither)
{
    attr_ = liq_attr_create();
    liq_set_max_colors(attr_, 256);
    // An FLI file keeps 6 bits a component, an FLC file 8.
    liq_set_min_posterization(attr_, eight_bits ? 0 : 2);
    histogram_ = liq_histogram_create(attr_);
}

Quantizer::~Quantizer()
{
    // Null when quantize() was never called, as after add() alone.
    if (result_ != nullptr)
        liq_result_destroy(result_);
    liq_histogram_destroy(histogram_);
    liq_attr_destroy(attr_);
}

bool Quantizer::add(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height)
{
    liq_image* image =
        liq_image_create_rgba(attr_, rgba, static_cast<int>(width), static_cast<int>(height), 0);
    bool ok = image != nullptr && liq_histogram_add_image(histogram_, attr_, image) == LIQ_OK;
    if (image != nullptr)
        liq_image_destroy(image);
    return ok;
}

bool Quantizer::quantize()
{
    if (liq_histogram_quantize(histogram_, attr_, &result_) != LIQ_OK) {
        return false;
    }
    // The level is a setting of the result, so it can be given only once there is one; remap()
    // then maps with it.
    liq_set_dithering_level(result_, dither_ ? 1.0f : 0.0f);
    return true;
}

bool Quantizer::remap(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height,
                      std::vector<std::uint8_t>& indices, std::array<std::uint8_t, 768>& palette)
{
    liq_image* image =
        liq_image_create_rgba(attr_, rgba, static_cast<int>(width), static_cast<int>(height), 0);
    if (image == nullptr) {
        return false;
    }
    // Widened before the multiplication: 65536 x 65536 would wrap to 0 in 32 bits.
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    indices.assign(pixels, 0);
    bool ok = liq_write_remapped_image(result_, image, indices.data(), pixels) == LIQ_OK;
    liq_image_destroy(image);
    // The colours are final once an image has been remapped.
    const liq_palette* colours = liq_get_palette(result_);
    palette.fill(0);
    // Three colours fill bytes 0 to 8; the other 759 keep the 0 from the fill.
    for (unsigned i = 0; i < colours->count && i < 256; ++i) {
        palette[3 * i] = colours->entries[i].r;
        palette[3 * i + 1] = colours->entries[i].g;
        palette[3 * i + 2] = colours->entries[i].b;
    }
    return ok;
}

} // namespace tandemix::fli
