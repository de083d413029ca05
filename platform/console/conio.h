// SPDX-License-Identifier: MIT
// The console text library as the program calls it: text mode, background
// colour, clearing the screen, formatted output and line output.
//
// Texts live in machine memory and are passed by segment:offset. Formatted
// output knows "%s" (a text in machine memory), "%d" with an optional width
// ("%2d": right-aligned in at least two columns) and "%%". Each call's text
// reaches standard output before the call returns.
#pragma once

#include "platform/machine/machine.h"

#include <cstdint>
#include <initializer_list>

namespace tandemix::platform {

// An argument of con_printf: a text in machine memory or a signed number.
struct ConArg {
    ConArg(SegOff at) : is_text(true), text(at) {}
    ConArg(int value) : number(value) {}
    bool is_text = false;
    SegOff text{};
    int number = 0;
};

// Selects a BIOS text mode (3: 80 x 25 colour) through int 10h.
void con_text_mode(std::uint8_t mode);
// The background colour (0-7) that clearing uses.
void con_text_background(int colour);
// Clears the whole screen and puts the cursor at the top left.
void con_clear_screen();
void con_printf(SegOff format, std::initializer_list<ConArg> args = {});
// Writes the text, then a line end.
void con_puts(SegOff text);

} // namespace tandemix::platform
