// SPDX-License-Identifier: MIT
// The console text library's host side: the program's standard output.
//
// Text goes out at once (each call's text shows before the next step begins).
// Tests capture it instead. Screen control (clear, colours) reaches the
// terminal as ANSI sequences only when standard output is a terminal. Text
// mode shows light grey on black, the card's attribute 07h, whatever colours
// the terminal has of its own; those come back at every end: the console's
// destruction, or a release action when the program ends early.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tandemix::platform {

class Shutdown;

class Console {
public:
    using Sink = std::function<void(std::string_view)>;

    // Writes to the host's standard output; a colour sent to the terminal is
    // reset by a release action of `shutdown` if the program ends early.
    explicit Console(Shutdown& shutdown);
    // Puts the terminal's colours back if the program changed them.
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void write(std::string_view text);
    // Clears the screen in light grey on the background colour.
    void clear_screen();
    // The background (the card's colours 0-7, black to light grey) that
    // clearing uses from then on.
    void set_background(int colour);
    // Text mode 3 was set: the screen cleared in light grey on black, as the
    // BIOS clears it.
    void text_mode();

    // Text written since capture began, instead of standard output.
    void capture();
    const std::string& captured() const { return captured_; }
    void set_sink(Sink sink) { sink_ = std::move(sink); }
    // Whether screen control sequences reach a terminal.
    bool is_terminal() const { return terminal_; }
    void set_terminal(bool on) { terminal_ = on; }

private:
    Shutdown& shutdown_;
    Sink sink_;
    std::string captured_;
    bool terminal_ = false;
    int background_ = 0;
    // A colour was sent to the terminal: it is reset when the program ends.
    int reset_release_ = 0;

    // Light grey (the text attribute's foreground) and black.
    static constexpr int TEXT_FOREGROUND = 7;
    static constexpr int TEXT_BACKGROUND = 0;

    void clear_in(int background);
    void coloured();
    void reset_colours();
};

} // namespace tandemix::platform
