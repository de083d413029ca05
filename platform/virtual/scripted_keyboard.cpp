// SPDX-License-Identifier: MIT
#include "platform/virtual/scripted_keyboard.h"

namespace tandemix::platform {

// Turns keys into events on the machine's queue, each pressing its key when it runs; text becomes
// one event per character, spaced by the gap.
void ScriptedKeyboard::type(std::uint16_t key, std::uint64_t at_ns)
{
    machine_.events().schedule(at_ns, [this, key](std::uint64_t) { keyboard_.press(key); });
}

void ScriptedKeyboard::type_text(std::string_view text, std::uint64_t at_ns, std::uint64_t gap_ns)
{
    for (char c : text) {
        type(bios_key_for_char(c), at_ns);
        at_ns += gap_ns;
    }
}

} // namespace tandemix::platform
