// SPDX-License-Identifier: MIT
// A short fingerprint of a decoded frame, the same as the reference script's
// (tests/anim/make_reference.sh): FNV-1a 64 over the bytes, as 16 hex digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tandemix::test {

std::string fnv1a64_hex(const std::uint8_t* bytes, std::size_t size);

// The 768 bytes of a 6-bit Palette as 8-bit colours, (v << 2) | (v >> 4).
std::string palette_8bit(const std::uint8_t* palette);

} // namespace tandemix::test
