// SPDX-License-Identifier: MIT
#include "write/scan.h"

#include "tests/support/test_machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace tandemix {
namespace {

// Two ranges of bytes in DOS memory, each at `offset` in its own block.
struct Ranges {
    FarPtr a;
    FarPtr b;
};

// Each block gets one byte more than offset plus size, so that an empty vector still asks for a
// block of at least one byte; four bytes at offset 0 ask for five. The blocks are taken from t and
// not released here, so every call uses up more of its memory.
Ranges put(test::TestMachine& t, const std::vector<std::uint8_t>& a,
           const std::vector<std::uint8_t>& b, std::uint16_t offset = 0)
{
    FarPtr pa = ptr_add(t.block(offset + static_cast<std::uint32_t>(a.size()) + 1), offset);
    FarPtr pb = ptr_add(t.block(offset + static_cast<std::uint32_t>(b.size()) + 1), offset);
    // An empty vector may return a null data(), and memcpy must not be given a null pointer even
    // for a length of 0.
    if (!a.empty())
        std::memcpy(far_bytes(pa, static_cast<std::uint32_t>(a.size())), a.data(), a.size());
    if (!b.empty())
        std::memcpy(far_bytes(pb, static_cast<std::uint32_t>(b.size())), b.data(), b.size());
    return {pa, pb};
}

// Ten positions of a previous range of zeros and a current range that agrees
// with it exactly at the listed positions.
std::vector<std::uint8_t> agreeing_at(std::initializer_list<int> positions)
{
    // The filler 1 differs from the zeros of the previous range, so only the listed positions
    // agree: {4, 5, 6} gives 1 1 1 1 0 0 0 1 1 1. Positions must be below 10, because the indexing
    // below does not check them.
    std::vector<std::uint8_t> current(10, 1);
    for (int p : positions)
        current[static_cast<std::size_t>(p)] = 0;
    return current;
}

TEST(Scan, CountingRoutinesAtTheirEdges)
{
    test::TestMachine t;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> a, b;
        std::uint16_t n;
        // Both counts start at position 0 and stop at the first position that breaks them; they
        // are not totals. {9, 2, 3} against {1, 2, 3} gives same 0 although two later bytes agree,
        // and diff 1.
        std::uint16_t same, diff;
    } const cases[] = {
        {"equal ranges", {1, 2, 3, 4}, {1, 2, 3, 4}, 4, 4, 0},
        {"differ at 0", {9, 2, 3}, {1, 2, 3}, 3, 0, 1},
        {"differ everywhere", {1, 2, 3}, {4, 5, 6}, 3, 0, 3},
        {"count 0", {1}, {2}, 0, 0, 0},
        {"differ past n", {1, 2, 3}, {1, 2, 9}, 2, 2, 0},
    };
    for (const Case& c : cases) {
        Ranges r = put(t, c.a, c.b);
        EXPECT_EQ(mem_same_bytes(r.a, r.b, c.n), c.same) << c.name;
        EXPECT_EQ(mem_diff_bytes(r.a, r.b, c.n), c.diff) << c.name;
    }

    // The run includes its first byte and stops at the 7, giving 3 of 4. A count of 2 ends it
    // inside the run, and a count of 0 gives 0 without a first byte to compare.
    Ranges run = put(t, {5, 5, 5, 7}, {});
    EXPECT_EQ(mem_run_bytes(run.a, 4), 3);
    EXPECT_EQ(mem_run_bytes(run.a, 2), 2);
    EXPECT_EQ(mem_run_bytes(run.a, 0), 0);

    // Rows of 320 bytes that differ only in their last byte.
    std::vector<std::uint8_t> row(320, 0x42);
    std::vector<std::uint8_t> other = row;
    // The 320 bytes are 160 words, and the changed byte is one half of word 159. Words 0 to 158
    // therefore agree, and in the second row they also form a run of 159 equal words that the last
    // one breaks. The differing count is 0 because the very first words are equal.
    other.back() = 0x43;
    Ranges rows = put(t, row, other);
    EXPECT_EQ(mem_same_words(rows.a, rows.b, 160), 159);
    EXPECT_EQ(mem_diff_words(rows.a, rows.b, 160), 0);
    EXPECT_EQ(mem_run_words(rows.b, 160), 159);
}

// ptr_make takes the offset first, then the segment. 2000:0011 is linear 20011, which rounds up to
// 20012 and normalises to 2001:0002. An even pointer keeps its address but is still normalised,
// and rounding up offset FFFF has to carry into the segment, giving 3000:0000, instead of wrapping
// to 2000:0000.
TEST(Scan, RoundEvenMovesOddPointersUpAndNormalises)
{
    EXPECT_EQ(ptr_round_even(ptr_make(0x0011, 0x2000)), ptr_make(0x0002, 0x2001));
    EXPECT_EQ(ptr_round_even(ptr_make(0x0010, 0x2000)), ptr_make(0x0000, 0x2001));
    EXPECT_EQ(ptr_round_even(ptr_make(0xFFFF, 0x2000)), ptr_make(0x0000, 0x3000));
}

// The result is the start of the first group of m agreeing positions, or of a shorter group that
// reaches the end of the range, or else the full length of 10. changed_span_steps further down
// spells out the same rules.
TEST(Scan, ChangedSpanEndsWhereEnoughAgreeingPositionsBegin)
{
    test::TestMachine t;
    const std::vector<std::uint8_t> zeros(10, 0);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> current;
        std::uint16_t m;
        // With m 4, {7, 9} first agrees at 7, where only three positions are left; the group
        // breaks at 8, and the search gives up with 10 without trying 9. {6, 7, 9} has exactly
        // four positions left at 6, so the break at 8 only restarts the search, which then finds 9
        // agreeing up to the end.
        std::uint16_t expected;
    } const cases[] = {
        {"three agree at 4", agreeing_at({4, 5, 6}), 3, 4},
        {"group at 7 after a broken one at 4", agreeing_at({4, 5, 7, 8, 9}), 3, 7},
        {"lone agreeing 8", agreeing_at({8}), 3, 10},
        {"short end 8-9 reaches the end", agreeing_at({8, 9}), 3, 8},
        {"none agree", agreeing_at({}), 3, 10},
        {"short end at 7 broken at 8, 9 not tried", agreeing_at({7, 9}), 4, 10},
        {"group of 4 at 6 broken at 8, then 9 reaches the end", agreeing_at({6, 7, 9}), 4, 9},
        {"all agree", agreeing_at({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), 4, 0},
    };
    for (const Case& c : cases) {
        Ranges r = put(t, zeros, c.current);
        EXPECT_EQ(mem_changed_span(r.a, r.b, 10, c.m), c.expected) << c.name;
    }
}

// The threshold is 4 in every case, and n itself is the answer when no run qualifies. Only bytes
// inside the range count: with n 6 the threes at 3, 4 and 5 make a run of three, so the result is
// 6 although a fourth 3 follows.
TEST(Scan, FindRunReportsTheFirstLongRunInsideTheRange)
{
    test::TestMachine t;
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::uint16_t n;
        std::uint16_t expected;
    } const cases[] = {
        {"run of four at 3", {1, 2, 2, 3, 3, 3, 3, 4}, 8, 3},
        {"run cut by the range", {1, 2, 2, 3, 3, 3, 3, 4}, 6, 6},
        {"run reaching the range end", {1, 2, 3, 4, 4, 4, 4}, 7, 3},
        {"no run of four", {1, 2, 2, 2}, 4, 4},
        {"run at 0", {7, 7, 7, 7, 7}, 5, 0},
        {"range shorter than m", {7, 7, 7}, 3, 3},
    };
    for (const Case& c : cases) {
        Ranges r = put(t, c.bytes, {});
        EXPECT_EQ(mem_find_run(r.a, c.n, 4), c.expected) << c.name;
    }
}

TEST(Scan, CopiesGoInAscendingOrder)
{
    test::TestMachine t;
    // The 0xEE filler shows which destination bytes a copy left alone.
    Ranges r = put(t, {1, 2, 3, 4, 5, 6, 7, 8}, std::vector<std::uint8_t>(8, 0xEE));
    // An odd count is rounded down to whole words: 5 copies four bytes, and the fifth keeps its
    // filler.
    mem_copy_even(r.a, r.b, 5);
    EXPECT_EQ(std::vector<std::uint8_t>(far_bytes(r.b, 8), far_bytes(r.b, 8) + 8),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE}));
    // The byte copy takes the full odd count, so index 6 is written and index 7 is not.
    mem_copy_bytes(r.a, r.b, 7);
    EXPECT_EQ(far_bytes(r.b, 8)[6], 7);
    EXPECT_EQ(far_bytes(r.b, 8)[7], 0xEE);
    // A destination one byte into its source repeats the first byte.
    mem_copy_bytes(r.a, ptr_add(r.a, 1), 6);
    // Each byte written becomes the source of the next, so the 1 spreads over indices 1 to 6, and
    // the 8 at index 7 lies past the count. A copy that read two bytes before writing them would
    // give 1, 1, 2 at the start.
    EXPECT_EQ(std::vector<std::uint8_t>(far_bytes(r.a, 8), far_bytes(r.a, 8) + 8),
              (std::vector<std::uint8_t>{1, 1, 1, 1, 1, 1, 1, 8}));
}

// The word-at-a-time scans against plain loops, over every length up to 80
// and every start alignment, with ranges that differ, agree or run at chosen
// places.
TEST(Scan, WordScansAgreeWithPlainLoops)
{
    test::TestMachine t;
    // The largest use is offset 7 plus 80 bytes plus the 2 extra ones, 89 in all, so one pair of
    // blocks serves every round.
    const FarPtr block_a = t.block(128);
    const FarPtr block_b = t.block(128);
    // The fixed seed repeats the same data on each run, so a failure can be found again by the
    // offset, n and trial in its name.
    std::mt19937 random(7);
    for (std::uint16_t offset = 0; offset < 8; ++offset) {
        for (std::uint16_t n = 0; n <= 80; ++n) {
            for (int trial = 0; trial < 6; ++trial) {
                // The two bytes past n hold generated data too, so a scan that counts beyond its
                // range can give a wrong result, and the vectors are not empty at n 0.
                std::vector<std::uint8_t> a(n + 2u), b(n + 2u);
                // Mostly equal ranges with a few changed bytes, or mostly
                // different ones with a few equal bytes, or runs.
                for (std::size_t i = 0; i < a.size(); ++i) {
                    // Trials 0 to 3 draw from three values and trials 4 and 5 use a constant 9,
                    // which gives long runs. Even trials keep b equal to a except for about one
                    // byte in eight; odd trials flip the top bit except for about one in eight.
                    a[i] = static_cast<std::uint8_t>(trial < 4 ? random() % 3 : 9);
                    bool flip = (random() % 8) == 0;
                    b[i] = static_cast<std::uint8_t>(trial % 2 == 0 ? (flip ? a[i] + 1 : a[i])
                                                                    : (flip ? a[i] : a[i] ^ 0x80));
                }
                Ranges r{ptr_add(block_a, offset), ptr_add(block_b, offset)};
                std::memcpy(far_bytes(r.a, n + 2u), a.data(), a.size());
                std::memcpy(far_bytes(r.b, n + 2u), b.data(), b.size());
                std::string name = "offset " + std::to_string(offset) + " n " + std::to_string(n) +
                                   " trial " + std::to_string(trial);
                std::uint16_t same = 0, diff = 0, run = 0;
                while (same < n && a[same] == b[same])
                    ++same;
                while (diff < n && a[diff] != b[diff])
                    ++diff;
                while (run < n && b[run] == b[0])
                    ++run;
                EXPECT_EQ(mem_same_bytes(r.a, r.b, n), same) << name;
                EXPECT_EQ(mem_diff_bytes(r.a, r.b, n), diff) << name;
                EXPECT_EQ(mem_run_bytes(r.b, n), run) << name;

                // An odd n drops its last byte here: 5 bytes are 2 words.
                std::uint16_t words = static_cast<std::uint16_t>(n / 2);
                std::uint16_t same_w = 0, diff_w = 0, run_w = 0;
                // Two words are equal only if both their bytes are, so one differing byte makes
                // the whole word differ. The word counts can therefore not be had by halving the
                // byte counts.
                auto word_eq = [](const std::vector<std::uint8_t>& x, std::size_t i,
                                  const std::vector<std::uint8_t>& y, std::size_t j) {
                    return x[2 * i] == y[2 * j] && x[2 * i + 1] == y[2 * j + 1];
                };
                while (same_w < words && word_eq(a, same_w, b, same_w))
                    ++same_w;
                while (diff_w < words && !word_eq(a, diff_w, b, diff_w))
                    ++diff_w;
                while (run_w < words && word_eq(b, run_w, b, 0))
                    ++run_w;
                EXPECT_EQ(mem_same_words(r.a, r.b, words), same_w) << name;
                EXPECT_EQ(mem_diff_words(r.a, r.b, words), diff_w) << name;
                EXPECT_EQ(mem_run_words(r.b, words), run_w) << name;
            }
        }
    }
}

// The two search routines as their steps read, one position at a time.
std::uint16_t changed_span_steps(const std::vector<std::uint8_t>& a,
                                 const std::vector<std::uint8_t>& b, std::size_t n, std::size_t m)
{
    std::size_t search = 0;
    for (;;) {
        std::size_t k = search;
        while (k < n && a[k] != b[k])
            ++k;
        if (k == n)
            return static_cast<std::uint16_t>(n);
        // Fewer than m positions are left, so the group counts only if it agrees right up to the
        // end. A break returns n at once and does not resume the search.
        if (n - k < m) {
            for (std::size_t i = k; i < n; ++i) {
                if (a[i] != b[i])
                    return static_cast<std::uint16_t>(n);
            }
            return static_cast<std::uint16_t>(k);
        }
        // At least m positions remain, so j stays below n. With m 0 the loop does not run and the
        // first agreeing position is returned.
        std::size_t j = k;
        while (j < k + m && a[j] == b[j])
            ++j;
        if (j == k + m)
            return static_cast<std::uint16_t>(k);
        // Position j is known to differ, so the search resumes there. Because k itself agreed, j
        // is past k and the loop moves forward.
        search = j;
    }
}

std::uint16_t find_run_steps(const std::vector<std::uint8_t>& p, std::size_t n, std::size_t m)
{
    std::size_t q = 0;
    // A run never goes past n, so q stays at or below n and the unsigned subtraction cannot wrap.
    // With m 0 the first pass returns 0, even for an empty range.
    while (n - q >= m) {
        std::size_t r = 0;
        while (q + r < n && p[q + r] == p[q])
            ++r;
        if (r >= m)
            return static_cast<std::uint16_t>(q);
        // A run that is too short is skipped whole, since starting inside it would only find a
        // shorter one.
        q += r;
    }
    return static_cast<std::uint16_t>(n);
}

// The bit-block searches against their steps, over lengths that cross block
// boundaries, thresholds from 0 to past a block, and data from sparse to
// dense agreement and runs.
TEST(Scan, SearchRoutinesAgreeWithTheirSteps)
{
    test::TestMachine t;
    const FarPtr block_a = t.block(512);
    const FarPtr block_b = t.block(512);
    std::mt19937 random(9);
    const std::uint16_t thresholds[] = {0, 1, 2, 3, 4, 5, 7, 63, 64, 65, 70};
    for (int trial = 0; trial < 3000; ++trial) {
        std::size_t n = random() % 300;
        // 0 means that no position agrees and 8 that all do.
        auto agree_in_8 = static_cast<unsigned>(random() % 9); // how often a position agrees
        auto values = static_cast<unsigned>(1 + random() % 4); // few values make runs
        std::vector<std::uint8_t> a(n + 1), b(n + 1), p(n + 1);
        for (std::size_t i = 0; i <= n; ++i) {
            a[i] = static_cast<std::uint8_t>(random());
            // Adding 1 gives a different byte even for 255, which wraps to 0.
            b[i] = random() % 8 < agree_in_8 ? a[i] : static_cast<std::uint8_t>(a[i] + 1);
            p[i] = static_cast<std::uint8_t>(random() % values);
            if (i > 0 && random() % 4 == 0)
                p[i] = p[i - 1];
        }
        std::memcpy(far_bytes(block_a, 512), a.data(), a.size());
        std::memcpy(far_bytes(block_b, 512), b.data(), b.size());
        std::uint16_t n16 = static_cast<std::uint16_t>(n);
        for (std::uint16_t m : thresholds) {
            std::string name = "trial " + std::to_string(trial) + " n " + std::to_string(n) +
                               " m " + std::to_string(m);
            EXPECT_EQ(mem_changed_span(block_a, block_b, n16, m), changed_span_steps(a, b, n, m))
                << name;
        }
        // p overwrites a in the same block, so this must wait until the span comparisons above are
        // done.
        std::memcpy(far_bytes(block_a, 512), p.data(), p.size());
        for (std::uint16_t m : thresholds) {
            std::string name = "trial " + std::to_string(trial) + " n " + std::to_string(n) +
                               " m " + std::to_string(m);
            EXPECT_EQ(mem_find_run(block_a, n16, m), find_run_steps(p, n, m)) << name;
        }
    }
}

} // namespace
} // namespace tandemix
