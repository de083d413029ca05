// SPDX-License-Identifier: MIT
#include "tests/support/test_machine.h"

#include <cstdlib>
#include <cstring>

namespace tandemix::test {

namespace {

// Builds a whole machine in the order its parts depend on each other, then hands out DOS memory
// from it. The machine owns the clock, display and keyboard, and the fixture keeps plain pointers
// to them.
std::unique_ptr<platform::VirtualClock> new_clock(platform::VirtualClock*& keep,
                                                  std::uint64_t boot_time_of_day_ns)
{
    auto clock = std::make_unique<platform::VirtualClock>(boot_time_of_day_ns);
    keep = clock.get();
    return clock;
}

} // namespace

// Members initialise in declaration order: the devices need the display, and the scripted keyboard
// needs the devices' keyboard.
TestMachine::TestMachine(platform::MachineConfig config, std::uint64_t boot_time_of_day_ns)
    : machine_(config, new_clock(clock_, boot_time_of_day_ns)), scope_(machine_),
      display_(&machine_.install(std::make_unique<platform::VirtualDisplay>(machine_))),
      devices_(platform::install_pc_devices(machine_, *display_)),
      keyboard_(&machine_.install(
          std::make_unique<platform::ScriptedKeyboard>(machine_, devices_.keyboard)))
{
    machine_.console().capture();
}

FarPtr TestMachine::block(std::uint32_t bytes)
{
    std::uint16_t largest = 0;
    // Rounds up to 16-byte paragraphs: 30 bytes take 2. Zero bytes still ask for 1 below.
    auto paragraphs = static_cast<std::uint16_t>((bytes + 15) / 16);
    std::uint16_t segment =
        machine_.dos_memory().allocate(paragraphs == 0 ? 1 : paragraphs, largest);
    if (segment == 0) {
        std::abort();
    }
    std::memset(machine_.memory().at(segment, 0, bytes), 0, bytes);
    return ptr_make(0, segment);
}

FarPtr TestMachine::text(const std::string& text)
{
    FarPtr p = block(static_cast<std::uint32_t>(text.size() + 1));
    far_put_text(p, text);
    return p;
}

} // namespace tandemix::test
