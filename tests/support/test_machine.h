// SPDX-License-Identifier: MIT
// A machine in virtual time for one test, made current for its lifetime: the
// PC's devices (the VGA unless the config leaves it out), a virtual display
// that records every retrace, a scripted keyboard, the console captured.
#pragma once

#include "platform/console/console.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/virtual/scripted_keyboard.h"
#include "platform/virtual/virtual_display.h"
#include "sys/far.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tandemix::test {

class TestMachine {
public:
    // `boot_time_of_day_ns`: the local time of day at which the machine starts.
    explicit TestMachine(platform::MachineConfig config = {},
                         std::uint64_t boot_time_of_day_ns = 0);

    platform::Machine& machine() { return machine_; }
    platform::VirtualClock& clock() { return *clock_; }
    platform::Dos& dos() { return machine_.dos(); }
    platform::VirtualDisplay& display() { return *display_; }
    platform::ScriptedKeyboard& keyboard() { return *keyboard_; }
    // The VGA, or null when the config leaves it out.
    platform::Vga* vga() { return devices_.vga; }
    platform::Pit& pit() { return devices_.pit; }
    platform::BiosTime& bios_time() { return devices_.time; }
    platform::BiosKeyboard& bios_keyboard() { return devices_.keyboard; }

    // A NUL-terminated copy of `text` in DOS memory taken for the test.
    FarPtr text(const std::string& text);
    // `bytes` bytes of DOS memory at offset 0 of their segment, zero-filled.
    FarPtr block(std::uint32_t bytes);

private:
    platform::VirtualClock* clock_;
    platform::Machine machine_;
    platform::Machine::Scope scope_;
    platform::VirtualDisplay* display_;
    platform::PcDevices devices_;
    platform::ScriptedKeyboard* keyboard_;
};

} // namespace tandemix::test
