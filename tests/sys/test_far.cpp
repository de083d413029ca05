// SPDX-License-Identifier: MIT
#include "sys/far.h"
#include "sys/mem.h"
#include "tests/support/test_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace tandemix {
namespace {

// Tests far pointers and the memory services built on them: pointer arithmetic, the heap's limits,
// text reads and block copies. The first test works on plain values; the others need a machine,
// since their pointers refer to its memory. For 1234:5678 the linear address is 0x12340 + 0x5678 =
// 0x179B8, which normalises to 179B:0008.
TEST(FarPtr, PiecesLinearAddressAndNormalising)
{
    FarPtr p = ptr_make(0x5678, 0x1234);
    EXPECT_EQ(ptr_normalise(p), ptr_make(0x0008, 0x179B));
    EXPECT_EQ(ptr_linear(p), 0x179B8u);
    EXPECT_EQ(ptr_linear(ptr_normalise(p)), 0x179B8u);
    EXPECT_EQ(ptr_offset(0x12345678u), 0x5678);
    EXPECT_EQ(ptr_segment(0x12345678u), 0x1234);
    EXPECT_EQ(ptr_offset(p), 0x5678);
    EXPECT_EQ(ptr_segment(p), 0x1234);
    EXPECT_EQ(ptr_normalise(ptr_make(0xFFFF, 0xFFFF)), ptr_make(0x000F, 0x0FFE)); // segment wraps
}

TEST(FarHeap, BlocksComeFromDosMemoryAtOffsetZeroUntilItRunsOut)
{
    // Leaves room for three 64 KiB blocks above 0x2050 paragraphs.
    test::TestMachine t(platform::MachineConfig{.conventional_bytes = 0x2050 * 16 + 3 * 65536});
    // Both sizes are refused while memory is still free: 65,516 bytes is the most one block may
    // have.
    EXPECT_TRUE(ptr_is_null(mem_alloc(65517)));
    EXPECT_TRUE(ptr_is_null(mem_alloc(65535)));
    std::vector<FarPtr> blocks;
    for (int i = 0; i < 3; ++i) {
        FarPtr b = mem_alloc(65516);
        ASSERT_FALSE(ptr_is_null(b)) << i;
        EXPECT_EQ(b.offset, 0);
        blocks.push_back(b);
    }
    EXPECT_TRUE(ptr_is_null(mem_alloc(65516)));
    mem_free(blocks[1]);
    // The freed middle block is the only gap left, so the smaller request lands at the same
    // address.
    EXPECT_EQ(mem_alloc(1000), blocks[1]);
    mem_free(FAR_NULL); // ignored
}

TEST(FarText, TextsStopAtTheirTerminatorTheLimitOrTheSegmentsEnd)
{
    test::TestMachine t;
    FarPtr name = mem_alloc_text("C:\\ANIM\\A.FLI");
    ASSERT_FALSE(ptr_is_null(name));
    EXPECT_EQ(far_text(name), "C:\\ANIM\\A.FLI");
    EXPECT_EQ(far_text(name, 2), "C:");
    EXPECT_EQ(far_text(mem_alloc_text("")), "");

    // A text with no terminator before its segment ends is cut there, not
    // read on into the next segment.
    FarPtr block = mem_alloc(1000);
    std::fill_n(far_bytes(block, 1000), 1000, 'z');
    // The segment lies 0xFFF paragraphs below the block's, so offset 0xFFFC is the block's byte
    // 12. The last 4 bytes of that segment are bytes 12 to 15, and a read that went on would pick
    // up the 'z' at byte 16.
    FarPtr tail = ptr_make(0xFFFC, static_cast<std::uint16_t>(block.segment - 0x1000 + 1));
    std::uint8_t* end = far_bytes(tail, 4);
    std::copy_n("abcd", 4, end);
    EXPECT_EQ(far_text(tail), "abcd");

    // The NUL counts too: 65,515 characters need exactly the 65,516 bytes allowed.
    EXPECT_TRUE(ptr_is_null(mem_alloc_text(std::string(65516, 'x'))));
    EXPECT_FALSE(ptr_is_null(mem_alloc_text(std::string(65515, 'x'))));
    // Lengths whose size, cut to 16 bits, would ask for a small block.
    for (std::size_t length : {65520u, 65535u, 65536u, 70000u, 131072u}) {
        // For example, 131,072 characters and a NUL are 131,073 bytes, which cut to 16 bits would
        // be 1.
        EXPECT_TRUE(ptr_is_null(mem_alloc_text(std::string(length, 'x')))) << length;
    }
}

TEST(BlockOps, CopyAndClearWordsOrZeroBytesWithCountZeroDoNothing)
{
    test::TestMachine t;
    FarPtr a = t.block(64);
    FarPtr b = t.block(64);
    std::uint8_t* pa = far_bytes(a, 64);
    std::uint8_t* pb = far_bytes(b, 64);
    // Values 1 to 64 contain no zero, so a cleared byte stands out.
    std::iota(pa, pa + 64, 1);
    std::fill(pb, pb + 64, 0xEE);
    mem_copy_words(a, b, 0);
    mem_zero(a, 0);
    mem_zero_words(a, 0);
    EXPECT_EQ(pa[0], 1);
    EXPECT_EQ(pb[0], 0xEE);
    mem_copy_words(a, b, 5); // source first
    // Five words are 10 bytes; the eleventh keeps its 0xEE.
    EXPECT_EQ(std::vector<std::uint8_t>(pb, pb + 11),
              (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xEE}));
    mem_zero(b, 3);
    EXPECT_EQ(pb[2], 0);
    EXPECT_EQ(pb[3], 4);
    // This count is in words, so 3 clears bytes 0 to 5, where mem_zero above cleared 3 bytes.
    mem_zero_words(b, 3);
    EXPECT_EQ(pb[5], 0);
    EXPECT_EQ(pb[6], 7);
}

TEST(BlockOps, CopyRunsInAscendingOrderOverAnOverlap)
{
    test::TestMachine t;
    FarPtr a = t.block(16);
    std::uint8_t* p = far_bytes(a, 16);
    std::iota(p, p + 16, 1);
    // One word up: every word read is one just written, as with a word move.
    mem_copy_words(a, ptr_add(a, 2), 4);
    // A copy that protected the overlap, as memmove does, would give 1, 2, 1, 2, 3, 4, 5, 6, 7, 8
    // instead.
    EXPECT_EQ(std::vector<std::uint8_t>(p, p + 10),
              (std::vector<std::uint8_t>{1, 2, 1, 2, 1, 2, 1, 2, 1, 2}));
}

} // namespace
} // namespace tandemix
