// SPDX-License-Identifier: MIT
// BIOS video, int 10h: the display mode. Mode 3 (80 x 25 colour text) is the
// terminal; mode 13h (320 x 200, 256 colours) is shown by the display host
// and needs the VGA. The machine starts in mode 3. A mode that cannot be
// shown leaves the mode as it was.
#pragma once

#include "platform/console/console.h"
#include "platform/machine/machine.h"
#include "platform/video/display.h"
#include "platform/video/vga.h"

#include <cstdint>

namespace tandemix::platform {

inline constexpr std::uint8_t VIDEO_MODE_TEXT = 0x03;
inline constexpr std::uint8_t VIDEO_MODE_VGA = 0x13;

class BiosVideo final : public Device {
public:
    // `vga` is null on a machine without one: mode 13h then never takes.
    BiosVideo(Machine& machine, DisplayHost& display, Vga* vga);

    // Service 00h. Bit 7 of `mode` keeps display memory as it is; false when
    // the mode cannot be shown and the mode stays.
    bool set_mode(std::uint8_t mode);
    std::uint8_t mode() const { return mode_; }

private:
    void call(Registers& r);

    Machine& machine_;
    DisplayHost& display_;
    Vga* vga_;
    std::uint8_t mode_ = VIDEO_MODE_TEXT;
};

} // namespace tandemix::platform
