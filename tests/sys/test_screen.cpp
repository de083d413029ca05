// SPDX-License-Identifier: MIT
#include "sys/screen.h"
#include "tests/support/test_machine.h"

#include <gtest/gtest.h>

namespace tandemix {
namespace {

// Checks the default palette and the Screen records that describe display memory and screens
// allocated on the DOS heap. The records are read through far pointers, so a TestMachine has to
// exist before a screen is asked for. The allocation tests also count the heap's blocks after
// freeing or after a failure, which shows a record or pixel block that was left behind.
TEST(DefaultPalette, EntriesFollowTheGreyAndRingRules)
{
    test::TestMachine t;
    const std::uint8_t* palette = far_bytes(default_palette(), PALETTE_BYTES);
    struct Case {
        int entry;
        int r, g, b;
    } cases[] = {
        {0, 0, 0, 0},      {15, 30, 30, 30},  {16, 33, 33, 33},  {31, 63, 63, 63},
        {32, 63, 51, 51},  {33, 63, 63, 51},  {37, 63, 51, 63},  {92, 63, 3, 15},
        {93, 63, 3, 3},    {121, 63, 3, 27},  {176, 15, 3, 3},   {241, 39, 27, 39},
        {242, 3, 3, 3},    {247, 63, 63, 63}, {248, 63, 22, 3},  {249, 39, 7, 5},
        {250, 36, 36, 63}, {251, 0, 0, 0},    {252, 22, 22, 22}, {253, 38, 38, 38},
        {254, 52, 52, 52}, {255, 63, 0, 0},
    };
    for (const Case& c : cases) {
        // An entry takes three bytes, r, g, b, so entry 37 starts at byte 111 of the 768.
        const std::uint8_t* e = palette + 3 * c.entry;
        EXPECT_EQ(e[0], c.r) << "entry " << c.entry;
        EXPECT_EQ(e[1], c.g) << "entry " << c.entry;
        EXPECT_EQ(e[2], c.b) << "entry " << c.entry;
    }
}

TEST(VgaScreen, DescribesTheDisplayMemoryWithTheDefaultPalette)
{
    test::TestMachine t;
    const Screen* s = far_record<Screen>(vga_screen());
    EXPECT_EQ(s->width, 320);
    EXPECT_EQ(s->height, 200);
    EXPECT_EQ(s->row_bytes, 320);
    EXPECT_EQ(std::int32_t{s->pixel_bytes}, 64000); // packed field: by value
    EXPECT_EQ(s->pixels, ptr_make(0, 0xA000));
    EXPECT_EQ(s->palette, default_palette());
    // The pixels lie at A000:0000 and were not taken from the heap, so there is no block to name.
    EXPECT_TRUE(ptr_is_null(s->block));
}

TEST(MemoryScreen, FrameHasItsPixelsAtOffsetZeroInsideALargerBlock)
{
    test::TestMachine t;
    FarPtr frame = scr_alloc_frame();
    ASSERT_FALSE(ptr_is_null(frame));
    const Screen* s = far_record<Screen>(frame);
    EXPECT_EQ(s->width, 320);
    EXPECT_EQ(s->height, 200);
    EXPECT_EQ(s->row_bytes, 320);
    EXPECT_EQ(std::int32_t{s->pixel_bytes}, 64000); // packed field: by value
    EXPECT_EQ(s->pixels.offset, 0);
    // The two bounds together put the pixels 1 to 16 bytes into a block of 64,016 bytes, which
    // leaves room to reach an address whose offset part is 0.
    EXPECT_GT(ptr_linear(s->pixels), ptr_linear(s->block));
    EXPECT_LE(ptr_linear(s->pixels) + 64000, ptr_linear(s->block) + 64016);
    std::uint32_t free_before = t.machine().dos_memory().free_paragraphs();
    scr_free(frame);
    EXPECT_GT(t.machine().dos_memory().free_paragraphs(), free_before);
    EXPECT_EQ(t.machine().dos_memory().blocks_in_use(), 0u);
    // Freeing a null screen has to be harmless; the refused sizes further down rely on it.
    scr_free(FAR_NULL);
}

TEST(MemoryScreen, AllocationFailureReleasesWhatWasTaken)
{
    // Room for the record and less than a frame's pixel block.
    test::TestMachine t(platform::MachineConfig{.conventional_bytes = 0x20500 + 60000});
    EXPECT_TRUE(ptr_is_null(scr_alloc_frame()));
    // The record fits and the pixel block does not, so a count of 0 shows that the record was
    // given back.
    EXPECT_EQ(t.machine().dos_memory().blocks_in_use(), 0u);
}

TEST(MemoryScreen, SizesBeyondOneBlockAreRefused)
{
    // The pixel counts are 20 x 3275 = 65,500, 13 x 5039 = 65,507, 16 x 4095 = 65,520 and 320 x
    // 205 = 65,600. With 16 bytes added for alignment, 65,520 becomes 65,536, which is 0 in 16
    // bits.
    struct Case {
        const char* name;
        std::int16_t w, h;
        bool made;
    } cases[] = {
        {"65,500 bytes: the largest block the heap gives", 20, 3275, true},
        {"65,507 bytes: a block the heap refuses", 13, 5039, false},
        {"65,520 bytes: its block's size would wrap to 0", 16, 4095, false},
        {"320 x 205", 320, 205, false},
        {"negative width", -2, 10, false},
        {"no pixels", 0, 7, true},
    };
    for (const Case& c : cases) {
        test::TestMachine t;
        FarPtr screen = scr_alloc(0, 0, c.w, c.h);
        EXPECT_EQ(!ptr_is_null(screen), c.made) << c.name;
        // A refused size passes null here, so the count below covers both a block left after
        // freeing and one left by the refusal.
        scr_free(screen);
        EXPECT_EQ(t.machine().dos_memory().blocks_in_use(), 0u) << c.name;
    }
}

TEST(MemoryScreen, CopyMovesTheDestinationsPixelCountAndThePalette)
{
    test::TestMachine t;
    FarPtr big = scr_alloc(0, 0, 8, 2);
    FarPtr small = scr_alloc(0, 0, 2, 2);
    const Screen* b = far_record<Screen>(big);
    const Screen* s = far_record<Screen>(small);
    std::uint8_t* bp = far_bytes(b->pixels, 16);
    std::uint8_t* sp = far_bytes(s->pixels, 16);
    for (int i = 0; i < 16; ++i) {
        bp[i] = static_cast<std::uint8_t>(i + 1);
        sp[i] = 0xEE;
    }
    // Byte 767 is the palette's last, so finding it in the copy shows that the copy reaches the
    // end.
    far_bytes(b->palette, PALETTE_BYTES)[767] = 42;
    // The source has 16 pixels and the destination 4, so values 1 to 4 arrive and sp[4] keeps its
    // 0xEE.
    scr_copy(big, small);
    EXPECT_EQ(sp[3], 4);
    EXPECT_EQ(sp[4], 0xEE); // only the destination's 4 bytes
    EXPECT_EQ(far_bytes(s->palette, PALETTE_BYTES)[767], 42);
    // Clearing sets the pixels to 0 and must leave the palette as it is.
    scr_clear(big);
    EXPECT_EQ(bp[15], 0);
    EXPECT_EQ(far_bytes(b->palette, PALETTE_BYTES)[767], 42);
}

} // namespace
} // namespace tandemix
