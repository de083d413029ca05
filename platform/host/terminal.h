// SPDX-License-Identifier: MIT
// Keys from the terminal, when standard input is one. The terminal is put in
// raw mode (no line editing, no echo, no signal keys: Ctrl-C is the key
// 2E03h, as the BIOS gives it) the first time the program uses a keyboard
// service, and given back on every way out: a normal end, an early exit
// through the release actions, and a crash signal.
#pragma once

#include "platform/bios/bios_keyboard.h"
#include "platform/machine/machine.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tandemix::platform {

class Shutdown;

// BIOS keys for bytes that a terminal sends: characters, Enter, Backspace
// (7Fh), Escape alone, Alt with a character (Escape before it), and the
// cursor, editing and function keys as VT100 and xterm encode them (also
// with their Shift, Alt and Ctrl forms). What the BIOS keeps no key for is
// dropped. An Escape at the end of `bytes` is Escape alone.
std::vector<std::uint16_t> keys_from_terminal(std::string_view bytes);

class Terminal final : public Device {
public:
    // Takes keys only when standard input is a terminal. While raw mode is
    // on, a release action of `shutdown` gives the terminal back if the
    // program ends early.
    Terminal(BiosKeyboard& keyboard, Shutdown& shutdown);
    ~Terminal() override;
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

private:
    void poll();
    void enter_raw_mode();
    void leave_raw_mode();

    BiosKeyboard& keyboard_;
    Shutdown& shutdown_;
    bool raw_ = false;
    int release_id_ = 0;
};

} // namespace tandemix::platform
