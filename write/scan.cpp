// SPDX-License-Identifier: MIT
// The scans take host pointers into the arena once per call and compare a
// group of lanes at a time: 16 bytes with SSE2 where the host has it, else 8
// bytes in a 64-bit word. A group compare gives one bit per lane, set where
// the two bytes are equal; the first difference, agreement or end of a run is
// then the lowest clear or set bit. Long equal stretches go 64 bytes a step.
// The two search routines build such bits for 64 positions at a time and find
// their groups with shifts and ANDs instead of stepping from group to group.
// Short tails go byte by byte.
#include "write/scan.h"

#include "sys/mem.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tandemix {

namespace {

#if defined(__SSE2__)

constexpr std::size_t LANES = 16;

__m128i load_lanes(const std::uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Bit i set where a[i] == b[i], for i below LANES.
unsigned equal_lanes(const std::uint8_t* a, const std::uint8_t* b)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load_lanes(a), load_lanes(b))));
}

// Bit i set where p[i] equals the repeated byte or word pattern.
struct Pattern {
    __m128i lanes;
};
Pattern byte_pattern(std::uint8_t v)
{
    return {_mm_set1_epi8(static_cast<char>(v))};
}
Pattern word_pattern(std::uint16_t w)
{
    return {_mm_set1_epi16(static_cast<short>(w))};
}
unsigned equal_lanes(const std::uint8_t* p, Pattern pattern)
{
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(load_lanes(p), pattern.lanes)));
}

// True when the 64 bytes at a and b are all equal: four compares, one mask.
bool equal_64(const std::uint8_t* a, const std::uint8_t* b)
{
    __m128i e =
        _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(load_lanes(a), load_lanes(b)),
                                    _mm_cmpeq_epi8(load_lanes(a + 16), load_lanes(b + 16))),
                      _mm_and_si128(_mm_cmpeq_epi8(load_lanes(a + 32), load_lanes(b + 32)),
                                    _mm_cmpeq_epi8(load_lanes(a + 48), load_lanes(b + 48))));
    return _mm_movemask_epi8(e) == 0xFFFF;
}
bool equal_64(const std::uint8_t* p, Pattern pattern)
{
    __m128i e = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(load_lanes(p), pattern.lanes),
                                            _mm_cmpeq_epi8(load_lanes(p + 16), pattern.lanes)),
                              _mm_and_si128(_mm_cmpeq_epi8(load_lanes(p + 32), pattern.lanes),
                                            _mm_cmpeq_epi8(load_lanes(p + 48), pattern.lanes)));
    return _mm_movemask_epi8(e) == 0xFFFF;
}

#else

constexpr std::size_t LANES = 8;

std::uint64_t load(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

constexpr std::uint64_t LOWS = 0x7F7F7F7F7F7F7F7Full;
// Multiplying the 0/1 flags in the low bit of each byte by this gathers them
// into the top byte, byte i's flag in bit 56 + i (the partial products never
// meet, so nothing carries).
constexpr std::uint64_t GATHER = 0x0102040810204080ull;

// Bit i set for each zero byte i of x, exact for every byte.
unsigned zero_bytes(std::uint64_t x)
{
    std::uint64_t zero = ~(((x & LOWS) + LOWS) | x | LOWS);
    return static_cast<unsigned>(((zero >> 7) * GATHER) >> 56);
}

unsigned equal_lanes(const std::uint8_t* a, const std::uint8_t* b)
{
    return zero_bytes(load(a) ^ load(b));
}

struct Pattern {
    std::uint64_t lanes;
};
Pattern byte_pattern(std::uint8_t v)
{
    return {0x0101010101010101ull * v};
}
Pattern word_pattern(std::uint16_t w)
{
    return {0x0001000100010001ull * w};
}
unsigned equal_lanes(const std::uint8_t* p, Pattern pattern)
{
    return zero_bytes(load(p) ^ pattern.lanes);
}

bool equal_64(const std::uint8_t* a, const std::uint8_t* b)
{
    std::uint64_t x = 0;
    for (std::size_t i = 0; i < 64; i += 8)
        x |= load(a + i) ^ load(b + i);
    return x == 0;
}
bool equal_64(const std::uint8_t* p, Pattern pattern)
{
    std::uint64_t x = 0;
    for (std::size_t i = 0; i < 64; i += 8)
        x |= load(p + i) ^ pattern.lanes;
    return x == 0;
}

#endif

constexpr unsigned ALL_LANES = (1u << LANES) - 1;
// Two groups per step in the long scans.
constexpr std::size_t STEP = 2 * LANES;
constexpr std::uint64_t ALL_STEP = (1ull << STEP) - 1;

std::size_t lowest(std::uint64_t bits)
{
    return static_cast<std::size_t>(std::countr_zero(bits));
}

// The first index below n where a and b differ, or n.
std::size_t same_prefix(const std::uint8_t* a, const std::uint8_t* b, std::size_t n)
{
    std::size_t i = 0;
    while (i + 64 <= n && equal_64(a + i, b + i)) {
        i += 64;
    }
    for (; i + STEP <= n; i += STEP) {
        std::uint64_t e = equal_lanes(a + i, b + i) |
                          static_cast<std::uint64_t>(equal_lanes(a + i + LANES, b + i + LANES))
                              << LANES;
        if (e != ALL_STEP) {
            return i + lowest(~e);
        }
    }
    for (; i + LANES <= n; i += LANES) {
        unsigned e = equal_lanes(a + i, b + i);
        if (e != ALL_LANES) {
            return i + lowest(~e);
        }
    }
    for (; i < n; ++i) {
        if (a[i] != b[i]) {
            return i;
        }
    }
    return n;
}

// The first index below n where a and b agree, or n.
std::size_t diff_prefix(const std::uint8_t* a, const std::uint8_t* b, std::size_t n)
{
    std::size_t i = 0;
    for (; i + LANES <= n; i += LANES) {
        unsigned e = equal_lanes(a + i, b + i);
        if (e != 0) {
            return i + lowest(e);
        }
    }
    for (; i < n; ++i) {
        if (a[i] == b[i]) {
            return i;
        }
    }
    return n;
}

// The first index below n where p differs from the repeated pattern (whose
// first lanes are p's own first bytes), or n.
std::size_t pattern_prefix(const std::uint8_t* p, Pattern pattern, std::size_t n)
{
    std::size_t i = 0;
    while (i + 64 <= n && equal_64(p + i, pattern)) {
        i += 64;
    }
    for (; i + STEP <= n; i += STEP) {
        std::uint64_t e = equal_lanes(p + i, pattern) |
                          static_cast<std::uint64_t>(equal_lanes(p + i + LANES, pattern)) << LANES;
        if (e != ALL_STEP) {
            return i + lowest(~e);
        }
    }
    for (; i + LANES <= n; i += LANES) {
        unsigned e = equal_lanes(p + i, pattern);
        if (e != ALL_LANES) {
            return i + lowest(~e);
        }
    }
    // The tail repeats with the pattern's period: a byte or a word.
    return i;
}

// The number of leading bytes equal to p[0], at most n (n > 0).
std::size_t run_prefix(const std::uint8_t* p, std::size_t n)
{
    std::size_t i = pattern_prefix(p, byte_pattern(p[0]), n);
    while (i < n && p[i] == p[0]) {
        ++i;
    }
    return i;
}

// The first word index below n (words) where a and b agree, or n.
std::size_t diff_word_prefix(const std::uint8_t* a, const std::uint8_t* b, std::size_t n)
{
    constexpr unsigned even_lanes = static_cast<unsigned>(0x5555555555555555ull & ALL_LANES);
    std::size_t bytes = 2 * n;
    std::size_t i = 0;
    for (; i + LANES <= bytes; i += LANES) {
        unsigned e = equal_lanes(a + i, b + i);
        unsigned words = e & (e >> 1) & even_lanes; // both bytes of a word agree
        if (words != 0) {
            return (i + lowest(words)) / 2;
        }
    }
    for (; i < bytes; i += 2) {
        if (a[i] == b[i] && a[i + 1] == b[i + 1]) {
            return i / 2;
        }
    }
    return n;
}

// The number of leading words equal to the first one, at most n (n > 0).
std::size_t run_word_prefix(const std::uint8_t* p, std::size_t n)
{
    std::uint16_t first;
    std::memcpy(&first, p, 2);
    std::size_t bytes = 2 * n;
    std::size_t i = pattern_prefix(p, word_pattern(first), bytes) & ~std::size_t{1};
    while (i < bytes && p[i] == p[0] && p[i + 1] == p[1]) {
        i += 2;
    }
    return i / 2;
}

std::uint16_t count(std::size_t n)
{
    return static_cast<std::uint16_t>(n);
}

// Positions per bit block of the search routines.
constexpr std::size_t BLOCK = 64;

// Bit i set where a and b agree at position base + i, for the positions of
// one block below n.
std::uint64_t agree_bits(const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
                         std::size_t base)
{
    std::uint64_t bits = 0;
    std::size_t end = std::min(n, base + BLOCK);
    std::size_t i = base;
    for (; i + LANES <= end; i += LANES) {
        bits |= static_cast<std::uint64_t>(equal_lanes(a + i, b + i)) << (i - base);
    }
    for (; i < end; ++i) {
        bits |= static_cast<std::uint64_t>(a[i] == b[i]) << (i - base);
    }
    return bits;
}

// Bit i set where the byte at base + i equals the byte before it, for the
// positions of one block below n; never for position 0.
std::uint64_t repeat_bits(const std::uint8_t* p, std::size_t n, std::size_t base)
{
    std::uint64_t bits = 0;
    std::size_t end = std::min(n, base + BLOCK);
    std::size_t i = std::max<std::size_t>(base, 1);
    for (; i + LANES <= end; i += LANES) {
        bits |= static_cast<std::uint64_t>(equal_lanes(p + i, p + i - 1)) << (i - base);
    }
    for (; i < end; ++i) {
        bits |= static_cast<std::uint64_t>(p[i] == p[i - 1]) << (i - base);
    }
    return bits;
}

// The two search routines step by step, for thresholds wider than a block.
std::size_t changed_span_by_steps(const std::uint8_t* prev, const std::uint8_t* cur, std::size_t n,
                                  std::size_t m)
{
    std::size_t search = 0;
    for (;;) {
        std::size_t k = search + diff_prefix(prev + search, cur + search, n - search);
        if (k == n) {
            return n;
        }
        if (n - k < m) {
            // A short agreeing end counts only when it reaches the range's end.
            return same_prefix(prev + k, cur + k, n - k) == n - k ? k : n;
        }
        std::size_t agree = same_prefix(prev + k, cur + k, m);
        if (agree == m) {
            return k;
        }
        search = k + agree;
    }
}

std::size_t find_run_by_steps(const std::uint8_t* bytes, std::size_t n, std::size_t m)
{
    std::size_t q = 0;
    while (n - q >= m) {
        std::size_t r = run_prefix(bytes + q, n - q);
        if (r >= m) {
            return q;
        }
        q += r;
    }
    return n;
}

} // namespace

std::uint16_t mem_same_bytes(FarPtr a, FarPtr b, std::uint16_t n)
{
    if (n == 0) {
        return 0;
    }
    return count(same_prefix(far_bytes(a, n), far_bytes(b, n), n));
}

std::uint16_t mem_same_words(FarPtr a, FarPtr b, std::uint16_t n)
{
    if (n == 0) {
        return 0;
    }
    std::uint32_t bytes = 2u * n;
    return count(same_prefix(far_bytes(a, bytes), far_bytes(b, bytes), bytes) / 2);
}

std::uint16_t mem_diff_bytes(FarPtr a, FarPtr b, std::uint16_t n)
{
    if (n == 0) {
        return 0;
    }
    return count(diff_prefix(far_bytes(a, n), far_bytes(b, n), n));
}

std::uint16_t mem_diff_words(FarPtr a, FarPtr b, std::uint16_t n)
{
    if (n == 0) {
        return 0;
    }
    std::uint32_t bytes = 2u * n;
    return count(diff_word_prefix(far_bytes(a, bytes), far_bytes(b, bytes), n));
}

std::uint16_t mem_run_bytes(FarPtr p, std::uint16_t n)
{
    if (n == 0) {
        return 0;
    }
    return count(run_prefix(far_bytes(p, n), n));
}

std::uint16_t mem_run_words(FarPtr p, std::uint16_t n)
{
    if (n == 0) {
        return 0;
    }
    return count(run_word_prefix(far_bytes(p, 2u * n), n));
}

void mem_copy_bytes(FarPtr source, FarPtr destination, std::uint16_t n)
{
    if (n == 0) {
        return;
    }
    const std::uint8_t* from = far_bytes(source, n);
    std::uint8_t* to = far_bytes(destination, n);
    if (to > from && to < from + n) {
        // Ascending order over an overlap repeats the source's first bytes.
        for (std::uint16_t i = 0; i < n; ++i) {
            to[i] = from[i];
        }
        return;
    }
    std::memmove(to, from, n);
}

void mem_copy_even(FarPtr source, FarPtr destination, std::uint16_t n)
{
    mem_copy_words(source, destination, static_cast<std::uint16_t>(n / 2));
}

FarPtr ptr_round_even(FarPtr p)
{
    // The sum is taken in 32 bits so that offset FFFFh moves on into the next
    // paragraph instead of wrapping to the start of its segment.
    return ptr_advance(p, p.offset & 1u);
}

std::uint16_t mem_changed_span(FarPtr a, FarPtr b, std::uint16_t n, std::uint16_t m)
{
    if (n == 0) {
        return 0;
    }
    const std::uint8_t* prev = far_bytes(a, n);
    const std::uint8_t* cur = far_bytes(b, n);
    if (m > BLOCK) {
        return count(changed_span_by_steps(prev, cur, n, m));
    }
    // The first m agreeing positions in a row: m shifted copies of the
    // agreeing bits ANDed, block by block, the next block giving the bits
    // shifted in.
    std::size_t blocks = (static_cast<std::size_t>(n) + BLOCK - 1) / BLOCK;
    std::uint64_t lo = agree_bits(prev, cur, n, 0);
    for (std::size_t block = 0; block < blocks; ++block) {
        std::uint64_t hi = block + 1 < blocks ? agree_bits(prev, cur, n, (block + 1) * BLOCK) : 0;
        std::uint64_t all = lo;
        for (unsigned s = 1; s < m; ++s) {
            all &= (lo >> s) | (hi << (BLOCK - s));
        }
        if (all != 0) {
            return count(block * BLOCK + static_cast<std::size_t>(std::countr_zero(all)));
        }
        lo = hi;
    }
    if (m == 0) {
        return n; // no agreeing position at all
    }
    // No group of m: the search ends at the first agreeing stretch that
    // starts within the last m - 1 positions, which counts only when it
    // reaches the range's end.
    std::size_t tail = n >= m ? static_cast<std::size_t>(n) - m + 1 : 0;
    for (std::size_t k = tail; k < n; ++k) {
        bool agrees = prev[k] == cur[k];
        bool starts = agrees && (k == 0 || prev[k - 1] != cur[k - 1]);
        if (starts) {
            return same_prefix(prev + k, cur + k, n - k) == n - k ? count(k) : n;
        }
    }
    return n;
}

std::uint16_t mem_find_run(FarPtr p, std::uint16_t n, std::uint16_t m)
{
    if (m <= 1 || n == 0) {
        return 0;
    }
    if (n < m) {
        return n;
    }
    const std::uint8_t* bytes = far_bytes(p, n);
    if (m > BLOCK) {
        return count(find_run_by_steps(bytes, n, m));
    }
    // A run of m starts at q where the m - 1 bytes after q each equal the
    // byte before them. The first such q is always the start of its run, and
    // the runs before it are shorter; a q that fits is inside the range.
    std::size_t blocks = (static_cast<std::size_t>(n) + BLOCK - 1) / BLOCK;
    std::uint64_t lo = repeat_bits(bytes, n, 0);
    for (std::size_t block = 0; block < blocks; ++block) {
        std::uint64_t hi = block + 1 < blocks ? repeat_bits(bytes, n, (block + 1) * BLOCK) : 0;
        std::uint64_t all = ~0ull;
        for (unsigned s = 1; s < m; ++s) {
            all &= (lo >> s) | (hi << (BLOCK - s));
        }
        if (all != 0) {
            return count(block * BLOCK + static_cast<std::size_t>(std::countr_zero(all)));
        }
        lo = hi;
    }
    return n;
}

} // namespace tandemix
