// SPDX-License-Identifier: MIT
// Chunks of images of 2 or 3 bytes a pixel (15, 16 and 24-bit files), and
// any image as 8-bit RGB. A pixel is its bytes as the file holds them: one
// little-endian word (RGB555, RGB565) or blue, green, red (BGR24).
//
//   BYTE_RUN   per row: u8 (not read), packets until the row's width x bytes
//              are done: s8 n (n > 0 one byte n times, n < 0 -n bytes), the
//              8-bit grammar over the pixels' bytes
//   DTA_BRUN   the same in pixels: n > 0 one pixel n times, n < 0 -n pixels
//   DTA_LC     u16 rows; per row words: a negative word skips -w rows, else
//   DELTA_FLC  it is the packet count; packets u8 skip (pixels), s8 n: n > 0
//              n pixels, n < 0 one pixel -n times; then the next row
//   DTA_COPY   the rows top first, each followed by one pixel of padding where
//   LITERAL    the width is odd; shorter data draws nothing
//
// Every count is checked against the data's end and the image's end: the
// first that would pass either ends the chunk, what came before applied. A
// packet may run on across a row's end; the next row starts at its own left
// edge. These files are rare and small, so there is no unchecked fast path.
#include "anim_flc/flc.h"
#include "kernels/packets.h"

#include <algorithm>
#include <cstring>

namespace tandemix::flc {

namespace {

std::uint16_t u16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// `count` copies of the UNIT bytes at `from` (1, 2 or 3): words as an
// 8-byte pattern, three bytes as a 24-byte one.
template <std::size_t UNIT>
void repeat(std::uint8_t* to, const std::uint8_t* from, std::size_t count)
{
    const std::size_t bytes = UNIT * count;
    if constexpr (UNIT == 1) {
        std::memset(to, from[0], count);
    } else if constexpr (UNIT == 2) {
        kernels::fill_pattern(to, kernels::run_pattern<true>(from), bytes);
    } else {
        std::uint8_t block[24];
        for (std::size_t i = 0; i < sizeof block; i += 3) {
            std::memcpy(block + i, from, 3);
        }
        std::size_t at = 0;
        for (; bytes - at >= sizeof block; at += sizeof block) {
            std::memcpy(to + at, block, sizeof block);
        }
        std::memcpy(to + at, block, bytes - at);
    }
}

void repeat(std::uint8_t* to, const std::uint8_t* from, std::size_t unit, std::size_t count)
{
    if (unit == 3) {
        repeat<3>(to, from, count);
    } else if (unit == 2) {
        repeat<2>(to, from, count);
    } else {
        repeat<1>(to, from, count);
    }
}

// BYTE_RUN over the bytes of rows of BPP-byte pixels (UNIT 1) and DTA_BRUN
// (UNIT = BPP: counts in pixels).
template <std::size_t BPP, std::size_t UNIT>
Stop byte_runs(const std::uint8_t* data, std::size_t size, Image& image)
{
    const std::size_t row_bytes = std::size_t{image.width} * BPP;
    std::uint8_t* const px = image.pixels.data();
    const std::size_t total = image.pixels.size();
    std::size_t in = 0;
    for (std::size_t row = 0; row < image.height; ++row) {
        if (in == size) {
            return Stop::SHORT_DATA;
        }
        ++in; // the packet count
        std::size_t at = row * row_bytes;
        const std::size_t row_end = at + row_bytes;
        while (at < row_end) {
            if (in == size) {
                return Stop::SHORT_DATA;
            }
            const auto n = static_cast<std::int8_t>(data[in]);
            const std::size_t count = static_cast<std::size_t>(n < 0 ? -n : n);
            const std::size_t bytes = count * UNIT;
            const std::size_t taken = n > 0 ? UNIT : bytes;
            if (size - in - 1 < taken) {
                return Stop::SHORT_DATA;
            }
            if (at > total || bytes > total - at) {
                return Stop::PAST_IMAGE;
            }
            if (n > 0) {
                repeat<UNIT>(px + at, data + in + 1, count);
            } else {
                std::memcpy(px + at, data + in + 1, bytes);
            }
            in += 1 + taken;
            at += bytes;
        }
    }
    return Stop::COMPLETE;
}

} // namespace

Stop decode_deep_byte_run(const std::uint8_t* data, std::size_t size, Image& image)
{
    return pixel_bytes(image.format) == 3 ? byte_runs<3, 1>(data, size, image)
                                          : byte_runs<2, 1>(data, size, image);
}

Stop decode_dta_brun(const std::uint8_t* data, std::size_t size, Image& image)
{
    return pixel_bytes(image.format) == 3 ? byte_runs<3, 3>(data, size, image)
                                          : byte_runs<2, 2>(data, size, image);
}

Stop decode_dta_lc(const std::uint8_t* data, std::size_t size, Image& image)
{
    const std::size_t bpp = pixel_bytes(image.format);
    const std::size_t row_bytes = std::size_t{image.width} * bpp;
    std::uint8_t* const px = image.pixels.data();
    const std::size_t total = image.pixels.size();
    if (size < 2) {
        return Stop::SHORT_DATA;
    }
    const std::uint16_t rows = u16(data);
    std::size_t in = 2;
    std::size_t row = 0;
    for (std::uint16_t r = 0; r < rows; ++r, ++row) {
        std::uint16_t w = 0;
        while (true) {
            if (size - in < 2) {
                return Stop::SHORT_DATA;
            }
            w = u16(data + in);
            in += 2;
            if ((w & 0x8000) == 0) {
                break;
            }
            row += 0x10000u - w;
        }
        if (row >= image.height) {
            return Stop::PAST_IMAGE;
        }
        std::size_t at = row * row_bytes;
        for (std::uint16_t p = 0; p < w; ++p) {
            if (size - in < 2) {
                return Stop::SHORT_DATA;
            }
            at += data[in] * bpp;
            const auto n = static_cast<std::int8_t>(data[in + 1]);
            in += 2;
            const std::size_t count = static_cast<std::size_t>(n < 0 ? -n : n);
            const std::size_t bytes = count * bpp;
            const std::size_t taken = n < 0 ? bpp : bytes;
            if (size - in < taken) {
                return Stop::SHORT_DATA;
            }
            if (at > total || bytes > total - at) {
                return Stop::PAST_IMAGE;
            }
            if (n < 0) {
                repeat(px + at, data + in, bpp, count);
            } else {
                std::memcpy(px + at, data + in, bytes);
            }
            in += taken;
            at += bytes;
        }
    }
    return Stop::COMPLETE;
}

Stop decode_dta_copy(const std::uint8_t* data, std::size_t size, Image& image)
{
    const std::size_t bpp = pixel_bytes(image.format);
    const std::size_t row_bytes = std::size_t{image.width} * bpp;
    const std::size_t stride = row_bytes + (image.width % 2) * bpp;
    if (image.pixels.size() < row_bytes * image.height) {
        return Stop::PAST_IMAGE; // an image without its memory
    }
    if (stride == 0) {
        return Stop::COMPLETE;
    }
    if (size / stride < image.height) {
        return Stop::SHORT_DATA;
    }
    for (std::size_t row = 0; row < image.height; ++row) {
        std::memcpy(image.pixels.data() + row * row_bytes, data + row * stride, row_bytes);
    }
    return Stop::COMPLETE;
}

void rgb24(const Image& image, std::uint8_t* out)
{
    const std::size_t n = std::size_t{image.width} * image.height;
    const std::uint8_t* px = image.pixels.data();
    if (image.pixels.size() < n * pixel_bytes(image.format)) {
        // An image without its memory yet is black.
        std::fill_n(out, 3 * n, std::uint8_t{0});
        if (image.format == Pixels::INDEXED) {
            for (std::size_t i = 0; i < n; ++i) {
                std::memcpy(out + 3 * i, image.palette.data(), 3);
            }
        }
        return;
    }
    const auto five = [](unsigned c) { return static_cast<std::uint8_t>(c << 3 | c >> 2); };
    const auto six = [](unsigned c) { return static_cast<std::uint8_t>(c << 2 | c >> 4); };
    for (std::size_t i = 0; i < n; ++i, out += 3) {
        switch (image.format) {
        case Pixels::INDEXED: std::memcpy(out, image.palette.data() + 3 * px[i], 3); break;
        case Pixels::RGB555: {
            const unsigned w = u16(px + 2 * i);
            out[0] = five(w >> 10 & 31);
            out[1] = five(w >> 5 & 31);
            out[2] = five(w & 31);
            break;
        }
        case Pixels::RGB565: {
            const unsigned w = u16(px + 2 * i);
            out[0] = five(w >> 11 & 31);
            out[1] = six(w >> 5 & 63);
            out[2] = five(w & 31);
            break;
        }
        case Pixels::BGR24:
            out[0] = px[3 * i + 2];
            out[1] = px[3 * i + 1];
            out[2] = px[3 * i];
            break;
        }
    }
}

} // namespace tandemix::flc
