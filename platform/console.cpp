/*
 * Sends text and screen control through one replaceable sink: standard output, flushed at each
 * write, or a string once capture() has run.
 */
#include "platform/console.h"

#include <cstdio>
#include <unistd.h>

namespace tandemix::platform {

Console::Console() : terminal_(::isatty(STDOUT_FILENO) == 1)
{
    sink_ = [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    };
}

void Console::write(std::string_view text) { sink_(text); }

void Console::capture()
{
    captured_.clear();
    // Keeps clear_screen() from putting escape sequences into the captured text.
    terminal_ = false;
    sink_ = [this](std::string_view text) { captured_.append(text); };
}

void Console::clear_screen()
{
    if (terminal_) {
        // Background colour, erase the whole screen, cursor to the top left.
        std::string sequence = "\x1b[" + std::to_string(40 + (background_ & 7)) + "m\x1b[2J\x1b[H";
        sink_(sequence);
    }
}

// Shows at the next clear_screen(), which uses the low three bits: 12 gives code 44.
void Console::set_background(int colour) { background_ = colour; }

} // namespace tandemix::platform
