// SPDX-License-Identifier: MIT
#include "platform/console/console.h"

#include "platform/machine/shutdown.h"

#include <cstdio>
#include <string>
#include <unistd.h>

namespace tandemix::platform {

namespace {

// SGR 0: every attribute back to the terminal's own, its colours included.
constexpr const char* TERMINAL_COLOURS = "\x1b[0m";

// The ANSI colour number (30 + n foreground, 40 + n background) of each of
// the card's eight dark colours: the card's bits are blue 1, green 2, red 4,
// ANSI's red 1, green 2, blue 4.
constexpr int ANSI_OF_CARD[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string colours_sequence(int foreground, int background)
{
    return "\x1b[0;" + std::to_string(30 + ANSI_OF_CARD[foreground & 7]) + ";" +
           std::to_string(40 + ANSI_OF_CARD[background & 7]) + "m";
}

} // namespace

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
            sink_(TERMINAL_COLOURS);
        });
    }
}

void Console::reset_colours()
{
    if (reset_release_ != 0) {
        shutdown_.remove_release(reset_release_);
        reset_release_ = 0;
        sink_(TERMINAL_COLOURS);
    }
}

void Console::clear_in(int background)
{
    if (terminal_) {
        // The text attribute's colours, erase the whole screen, cursor to the
        // top left: the screen is the text attribute's background throughout.
        sink_(colours_sequence(TEXT_FOREGROUND, background) + "\x1b[2J\x1b[H");
        coloured();
    }
}

void Console::text_mode()
{
    clear_in(TEXT_BACKGROUND);
}

void Console::capture()
{
    captured_.clear();
    terminal_ = false;
    sink_ = [this](std::string_view text) { captured_.append(text); };
}

void Console::clear_screen()
{
    clear_in(background_);
}

void Console::set_background(int colour)
{
    background_ = colour;
}

} // namespace tandemix::platform
