// SPDX-License-Identifier: MIT
#include "platform/bios/bios_video.h"

#include <cstring>

namespace tandemix::platform {

namespace {
// Switches the display between terminal text and VGA pictures, for int 10h and for direct callers
// of set_mode. The shared state is mode_: set_mode writes it only once a mode is accepted, and
// service 0Fh answers from it. Leaving mode 13h closes what entering it opened.
constexpr std::uint8_t KEEP_MEMORY = 0x80;
}

BiosVideo::BiosVideo(Machine& machine, DisplayHost& display, Vga* vga)
    : machine_(machine), display_(display), vga_(vga)
{
    machine_.set_vector(0x10, [this](Registers& r) { call(r); });
}

bool BiosVideo::set_mode(std::uint8_t value)
{
    auto mode = static_cast<std::uint8_t>(value & ~KEEP_MEMORY);
    bool clear = (value & KEEP_MEMORY) == 0;
    if (mode == VIDEO_MODE_VGA) {
        // A repeated mode 13h skips open_vga but still clears memory unless bit 7 is set.
        if (vga_ == nullptr || (mode_ != VIDEO_MODE_VGA && !display_.open_vga())) {
            return false;
        }
        if (clear) {
            std::memset(machine_.memory().at(VGA_SEGMENT, 0, 0xFFFF), 0, 0xFFFF);
            // The memset ends at offset FFFEh, so the segment's last byte needs its own write.
            machine_.memory().write8(linear_address(VGA_SEGMENT, 0xFFFF), 0);
        }
        mode_ = mode;
        vga_->show_pictures(true);
        return true;
    }
    if (mode == VIDEO_MODE_TEXT) {
        if (mode_ == VIDEO_MODE_VGA) {
            // Not null here: mode_ becomes 13h only with a VGA.
            vga_->show_pictures(false);
            display_.close_vga();
        }
        mode_ = mode;
        if (clear) {
            machine_.console().text_mode();
        }
        return true;
    }
    return false;
}

void BiosVideo::call(Registers& r)
{
    switch (r.ah()) {
    case 0x00: // set the display mode in AL; nothing comes back
        set_mode(r.al());
        break;
    case 0x0F: // current mode: AL mode, AH columns, BH display page
        r.set_al(mode_);
        r.set_ah(mode_ == VIDEO_MODE_VGA ? 40 : 80);
        r.set_bh(0);
        break;
    default: // cursor, palette, character and scrolling services: registers unchanged
        break;
    }
}

} // namespace tandemix::platform
