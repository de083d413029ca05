// The display host of the web page: mode 13h on a 320 x 200 <canvas>, which
// the page shows at 4:3 with nearest-neighbour scaling. At every retrace
// whose picture differs from the one shown, the pixels go through the colour
// registers into RGBA and onto the canvas; the browser presents it when the
// program next yields (every idle wait does).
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

private:
    bool open_ = false;
    bool stale_ = true;
    std::vector<std::uint8_t> shown_pixels_;
    std::array<std::uint8_t, VGA_DAC_BYTES> shown_dac_{};
    std::vector<std::uint8_t> rgba_;
};

} // namespace tandemix::platform
