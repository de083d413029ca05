// SPDX-License-Identifier: MIT
#include "tests/support/frame_hash.h"

#include <cstdio>

namespace tandemix::test {

// Turns raw bytes into text that tests can compare: a hash in hex digits, or palette entries
// widened from 6 bits to 8.
std::string fnv1a64_hex(const std::uint8_t* bytes, std::size_t size)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= bytes[i];
        h *= 0x100000001b3ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

std::string palette_8bit(const std::uint8_t* palette)
{
    std::string out(768, '\0');
    for (std::size_t i = 0; i < 768; ++i) {
        // The top two bits refill the bottom, so full scale stays full: 63 gives 252 | 3 = 255,
        // and 32 gives 130.
        auto v = static_cast<unsigned>(palette[i] & 0x3F);
        out[i] = static_cast<char>((v << 2) | (v >> 4));
    }
    return out;
}

} // namespace tandemix::test
