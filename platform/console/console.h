// The console text library's host side: the program's standard output.
//
// Text goes out at once (each call's text shows before the next step begins).
// Tests capture it instead. Screen control (clear, background colour) reaches
// the terminal as ANSI sequences only when standard output is a terminal.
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
    void clear_screen();
    void set_background(int colour);
    // Text mode 3 was set: the terminal's colours back to its own and the
    // screen cleared, as the BIOS clears it.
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

    void coloured();
    void reset_colours();
};

} // namespace tandemix::platform
