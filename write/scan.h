// SPDX-License-Identifier: MIT
// Run-scanning routines of the compressors: how far two ranges agree or
// differ, how long a run of equal values is, where the changed stretch of a
// row ends and where the next long run begins; two block copies; making an
// end position even.
//
// A range is a far pointer and a 16-bit count and lies within its pointer's
// segment (offset plus length in bytes at most 65,536). Byte routines count
// bytes, word routines count 16-bit words compared as whole words. Results are
// counts or positions from 0 to the count asked; only the copies write.
#pragma once

#include "sys/far.h"

#include <cstdint>

namespace tandemix {

// The index of the first position below n where a and b hold different bytes,
// or n when the first n bytes agree.
std::uint16_t mem_same_bytes(FarPtr a, FarPtr b, std::uint16_t n);
// The same over n 16-bit words.
std::uint16_t mem_same_words(FarPtr a, FarPtr b, std::uint16_t n);
// The index of the first position below n where a and b hold the same byte,
// or n when none of the first n agree.
std::uint16_t mem_diff_bytes(FarPtr a, FarPtr b, std::uint16_t n);
// The same over n 16-bit words; a word agrees when both its bytes do.
std::uint16_t mem_diff_words(FarPtr a, FarPtr b, std::uint16_t n);
// The number of leading bytes at p equal to the first one, at most n; 0 when
// n is 0.
std::uint16_t mem_run_bytes(FarPtr p, std::uint16_t n);
// The same over n 16-bit words, compared with the first word.
std::uint16_t mem_run_words(FarPtr p, std::uint16_t n);

// Copies n bytes in ascending address order (source first): a destination
// that starts inside the source repeats the source's first bytes.
void mem_copy_bytes(FarPtr source, FarPtr destination, std::uint16_t n);
// Copies n / 2 16-bit words in ascending order; an odd last byte stays.
void mem_copy_even(FarPtr source, FarPtr destination, std::uint16_t n);

// p moved up to the next even address when it is odd, normalised.
FarPtr ptr_round_even(FarPtr p);

// The length of the changed stretch at the start of a range of n positions
// (a previous, b current): the first position where m agreeing positions in a
// row begin. When the first agreeing position found lies within the last
// m - 1, it ends the stretch only if every position after it agrees as well;
// otherwise, and when no position agrees, the result is n.
std::uint16_t mem_changed_span(FarPtr a, FarPtr b, std::uint16_t n, std::uint16_t m);
// The position of the first run of at least m equal bytes lying wholly within
// the first n bytes at p, or n when there is none. Runs are measured once each
// and only inside the range.
std::uint16_t mem_find_run(FarPtr p, std::uint16_t n, std::uint16_t m);

// The normalised pointer `bytes` past p (a 32-bit distance, any offset).
constexpr FarPtr ptr_advance(FarPtr p, std::uint32_t bytes)
{
    std::uint32_t offset = static_cast<std::uint32_t>(p.offset) + bytes;
    return {static_cast<std::uint16_t>(offset & 0x0F),
            static_cast<std::uint16_t>(p.segment + (offset >> 4))};
}

} // namespace tandemix
