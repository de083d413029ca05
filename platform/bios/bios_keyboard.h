// SPDX-License-Identifier: MIT
// BIOS keyboard, int 16h: a buffer of up to 15 keys, each a scan code (high
// byte) and a character (low byte, 0 for keys without one), and the shift
// state byte. Host adaptors (the window, the terminal, a test's script) put
// keys in; the program takes them out.
#pragma once

#include "platform/machine/idle.h"
#include "platform/machine/machine.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

namespace tandemix::platform {

// Shift-state bits (BIOS data byte 0040:0017).
inline constexpr std::uint8_t SHIFT_RIGHT = 0x01;
inline constexpr std::uint8_t SHIFT_LEFT = 0x02;
inline constexpr std::uint8_t SHIFT_CTRL = 0x04;
inline constexpr std::uint8_t SHIFT_ALT = 0x08;
inline constexpr std::uint8_t SHIFT_SCROLL_LOCK = 0x10;
inline constexpr std::uint8_t SHIFT_NUM_LOCK = 0x20;
inline constexpr std::uint8_t SHIFT_CAPS_LOCK = 0x40;
inline constexpr std::uint8_t SHIFT_INSERT = 0x80;

// Scan codes of keys without a character of their own.
inline constexpr std::uint8_t SCAN_ESCAPE = 0x01;
inline constexpr std::uint8_t SCAN_BACKSPACE = 0x0E;
inline constexpr std::uint8_t SCAN_TAB = 0x0F;
inline constexpr std::uint8_t SCAN_ENTER = 0x1C;
inline constexpr std::uint8_t SCAN_F1 = 0x3B; // F1-F10 are 3Bh-44h
inline constexpr std::uint8_t SCAN_HOME = 0x47;
inline constexpr std::uint8_t SCAN_UP = 0x48;
inline constexpr std::uint8_t SCAN_PAGE_UP = 0x49;
inline constexpr std::uint8_t SCAN_LEFT = 0x4B;
inline constexpr std::uint8_t SCAN_RIGHT = 0x4D;
inline constexpr std::uint8_t SCAN_END = 0x4F;
inline constexpr std::uint8_t SCAN_DOWN = 0x50;
inline constexpr std::uint8_t SCAN_PAGE_DOWN = 0x51;
inline constexpr std::uint8_t SCAN_INSERT = 0x52;
inline constexpr std::uint8_t SCAN_DELETE = 0x53;

constexpr std::uint16_t bios_key(std::uint8_t scan, std::uint8_t character)
{
    return static_cast<std::uint16_t>((scan << 8) | character);
}

// The key that types ASCII `c` on a US keyboard (Shift or Ctrl as needed:
// 01h-1Ah are Ctrl with a letter), or 0 for a character no key types.
std::uint16_t bios_key_for_char(char c);
// The key for the key at `scan` with the shift state `shift`: its character
// (shifted, Ctrl or Alt as the BIOS gives them), or 0 when the BIOS keeps no
// key for that combination.
std::uint16_t bios_key_for_scan(std::uint8_t scan, std::uint8_t shift);

class BiosKeyboard final : public Device {
public:
    static constexpr std::size_t BUFFER_KEYS = 15;

    BiosKeyboard(Machine& machine, Idle& idle);

    // A key came: into the buffer, or dropped (false) when the buffer is full.
    bool press(std::uint16_t key);
    void set_shift_state(std::uint8_t shift) { shift_ = shift; }
    std::uint8_t shift_state() const { return shift_; }
    std::size_t waiting() const { return buffer_.size(); }

    // A host adaptor that puts keys in; asked before every service.
    void add_source(std::function<void()> poll);

    // Service 00h: removes and returns the next key, waiting until one comes.
    // In virtual time the clock moves on from event to event; with none left,
    // or none but retraces for an hour of machine time, no key can come and
    // the program is stopped with a message.
    std::uint16_t wait_key();
    // Service 01h: the next key without removing it, if any.
    std::optional<std::uint16_t> peek_key();

private:
    void call(Registers& r);
    void poll_sources();
    void wait_for_input();

    Machine& machine_;
    Idle& idle_;
    std::deque<std::uint16_t> buffer_;
    std::vector<std::function<void()>> sources_;
    std::uint8_t shift_ = 0;
    std::uint64_t waiting_since_ns_ = 0;
    static constexpr std::uint64_t VIRTUAL_WAIT_LIMIT_NS = 3600ull * 1'000'000'000;
};

} // namespace tandemix::platform
