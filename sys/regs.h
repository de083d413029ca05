// SPDX-License-Identifier: MIT
// The register image of one software interrupt and the general call.
#pragma once

#include "sys/far.h"

#include <cstddef>
#include <cstdint>

namespace tandemix {

// RegBlock, 16 bytes: ax, bx, cx, dx, si, di, ds, es, each 16-bit. `al` is the
// low byte of ax and is stored first, `ah` the high byte.
#pragma pack(push, 1)
struct RegBlock {
    std::uint16_t ax, bx, cx, dx, si, di, ds, es;

    std::uint8_t al() const { return static_cast<std::uint8_t>(ax & 0xFF); }
    std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
    void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
    void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
};
#pragma pack(pop)
static_assert(sizeof(RegBlock) == 16);
static_assert(offsetof(RegBlock, ax) == 0 && offsetof(RegBlock, bx) == 2 &&
              offsetof(RegBlock, cx) == 4 && offsetof(RegBlock, dx) == 6 &&
              offsetof(RegBlock, si) == 8 && offsetof(RegBlock, di) == 10 &&
              offsetof(RegBlock, ds) == 12 && offsetof(RegBlock, es) == 14);

// Bit 0 of the flags word: the DOS function failed.
inline constexpr std::uint16_t FLAG_CARRY = 0x0001;

// Loads the registers from the RegBlock at `in`, raises interrupt `number`
// (its low byte), stores the registers after it in the RegBlock at `out` (which
// may be `in`) and returns the flags as they were right after the interrupt.
std::uint16_t sys_intcall(std::uint16_t number, FarPtr in, FarPtr out);

} // namespace tandemix
