// SPDX-License-Identifier: MIT
// The console's colours on a terminal: text mode is light grey on black
// whatever the terminal's own colours, a cleared screen takes the background
// asked for in the card's colours, and the terminal's own colours come back
// at the console's end and at an early end, once.
#include "platform/console/console.h"
#include "platform/machine/shutdown.h"

#include <gtest/gtest.h>

#include <string>

namespace tandemix::platform {
namespace {

struct Ended {
    int status;
};

// A console on a terminal whose bytes go to `out`.
void on_terminal(Console& console, std::string& out)
{
    console.set_sink([&out](std::string_view text) { out.append(text); });
    console.set_terminal(true);
}

TEST(TerminalColours, AClearedScreenIsLightGreyOnTheCardsBackgroundColour)
{
    struct Case {
        int background;
        const char* name;
        const char* sequence;
    } cases[] = {
        {0, "black", "\x1b[0;37;40m\x1b[2J\x1b[H"}, {1, "blue", "\x1b[0;37;44m\x1b[2J\x1b[H"},
        {2, "green", "\x1b[0;37;42m\x1b[2J\x1b[H"}, {3, "cyan", "\x1b[0;37;46m\x1b[2J\x1b[H"},
        {4, "red", "\x1b[0;37;41m\x1b[2J\x1b[H"},   {5, "magenta", "\x1b[0;37;45m\x1b[2J\x1b[H"},
        {6, "brown", "\x1b[0;37;43m\x1b[2J\x1b[H"}, {7, "light grey", "\x1b[0;37;47m\x1b[2J\x1b[H"},
    };
    for (const Case& c : cases) {
        Shutdown shutdown;
        std::string out;
        {
            Console console(shutdown);
            on_terminal(console, out);
            console.set_background(c.background);
            console.clear_screen();
            EXPECT_EQ(out, c.sequence) << c.name;
            out.clear();
        }
        EXPECT_EQ(out, "\x1b[0m") << c.name << ": the terminal's own colours at the end";
    }
}

TEST(TerminalColours, TheTerminalsOwnColoursComeBackOnceAtEveryEnd)
{
    struct Case {
        const char* name;
        bool text_mode; // text mode set, else the screen cleared
        bool early;     // ended early (a signal, the window closed)
    } cases[] = {
        {"text mode, then the console's end", true, false},
        {"text mode, then an early end", true, true},
        {"a clear, then an early end", false, true},
    };
    const std::string own_colours = "\x1b[0m";
    for (const Case& c : cases) {
        Shutdown shutdown;
        shutdown.set_ending([](int status) { throw Ended{status}; });
        std::string out;
        {
            Console console(shutdown);
            on_terminal(console, out);
            if (c.text_mode) {
                console.text_mode();
                EXPECT_EQ(out, "\x1b[0;37;40m\x1b[2J\x1b[H") << c.name;
            } else {
                console.clear_screen();
            }
            console.write("text\n");
            out.clear();
            if (c.early) {
                EXPECT_THROW(shutdown.exit_now(143), Ended) << c.name;
                EXPECT_EQ(out, own_colours) << c.name;
                out.clear();
            }
        }
        EXPECT_EQ(out, c.early ? "" : own_colours) << c.name << ": once only";
    }
}

TEST(TerminalColours, NothingButTextReachesWhatIsNoTerminal)
{
    Shutdown shutdown;
    shutdown.set_ending([](int status) { throw Ended{status}; });
    std::string out;
    {
        Console console(shutdown);
        console.set_sink([&out](std::string_view text) { out.append(text); });
        console.set_terminal(false);
        console.text_mode();
        console.clear_screen();
        console.write("text\n");
        EXPECT_THROW(shutdown.exit_now(129), Ended);
    }
    EXPECT_EQ(out, "text\n");
}

} // namespace
} // namespace tandemix::platform
