// SPDX-License-Identifier: MIT
#include "platform/web/web_canvas.h"

#include <algorithm>
#include <cstring>
#include <emscripten.h>

// The page's half (web_host.js): the canvas's 2D context takes the RGBA bytes.
EM_JS(int, web_vga_open, (), { return Module.tandemixHost.vgaOpen() ? 1 : 0; });
EM_JS(void, web_vga_close, (), { Module.tandemixHost.vgaClose(); });
EM_JS(void, web_vga_draw, (const void* rgba), { Module.tandemixHost.vgaDraw(rgba); });
EM_JS(void, web_picture_draw, (const void* rgba, unsigned width, unsigned height),
      { Module.tandemixHost.pictureDraw(rgba, width, height); });

namespace tandemix::platform {

// Both buffers get their full size here, one byte a pixel for the copy and four for RGBA, so a
// retrace never allocates.
WebCanvas::WebCanvas()
    : shown_pixels_(VGA_PIXEL_BYTES), rgba_(static_cast<std::size_t>(VGA_PIXEL_BYTES) * 4u)
{
}

bool WebCanvas::open_vga()
{
    open_ = web_vga_open() != 0;
    // shown_pixels_ and shown_dac_ keep their contents across a close, so without this a first
    // picture equal to the last one would be taken as already on the canvas and not be drawn.
    stale_ = true;
    picture_shown_ = false;
    return open_;
}

void WebCanvas::close_vga()
{
    if (open_) {
        web_vga_close();
        open_ = false;
    }
    picture_shown_ = false;
}

void WebCanvas::retrace(std::uint64_t, std::uint32_t, const std::uint8_t* pixels,
                        const std::uint8_t* dac)
{
    if (!open_ || picture_shown_) {
        return;
    }
    // The colour registers are compared as well as the pixels, because a palette fade changes the
    // picture while every pixel index stays the same.
    if (!stale_ && std::memcmp(pixels, shown_pixels_.data(), VGA_PIXEL_BYTES) == 0 &&
        std::memcmp(dac, shown_dac_.data(), VGA_DAC_BYTES) == 0) {
        return;
    }
    std::memcpy(shown_pixels_.data(), pixels, VGA_PIXEL_BYTES);
    std::memcpy(shown_dac_.data(), dac, VGA_DAC_BYTES);
    stale_ = false;
    // 6-bit colour registers to 8 bits: the top bits repeated below, so that
    // 63 is 255 and 0 is 0.
    std::array<std::uint32_t, 256> colour{};
    for (std::size_t i = 0; i < 256; ++i) {
        auto wide = [&](std::size_t c) {
            auto v = static_cast<std::uint32_t>(dac[i * 3 + c] & 0x3Fu);
            return (v << 2) | (v >> 4);
        };
        // Red sits in the lowest byte and the alpha is full. Registers of 63, 0, 0 give
        // 0xFF0000FF, stored as the bytes FF 00 00 FF.
        colour[i] = wide(0) | (wide(1) << 8) | (wide(2) << 16) | 0xFF000000u;
    }
    for (std::size_t i = 0; i < VGA_PIXEL_BYTES; ++i) {
        std::uint32_t c = colour[pixels[i]];
        std::memcpy(&rgba_[i * 4], &c, 4); // RGBA in memory order on a little-endian host
    }
    web_vga_draw(rgba_.data());
}

void WebCanvas::show_picture(std::uint16_t width, std::uint16_t height, const std::uint8_t* pixels,
                             const std::uint8_t* palette)
{
    if (!open_ || width == 0 || height == 0) {
        return;
    }
    // From here retrace returns early, so the VGA cannot draw over the picture. open_vga and
    // close_vga clear the flag.
    picture_shown_ = true;
    std::array<std::uint32_t, 256> colour{};
    for (std::size_t i = 0; i < colour.size(); ++i) {
        // These colours are on the 0-255 scale already, so they are packed without the widening
        // that retrace gives the 6-bit registers.
        colour[i] = static_cast<std::uint32_t>(palette[i * 3]) |
                    static_cast<std::uint32_t>(palette[i * 3 + 1]) << 8 |
                    static_cast<std::uint32_t>(palette[i * 3 + 2]) << 16 | 0xFF000000u;
    }
    const std::size_t count = std::size_t{width} * height;
    // The vector keeps its memory from one picture to the next, so a run of frames of one size
    // allocates only for the first. The loop below overwrites every byte.
    picture_rgba_.resize(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        std::memcpy(&picture_rgba_[i * 4], &colour[pixels[i]], 4);
    }
    web_picture_draw(picture_rgba_.data(), width, height);
}

} // namespace tandemix::platform
