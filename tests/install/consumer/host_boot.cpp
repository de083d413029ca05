// SPDX-License-Identifier: MIT
// Boots the real-time machine that the player runs on and sets mode 13h
// through the BIOS: with SDL's dummy video driver the window opens.
#include "platform/host/boot.h"
#include "platform/machine/registers.h"

#include <cstdio>

using namespace tandemix;

int main()
{
    auto machine = platform::boot_real_machine({}, "host_boot");
    platform::Registers regs{};
    regs.ax = 0x0013;
    machine->interrupt(0x10, regs);
    regs = {};
    regs.ax = 0x0F00;
    machine->interrupt(0x10, regs);
    std::printf("host_boot: video mode %02Xh\n", regs.ax & 0xFF);
    return (regs.ax & 0xFF) == 0x13 ? 0 : 1;
}
