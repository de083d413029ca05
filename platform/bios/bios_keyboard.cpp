// SPDX-License-Identifier: MIT
#include "platform/bios/bios_keyboard.h"

#include "platform/machine/clock.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tandemix::platform {

namespace {

// US layout: scan code, character unshifted, character with Shift.
struct KeyCap {
    std::uint8_t scan;
    char normal;
    char shifted;
};
constexpr KeyCap KEY_CAPS[] = {
    {0x02, '1', '!'}, {0x03, '2', '@'},  {0x04, '3', '#'}, {0x05, '4', '$'}, {0x06, '5', '%'},
    {0x07, '6', '^'}, {0x08, '7', '&'},  {0x09, '8', '*'}, {0x0A, '9', '('}, {0x0B, '0', ')'},
    {0x0C, '-', '_'}, {0x0D, '=', '+'},  {0x10, 'q', 'Q'}, {0x11, 'w', 'W'}, {0x12, 'e', 'E'},
    {0x13, 'r', 'R'}, {0x14, 't', 'T'},  {0x15, 'y', 'Y'}, {0x16, 'u', 'U'}, {0x17, 'i', 'I'},
    {0x18, 'o', 'O'}, {0x19, 'p', 'P'},  {0x1A, '[', '{'}, {0x1B, ']', '}'}, {0x1E, 'a', 'A'},
    {0x1F, 's', 'S'}, {0x20, 'd', 'D'},  {0x21, 'f', 'F'}, {0x22, 'g', 'G'}, {0x23, 'h', 'H'},
    {0x24, 'j', 'J'}, {0x25, 'k', 'K'},  {0x26, 'l', 'L'}, {0x27, ';', ':'}, {0x28, '\'', '"'},
    {0x29, '`', '~'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'}, {0x2D, 'x', 'X'}, {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'}, {0x30, 'b', 'B'},  {0x31, 'n', 'N'}, {0x32, 'm', 'M'}, {0x33, ',', '<'},
    {0x34, '.', '>'}, {0x35, '/', '?'},  {0x39, ' ', ' '},
};

// Control characters that Ctrl with a key other than a letter types.
struct CtrlKey {
    std::uint8_t scan;
    std::uint8_t character;
};
constexpr CtrlKey CTRL_KEYS[] = {
    {0x03, 0x00}, {0x07, 0x1E}, {0x0C, 0x1F}, {0x1A, 0x1B},
    {0x1B, 0x1D}, {0x2B, 0x1C}, {0x1C, 0x0A}, {0x0E, 0x7F},
};

// Linear search by scan code; nullptr for a key that has no character in the table, which
// bios_key_for_scan turns into 0.
const KeyCap* cap_of_scan(std::uint8_t scan)
{
    for (const KeyCap& cap : KEY_CAPS) {
        if (cap.scan == scan) {
            return &cap;
        }
    }
    return nullptr;
}

// Knows lower case only, so callers pass a cap's normal character, which is lower case for each
// letter key.
bool is_letter(char c)
{
    return c >= 'a' && c <= 'z';
}

// Keys without a character: the BIOS's codes for them alone, with Shift, with
// Ctrl and with Alt (0 where it keeps no key).
struct ExtendedKey {
    std::uint8_t scan, shifted, ctrl, alt;
};
constexpr ExtendedKey EXTENDED_KEYS[] = {
    {SCAN_HOME, SCAN_HOME, 0x77, 0},       {SCAN_UP, SCAN_UP, 0, 0},
    {SCAN_PAGE_UP, SCAN_PAGE_UP, 0x84, 0}, {SCAN_LEFT, SCAN_LEFT, 0x73, 0},
    {SCAN_RIGHT, SCAN_RIGHT, 0x74, 0},     {SCAN_END, SCAN_END, 0x75, 0},
    {SCAN_DOWN, SCAN_DOWN, 0, 0},          {SCAN_PAGE_DOWN, SCAN_PAGE_DOWN, 0x76, 0},
    {SCAN_INSERT, SCAN_INSERT, 0, 0},      {SCAN_DELETE, SCAN_DELETE, 0, 0},
};

} // namespace

// Returns 0 when the BIOS keeps no key for the combination. When several modifiers are held, Alt
// wins over Ctrl and Ctrl over Shift. Function keys, keys without a character and the four switch
// keys are settled first, so that the character tables see only what is left.
std::uint16_t bios_key_for_scan(std::uint8_t scan, std::uint8_t shift)
{
    bool shifted = (shift & (SHIFT_LEFT | SHIFT_RIGHT)) != 0;
    bool ctrl = (shift & SHIFT_CTRL) != 0;
    bool alt = (shift & SHIFT_ALT) != 0;
    if (scan >= SCAN_F1 && scan < SCAN_F1 + 10) {
        auto n = static_cast<std::uint8_t>(scan - SCAN_F1);
        // Each modifier has its own run of ten codes, to which the key's offset from F1 is added:
        // Shift with F3 gives n = 2 and 0x54 + 2 = 0x56.
        std::uint8_t code = alt ? 0x68 : ctrl ? 0x5E : shifted ? 0x54 : SCAN_F1;
        return bios_key(static_cast<std::uint8_t>(code + n), 0);
    }
    for (const ExtendedKey& key : EXTENDED_KEYS) {
        if (key.scan == scan) {
            std::uint8_t code = alt ? key.alt : ctrl ? key.ctrl : shifted ? key.shifted : key.scan;
            // A 0 in the table means no key at all, as for Alt with Home, and must not become a
            // key with scan code 0.
            return code == 0 ? 0 : bios_key(code, 0);
        }
    }
    switch (scan) {
    case SCAN_ESCAPE: return alt ? 0 : bios_key(scan, 0x1B);
    case SCAN_BACKSPACE: return alt ? 0 : bios_key(scan, ctrl ? 0x7F : 0x08);
    // Shift with Tab keeps the scan code but has character 0, which tells it from a plain Tab.
    case SCAN_TAB: return alt || ctrl ? 0 : shifted ? bios_key(scan, 0) : bios_key(scan, 0x09);
    case SCAN_ENTER: return alt ? 0 : bios_key(scan, ctrl ? 0x0A : 0x0D);
    default: break;
    }
    const KeyCap* cap = cap_of_scan(scan);
    if (cap == nullptr) {
        return 0;
    }
    if (alt) {
        // Alt with a digit row key: 78h-83h; with a letter: the scan code alone.
        if (scan >= 0x02 && scan <= 0x0D) {
            // The row's scan codes run without a gap, so one offset serves: '1' gives 0x76 + 0x02
            // = 0x78 and '=' gives 0x76 + 0x0D = 0x83.
            return bios_key(static_cast<std::uint8_t>(0x76 + scan), 0);
        }
        return is_letter(cap->normal) ? bios_key(scan, 0) : 0;
    }
    if (ctrl) {
        if (is_letter(cap->normal)) {
            // Letters map to 1 to 26 by their place in the alphabet: Ctrl with 'c' gives 3.
            return bios_key(scan, static_cast<std::uint8_t>(cap->normal - 'a' + 1));
        }
        for (const CtrlKey& key : CTRL_KEYS) {
            if (key.scan == scan) {
                return bios_key(scan, key.character);
            }
        }
        return 0;
    }
    bool caps = (shift & SHIFT_CAPS_LOCK) != 0 && is_letter(cap->normal);
    // Shift and Caps Lock cancel out on a letter: with both, 'a' stays 'a'. As caps is false for
    // other keys, '1' with both still gives '!'.
    char c = shifted != caps ? cap->shifted : cap->normal;
    return bios_key(scan, static_cast<std::uint8_t>(c));
}

// The reverse way, from a character to a key that types it; 0 when no key does. The switch comes
// first because 0x08, 0x09, 0x0A and 0x0D would otherwise be found below as Ctrl with H, I, J and
// M.
std::uint16_t bios_key_for_char(char c)
{
    auto code = static_cast<std::uint8_t>(c);
    switch (code) {
    case 0x1B: return bios_key(SCAN_ESCAPE, code);
    case 0x0D:
    case 0x0A: return bios_key(SCAN_ENTER, code);
    case 0x08: return bios_key(SCAN_BACKSPACE, code);
    case 0x09: return bios_key(SCAN_TAB, code);
    default: break;
    }
    if (code >= 0x01 && code <= 0x1A) {
        for (const KeyCap& cap : KEY_CAPS) {
            // Code 3 looks for 'c' and so gets scan code 0x2E, with the character still 3.
            if (cap.normal == static_cast<char>('a' + code - 1)) {
                return bios_key(cap.scan, code);
            }
        }
    }
    for (const CtrlKey& key : CTRL_KEYS) {
        if (key.character == code && key.scan != SCAN_ENTER) {
            return bios_key(key.scan, code);
        }
    }
    for (const KeyCap& cap : KEY_CAPS) {
        if (cap.normal == c || cap.shifted == c) {
            return bios_key(cap.scan, code);
        }
    }
    return 0;
}

// The handler keeps this object's address, so the object must outlive every call of the vector.
BiosKeyboard::BiosKeyboard(Machine& machine, Idle& idle) : machine_(machine), idle_(idle)
{
    machine_.set_vector(0x16, [this](Registers& r) { call(r); });
}

// A full buffer refuses the new key and keeps those already there; false tells the caller that the
// key was not taken.
bool BiosKeyboard::press(std::uint16_t key)
{
    if (buffer_.size() >= BUFFER_KEYS) {
        return false;
    }
    buffer_.push_back(key);
    return true;
}

void BiosKeyboard::add_source(std::function<void()> poll)
{
    sources_.push_back(std::move(poll));
}

// Runs the sources in the order they were added. A source must not call peek_key or wait_key,
// which would come back here without end.
void BiosKeyboard::poll_sources()
{
    for (auto& source : sources_) {
        source();
    }
}

// The key stays in the buffer, so the next wait_key returns the same one.
std::optional<std::uint16_t> BiosKeyboard::peek_key()
{
    poll_sources();
    if (buffer_.empty()) {
        return std::nullopt;
    }
    return buffer_.front();
}

std::uint16_t BiosKeyboard::wait_key()
{
    poll_sources();
    // Taken once, before the loop, so that the limit in wait_for_input counts the whole wait and
    // does not start again at each event.
    waiting_since_ns_ = machine_.clock().peek_ns();
    while (buffer_.empty()) {
        wait_for_input();
        poll_sources();
    }
    std::uint16_t key = buffer_.front();
    buffer_.pop_front();
    return key;
}

void BiosKeyboard::wait_for_input()
{
    Clock& clock = machine_.clock();
    std::optional<std::uint64_t> due = machine_.events().next_due_ns();
    // Virtual time moves here only from event to event, so with none due the wait could never end.
    // The comparison before the subtraction keeps an overdue event from wrapping the unsigned
    // difference to a huge wait.
    if (clock.is_virtual()) {
        // Retraces come for ever in mode 13h: a key that has not come within
        // an hour of machine time is not coming either.
        if (!due ||
            (*due > waiting_since_ns_ && *due - waiting_since_ns_ > VIRTUAL_WAIT_LIMIT_NS)) {
            std::fprintf(stderr, "tandemix: the program waits for a key that nothing will type\n");
            std::abort();
        }
        auto& virtual_clock = static_cast<VirtualClock&>(clock);
        // An event already overdue must not turn the clock back, hence the larger of the two
        // times.
        virtual_clock.set(std::max(virtual_clock.peek_ns(), *due));
    } else {
        // Host keys are looked for at least every 10 ms.
        std::uint64_t deadline = clock.peek_ns() + 10'000'000;
        // An event due in 3 ms ends the wait after 3 ms, not 10.
        clock.idle_until(due ? std::min(deadline, *due) : deadline);
    }
    // Runs what has come due before wait_key polls again, since an event may be what brings the
    // key.
    machine_.deliver_events();
}

void BiosKeyboard::call(Registers& r)
{
    switch (r.ah()) {
    case 0x00: // wait for a key and remove it: AH scan code, AL character
        r.ax = wait_key();
        break;
    case 0x01: { // is a key waiting: ZF clear and AX the key, ZF set when none
        idle_.reading(Reading::clock);
        std::optional<std::uint16_t> key = peek_key();
        r.set_zero(!key);
        if (key) {
            // With no key waiting, AX keeps the caller's value and only ZF tells the result.
            r.ax = *key;
        }
        break;
    }
    case 0x02: // shift state: AL the shift-state byte
        idle_.reading(Reading::clock);
        poll_sources();
        r.set_al(shift_);
        break;
    default: // the enhanced and typematic services: not present, registers unchanged
        break;
    }
}

} // namespace tandemix::platform
