// SPDX-License-Identifier: MIT
#include "platform/machine/pc.h"

namespace tandemix::platform {

// Installs each device after the ones its constructor takes: Idle first, since four of the later
// five share it, and Pit before BiosTime.
PcDevices install_pc_devices(Machine& machine, DisplayHost& display)
{
    Idle& idle = machine.install(std::make_unique<Idle>(machine));
    Vga* vga = nullptr;
    if (machine.config().vga) {
        vga = &machine.install(std::make_unique<Vga>(machine, display, idle));
    }
    Pit& pit = machine.install(std::make_unique<Pit>(machine, idle));
    BiosTime& time = machine.install(std::make_unique<BiosTime>(machine, pit, idle));
    BiosKeyboard& keyboard = machine.install(std::make_unique<BiosKeyboard>(machine, idle));
    // The pointer is still null here when the configuration has no VGA.
    BiosVideo& video = machine.install(std::make_unique<BiosVideo>(machine, display, vga));
    // The order must match the members of PcDevices.
    return {idle, vga, pit, time, keyboard, video};
}

} // namespace tandemix::platform
