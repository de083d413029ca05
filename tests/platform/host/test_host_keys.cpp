// SPDX-License-Identifier: MIT
// Keys as the host adaptors turn them into BIOS keys: terminal byte
// sequences and SDL scancodes (USB usage numbers).
#include "platform/bios/bios_keyboard.h"
#include "platform/host/boot.h"
#include "platform/host/sdl_window.h"
#include "platform/host/terminal.h"

#include <gtest/gtest.h>

namespace tandemix::platform {
namespace {

// Each expected key holds the scan code in its high byte and the character in its low one: 1E61h
// is scan code 1Eh with "a". Keys without a character, such as the arrows, have 0 there.
TEST(TerminalKeys, BytesBecomeTheKeysTheBiosGives)
{
    using Keys = std::vector<std::uint16_t>;
    struct Case {
        const char* name;
        std::string_view bytes;
        Keys keys;
    } cases[] = {
        {"letters and Enter", "aZ\r", {0x1E61, 0x2C5A, 0x1C0D}},
        {"Backspace sends 7Fh", "\x7f", {0x0E08}},
        {"Ctrl-C is a key", "\x03", {0x2E03}},
        {"Escape alone", "\x1b", {0x011B}},
        {"two Escapes", "\x1b\x1b", {0x011B, 0x011B}},
        {"Alt-x", "\x1bx", {0x2D00}},
        {"arrows", "\x1b[A\x1b[D\x1bOB", {0x4800, 0x4B00, 0x5000}},
        {"Ctrl-right", "\x1b[1;5C", {0x7400}},
        {"page down and delete", "\x1b[6~\x1b[3~", {0x5100, 0x5300}},
        {"F1 and F10", "\x1bOP\x1b[21~", {0x3B00, 0x4400}},
        {"Shift-F5", "\x1b[15;2~", {0x5800}},
        {"unknown sequence dropped", "\x1b[99~q", {0x1071}},
        {"cut-short sequence dropped", "\x1b[1;5", {}},
        {"bytes of other characters dropped", "\xc3\xa9!", {0x0221}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keys_from_terminal(c.bytes), c.keys) << c.name;
    }
}

// Takes the two steps from SDL to the BIOS together: modifiers become a shift state, the scancode
// becomes a PC scan code, and both give the key. Scancode 4 yields 1E61h, or 1E41h with Shift.
TEST(SdlKeys, ScancodesAndModifiersBecomeBiosKeys)
{
    struct Case {
        const char* name;
        int scancode;
        int modifiers;
        // 0 stands for a scancode that gives no BIOS key.
        std::uint16_t key;
    } cases[] = {
        {"a", 4, 0, 0x1E61},           {"Shift-a", 4, 0x0001, 0x1E41},
        {"Ctrl-c", 6, 0x0040, 0x2E03}, {"Caps Lock x", 27, 0x2000, 0x2D58},
        {"Enter", 40, 0, 0x1C0D},      {"Escape", 41, 0, 0x011B},
        {"up", 82, 0, 0x4800},         {"F12 has no key here", 69, 0, 0},
    };
    for (const Case& c : cases) {
        std::uint8_t shift = shift_state_of_sdl(c.modifiers);
        EXPECT_EQ(bios_key_for_scan(scan_code_of_sdl(c.scancode), shift), c.key) << c.name;
    }
}

} // namespace
} // namespace tandemix::platform

namespace tandemix::platform {
namespace {

TEST(WindowTitle, NamesTheAnimationAndCutsAVeryLongName)
{
    // With no animation the title is the bare program name, without the dash.
    EXPECT_EQ(window_title("tandemix", nullptr), "tandemix");
    EXPECT_EQ(window_title("tandemix", "films/rgb3.fli"), "tandemix \xE2\x80\x94 rgb3.fli");
    // 69,999 bytes of a three-byte character: the title keeps whole characters.
    std::string long_name;
    for (int i = 0; i < 23'333; ++i) {
        long_name += "\xE2\x82\xAC";
    }
    std::string title = window_title("tandemix", long_name.c_str());
    EXPECT_LT(title.size(), 220u);
    EXPECT_EQ(title.substr(title.size() - 3), "\xE2\x80\xA6");
    // Strips the program name and dash in front, then the three bytes of the ellipsis behind. What
    // is left comes from the long name alone, where every character takes three bytes, so a
    // remainder after division by 3 would show a split character.
    std::string kept = title.substr(std::string("tandemix \xE2\x80\x94 ").size());
    kept.resize(kept.size() - 3);
    EXPECT_EQ(kept.size() % 3, 0u) << "a character cut apart";
}

} // namespace
} // namespace tandemix::platform
