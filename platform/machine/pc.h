// SPDX-License-Identifier: MIT
// The PC's devices on a machine: BIOS video, time and keyboard, the VGA
// (left out when the machine has none), the interval timer, and the idle
// logic that the clock-reading devices share. Host adaptors come from the
// caller: the display host here, key sources added to the keyboard.
#pragma once

#include "platform/bios/bios_keyboard.h"
#include "platform/bios/bios_time.h"
#include "platform/bios/bios_video.h"
#include "platform/bios/pit.h"
#include "platform/machine/idle.h"
#include "platform/machine/machine.h"
#include "platform/video/display.h"
#include "platform/video/vga.h"

namespace tandemix::platform {

struct PcDevices {
    Idle& idle;
    Vga* vga; // null without a VGA
    Pit& pit;
    BiosTime& time;
    BiosKeyboard& keyboard;
    BiosVideo& video;
};

// Installs the devices; `display` must live as long as the machine.
PcDevices install_pc_devices(Machine& machine, DisplayHost& display);

} // namespace tandemix::platform
