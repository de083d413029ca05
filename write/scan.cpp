// The scans take host pointers into the arena once per call and then compare
// eight bytes at a time (four such words per step in the byte scans): the
// first differing byte of two words is the lowest non-zero byte of their XOR
// on this little-endian host, and the first agreeing byte the lowest zero byte
// of it, found with the borrow trick (x - 0x01...) & ~x & 0x80..., whose
// lowest flag is always exact. Short tails go byte by byte.
#include "write/scan.h"

#include "sys/mem.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace tandemix {

namespace {

constexpr std::uint64_t ONES = 0x0101010101010101ull;
constexpr std::uint64_t HIGHS = 0x8080808080808080ull;
constexpr std::uint64_t WORD_ONES = 0x0001000100010001ull;
constexpr std::uint64_t WORD_HIGHS = 0x8000800080008000ull;

std::uint64_t load(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::size_t first_set_byte(std::uint64_t x)
{
    return static_cast<std::size_t>(std::countr_zero(x)) / 8;
}

// The first index below n where a and b differ, or n.
std::size_t same_prefix(const std::uint8_t* a, const std::uint8_t* b, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        std::uint64_t x0 = load(a + i) ^ load(b + i);
        std::uint64_t x1 = load(a + i + 8) ^ load(b + i + 8);
        std::uint64_t x2 = load(a + i + 16) ^ load(b + i + 16);
        std::uint64_t x3 = load(a + i + 24) ^ load(b + i + 24);
        if ((x0 | x1 | x2 | x3) != 0) {
            if (x0 != 0) return i + first_set_byte(x0);
            if (x1 != 0) return i + 8 + first_set_byte(x1);
            if (x2 != 0) return i + 16 + first_set_byte(x2);
            return i + 24 + first_set_byte(x3);
        }
    }
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x = load(a + i) ^ load(b + i);
        if (x != 0) {
            return i + first_set_byte(x);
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
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x = load(a + i) ^ load(b + i);
        std::uint64_t zero = (x - ONES) & ~x & HIGHS;
        if (zero != 0) {
            return i + first_set_byte(zero);
        }
    }
    for (; i < n; ++i) {
        if (a[i] == b[i]) {
            return i;
        }
    }
    return n;
}

// The number of leading bytes equal to p[0], at most n (n > 0).
std::size_t run_prefix(const std::uint8_t* p, std::size_t n)
{
    const std::uint64_t pattern = ONES * p[0];
    std::size_t i = 0;
    for (; i + 32 <= n; i += 32) {
        std::uint64_t x0 = load(p + i) ^ pattern;
        std::uint64_t x1 = load(p + i + 8) ^ pattern;
        std::uint64_t x2 = load(p + i + 16) ^ pattern;
        std::uint64_t x3 = load(p + i + 24) ^ pattern;
        if ((x0 | x1 | x2 | x3) != 0) {
            if (x0 != 0) return i + first_set_byte(x0);
            if (x1 != 0) return i + 8 + first_set_byte(x1);
            if (x2 != 0) return i + 16 + first_set_byte(x2);
            return i + 24 + first_set_byte(x3);
        }
    }
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x = load(p + i) ^ pattern;
        if (x != 0) {
            return i + first_set_byte(x);
        }
    }
    for (; i < n; ++i) {
        if (p[i] != p[0]) {
            return i;
        }
    }
    return n;
}

// The first word index below n (words) where a and b agree, or n.
std::size_t diff_word_prefix(const std::uint8_t* a, const std::uint8_t* b, std::size_t n)
{
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        std::uint64_t x = load(a + 2 * i) ^ load(b + 2 * i);
        std::uint64_t zero = (x - WORD_ONES) & ~x & WORD_HIGHS;
        if (zero != 0) {
            return i + static_cast<std::size_t>(std::countr_zero(zero)) / 16;
        }
    }
    for (; i < n; ++i) {
        if (a[2 * i] == b[2 * i] && a[2 * i + 1] == b[2 * i + 1]) {
            return i;
        }
    }
    return n;
}

// The number of leading words equal to the first one, at most n (n > 0).
std::size_t run_word_prefix(const std::uint8_t* p, std::size_t n)
{
    std::uint16_t first;
    std::memcpy(&first, p, 2);
    const std::uint64_t pattern = WORD_ONES * first;
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        std::uint64_t x = load(p + 2 * i) ^ pattern;
        if (x != 0) {
            return i + first_set_byte(x) / 2;
        }
    }
    for (; i < n; ++i) {
        if (p[2 * i] != p[0] || p[2 * i + 1] != p[1]) {
            return i;
        }
    }
    return n;
}

std::uint16_t count(std::size_t n) { return static_cast<std::uint16_t>(n); }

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
    std::size_t search = 0;
    for (;;) {
        std::size_t k = search + diff_prefix(prev + search, cur + search, n - search);
        if (k == n) {
            return n;
        }
        if (n - k < m) {
            // A short agreeing end counts only when it reaches the range's end.
            return same_prefix(prev + k, cur + k, n - k) == n - k ? count(k) : n;
        }
        std::size_t agree = same_prefix(prev + k, cur + k, m);
        if (agree == m) {
            return count(k);
        }
        search = k + agree;
    }
}

std::uint16_t mem_find_run(FarPtr p, std::uint16_t n, std::uint16_t m)
{
    if (n < m || n == 0) {
        return n;
    }
    const std::uint8_t* bytes = far_bytes(p, n);
    std::size_t q = 0;
    while (n - q >= m) {
        std::size_t r = run_prefix(bytes + q, n - q);
        if (r >= m) {
            return count(q);
        }
        q += r;
    }
    return n;
}

} // namespace tandemix
