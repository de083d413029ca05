#include "platform/console/console.h"

#include "platform/machine/shutdown.h"

#include <cstdio>
#include <unistd.h>

namespace tandemix::platform {

Console::Console(Shutdown& shutdown) : shutdown_(shutdown), terminal_(::isatty(STDOUT_FILENO) == 1)
{
    sink_ = [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    };
}

Console::~Console()
{
    reset_colours();
}

void Console::write(std::string_view text)
{
    sink_(text);
}

void Console::coloured()
{
    if (reset_release_ == 0) {
        reset_release_ = shutdown_.add_release([this] {
            reset_release_ = 0;
            sink_("\x1b[0m");
        });
    }
}

void Console::reset_colours()
{
    if (reset_release_ != 0) {
        shutdown_.remove_release(reset_release_);
        reset_release_ = 0;
        sink_("\x1b[0m");
    }
}

void Console::text_mode()
{
    if (terminal_) {
        if (reset_release_ != 0) {
            shutdown_.remove_release(reset_release_);
            reset_release_ = 0;
        }
        sink_("\x1b[0m\x1b[2J\x1b[H");
    }
}

void Console::capture()
{
    captured_.clear();
    terminal_ = false;
    sink_ = [this](std::string_view text) { captured_.append(text); };
}

void Console::clear_screen()
{
    if (terminal_) {
        // Background colour, erase the whole screen, cursor to the top left.
        std::string sequence = "\x1b[" + std::to_string(40 + (background_ & 7)) + "m\x1b[2J\x1b[H";
        sink_(sequence);
        coloured();
    }
}

void Console::set_background(int colour)
{
    background_ = colour;
}

} // namespace tandemix::platform
