// SPDX-License-Identifier: MIT
// The processor registers that a software interrupt sees and gives back.
#pragma once

#include <cstdint>

namespace tandemix::platform {

// Keeps the registers as whole 16-bit words and derives byte halves and flags from them by
// masking, so a byte setter leaves the other half alone and a flag setter leaves the other flags
// alone.
inline constexpr std::uint16_t FLAG_CARRY_BIT = 0x0001;
inline constexpr std::uint16_t FLAG_ZERO_BIT = 0x0040;
inline constexpr std::uint16_t FLAG_INTERRUPT_BIT = 0x0200;

struct Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, ds = 0, es = 0;
    std::uint16_t flags = 0x0202; // interrupts enabled, reserved bit 1 set

    std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
    std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
    std::uint8_t bl() const { return static_cast<std::uint8_t>(bx & 0xFF); }
    std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
    std::uint8_t dl() const { return static_cast<std::uint8_t>(dx & 0xFF); }
    std::uint8_t dh() const { return static_cast<std::uint8_t>(dx >> 8); }
    void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
    // The byte widens to int before the shift, so no bits are lost: with ax 0x1234, set_ah(0x4C)
    // gives 0x0034 | 0x4C00 = 0x4C34.
    void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
    void set_bl(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0xFF00) | v); }
    void set_bh(std::uint8_t v) { bx = static_cast<std::uint16_t>((bx & 0x00FF) | (v << 8)); }
    void set_dl(std::uint8_t v) { dx = static_cast<std::uint16_t>((dx & 0xFF00) | v); }

    bool carry() const { return (flags & FLAG_CARRY_BIT) != 0; }
    void set_carry(bool on)
    {
        // From the initial 0x0202, on gives 0x0203 and off gives 0x0202 again.
        flags =
            static_cast<std::uint16_t>(on ? (flags | FLAG_CARRY_BIT) : (flags & ~FLAG_CARRY_BIT));
    }
    void set_zero(bool on)
    {
        flags = static_cast<std::uint16_t>(on ? (flags | FLAG_ZERO_BIT) : (flags & ~FLAG_ZERO_BIT));
    }
    // A DOS failure: carry set and the error code in AX.
    void fail(std::uint16_t dos_error)
    {
        // Overwrites both halves, so fail(2) leaves AH 0 and AL 2.
        ax = dos_error;
        // Carry then stays set until set_carry(false) or a direct write to flags.
        set_carry(true);
    }
};

} // namespace tandemix::platform
