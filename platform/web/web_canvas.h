// SPDX-License-Identifier: MIT
// The display host of the web page: mode 13h on a 320 x 200 <canvas>, which
// the page shows at 4:3 with nearest-neighbour scaling. At every retrace
// whose picture differs from the one shown, the pixels go through the colour
// registers into RGBA and onto the canvas; the browser presents it when the
// program next yields (every idle wait does).
//
// A picture of another size (an FLC frame) can be shown in the VGA's place
// while mode 13h is set: the canvas takes that size, and the page shows it
// with square pixels, scaled to fit; a 320 x 200 one at 4:3 as the VGA's.
#pragma once

#include "platform/machine/machine.h"
#include "platform/video/display.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tandemix::platform {

class WebCanvas final : public DisplayHost, public Device {
public:
    WebCanvas();

    bool open_vga() override;
    void close_vga() override;
    void retrace(std::uint64_t first_frame, std::uint32_t count, const std::uint8_t* pixels,
                 const std::uint8_t* dac) override;

    // Draws `pixels` (width x height colour indices, rows top first with no
    // gap) through `palette` (256 x red, green, blue, each 0-255) in place of
    // the VGA's picture, which no retrace draws again until the mode is next
    // set. Nothing is drawn while mode 13h is not set.
    void show_picture(std::uint16_t width, std::uint16_t height, const std::uint8_t* pixels,
                      const std::uint8_t* palette);

private:
    bool open_ = false;
    bool stale_ = true;
    bool picture_shown_ = false; // show_picture's picture is on the canvas
    std::vector<std::uint8_t> shown_pixels_;
    std::array<std::uint8_t, VGA_DAC_BYTES> shown_dac_{};
    std::vector<std::uint8_t> rgba_;
    std::vector<std::uint8_t> picture_rgba_;
};

} // namespace tandemix::platform
