// SPDX-License-Identifier: MIT
// The keyboard of virtual time: keys that a test types at machine times.
#pragma once

#include "platform/bios/bios_keyboard.h"
#include "platform/machine/machine.h"

#include <cstdint>
#include <string_view>

namespace tandemix::platform {

class ScriptedKeyboard final : public Device {
public:
    ScriptedKeyboard(Machine& machine, BiosKeyboard& keyboard)
        : machine_(machine), keyboard_(keyboard)
    {
    }

    // The key (scan code high, character low) comes at machine time `at_ns`,
    // delivered like any hardware event; a time already past means at once.
    void type(std::uint16_t key, std::uint64_t at_ns);
    // Each character of `text` as its key, `gap_ns` apart from `at_ns` on.
    void type_text(std::string_view text, std::uint64_t at_ns, std::uint64_t gap_ns = 0);
    void set_shift_state(std::uint8_t shift) { keyboard_.set_shift_state(shift); }

private:
    Machine& machine_;
    BiosKeyboard& keyboard_;
};

} // namespace tandemix::platform
