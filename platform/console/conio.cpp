// SPDX-License-Identifier: MIT
#include "platform/console/conio.h"

#include "platform/console/console.h"

#include <string>

namespace tandemix::platform {

namespace {

// Carries the program's console calls to the machine: the text mode goes through int 10h, the rest
// straight to its console. Texts are first copied out of machine memory. Formatted output is built
// up whole and sent in a single write.
std::string text_at(SegOff at)
{
    return std::string(machine().memory().text(at.segment, at.offset, SEGMENT_BYTES));
}

} // namespace

void con_text_mode(std::uint8_t mode)
{
    Registers r;
    r.ax = mode; // AH 00h: set video mode
    machine().interrupt(0x10, r);
}

void con_text_background(int colour)
{
    machine().console().set_background(colour);
}

void con_clear_screen()
{
    machine().console().clear_screen();
}

void con_printf(SegOff format, std::initializer_list<ConArg> args)
{
    std::string fmt = text_at(format);
    std::string out;
    const ConArg* next = args.begin();
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%' || i + 1 >= fmt.size()) {
            out += fmt[i];
            continue;
        }
        std::size_t j = i + 1;
        int width = 0;
        while (j < fmt.size() && fmt[j] >= '0' && fmt[j] <= '9') {
            width = width * 10 + (fmt[j] - '0');
            ++j;
        }
        char conversion = j < fmt.size() ? fmt[j] : '\0';
        std::string piece;
        if (conversion == '%') {
            piece = "%";
        } else if ((conversion == 's' || conversion == 'd') && next != args.end()) {
            // The argument's own type decides, not the letter: a number given to %s prints in
            // decimal.
            piece = next->is_text ? text_at(next->text) : std::to_string(next->number);
            ++next;
        } else {
            // Also reached when the arguments run out. For %5x, j - i + 1 is 3, so the width is
            // copied too.
            out.append(fmt, i, j - i + 1); // not a conversion of this library: as it stands
            i = j;
            continue;
        }
        // Padding goes on the left and nothing is cut: %2d turns 7 into a space and 7, and leaves
        // 123 whole.
        if (piece.size() < static_cast<std::size_t>(width)) {
            piece.insert(0, static_cast<std::size_t>(width) - piece.size(), ' ');
        }
        out += piece;
        i = j;
    }
    machine().console().write(out);
}

void con_puts(SegOff text)
{
    machine().console().write(text_at(text) + "\n");
}

} // namespace tandemix::platform
