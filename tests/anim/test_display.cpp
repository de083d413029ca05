// SPDX-License-Identifier: MIT
// The decoder's display path: the retrace wait before a frame's work and the
// colour registers, against the virtual VGA.
#include "anim/decode.h"
#include "platform/video/vga.h"
#include "tests/anim/anim_fixture.h"

#include <gtest/gtest.h>

namespace tandemix {
namespace {

using test::Bytes;
using test::FliPacket;

// Decodes frames with to_display set or clear, then checks the virtual clock, the colour
// registers, the Palette and the pixels. Here a frame without chunks isolates the wait, begun once
// 5 ms before a retrace and once 200 us into one.
TEST(DecodeToDisplay, WaitsForTheStartOfARetraceOnceAFrame)
{
    namespace timing = platform::vga_timing;
    struct Case {
        const char* name;
        std::uint64_t start_ns;
        bool ends_at_once;
    } cases[] = {
        {"between retraces: waits for the next one", timing::retrace_start_ns(3) - 5'000'000,
         false},
        {"retrace under way: ends at once", timing::retrace_start_ns(3) + 200'000, true},
    };
    for (const Case& c : cases) {
        test::AnimFixture f;
        f.t().clock().set(c.start_ns);
        // Every clock reading moves time on by 10 us, so a polling wait can reach the retrace; the
        // same step is the tolerance below.
        f.t().clock().set_step(10'000);
        f.fill(7, 7);
        f.decode(test::fli_frame({}, {.chunks = 0, .size = 20}), 1);
        std::uint64_t now = f.t().clock().peek_ns();
        EXPECT_TRUE(timing::in_retrace(now)) << c.name;
        if (c.ends_at_once) {
            EXPECT_LE(now - c.start_ns, 10'000u) << c.name;
        } else {
            EXPECT_GE(now, timing::retrace_start_ns(3)) << c.name;
            // The times are unsigned: a wait that ended too early would wrap to a huge difference
            // and fail here as well.
            EXPECT_LE(now - timing::retrace_start_ns(3), 10'000u) << c.name;
        }
        EXPECT_EQ(f.pixels()[0], 7) << c.name;
        EXPECT_EQ(f.palette()[0], 7) << c.name;
    }
}

TEST(DecodeToDisplay, ColorGoesToTheRegistersOnlyWithToDisplay)
{
    // A packet's skip counts from the entry after the previous packet. Skip 10 fills entries 10
    // and 11, bytes 30 to 35; skip 5 then leads from entry 12 to 17, bytes 51 to 53.
    Bytes frame =
        test::fli_frame({test::fli_color({{10, {{1, 2, 3}, {4, 5, 6}}}, {5, {{7, 8, 9}}}}),
                         test::fli_lc(0, {{FliPacket::literal({42})}})});
    for (std::uint16_t to_display : {std::uint16_t{0}, std::uint16_t{1}}) {
        test::AnimFixture f;
        f.t().clock().set_step(10'000);
        std::uint64_t before = f.t().clock().peek_ns();
        f.decode(frame, to_display);
        const auto& dac = f.t().vga()->dac();
        // Entries that no packet names must stay 0, so all 768 bytes are compared.
        Bytes expected(768, 0);
        if (to_display != 0) {
            for (std::size_t i = 0; i < 6; ++i)
                expected[30 + i] = static_cast<std::uint8_t>(i + 1);
            for (std::size_t i = 0; i < 3; ++i)
                expected[51 + i] = static_cast<std::uint8_t>(i + 7);
        }
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), dac.begin()))
            << "to_display " << to_display;
        // The screen's Palette and pixels change either way.
        EXPECT_EQ(f.palette()[30], 1) << "to_display " << to_display;
        EXPECT_EQ(f.palette()[53], 9) << "to_display " << to_display;
        EXPECT_EQ(f.pixels()[0], 42) << "to_display " << to_display;
        if (to_display == 0) {
            // With a step set, any clock reading would leave a later time behind.
            EXPECT_EQ(f.t().clock().peek_ns(), before) << "no port is read without to_display";
        }
    }
}

TEST(DecodeToDisplay, RegistersStopWhereThePaletteStops)
{
    // Entry 0, then a packet past entry 255: neither the registers nor the
    // Palette get anything of the second packet.
    Bytes frame = test::fli_frame(
        {test::fli_color({{0, {{9, 9, 9}}}, {250, std::vector<test::FliRgb>(7, {5, 5, 5})}})});
    test::AnimFixture f;
    f.t().clock().set_step(10'000);
    f.decode(frame, 1);
    const auto& dac = f.t().vga()->dac();
    EXPECT_EQ(dac[0], 9);
    EXPECT_EQ(dac[3 * 250], 0);
    EXPECT_EQ(f.palette()[0], 9);
    EXPECT_EQ(f.palette()[3 * 250], 0);
    // A packet that runs too far could write beyond the Palette's 768 bytes without changing the
    // entries checked above.
    EXPECT_TRUE(f.guards_intact());
}

TEST(DecodeToDisplay, AFrameOnTheVgaScreenReachesDisplayMemoryPaletteAndRegisters)
{
    test::AnimFixture f;
    f.t().clock().set_step(10'000);
    scr_set_mode(MODE_VGA);
    test::FliImage image = test::fli_image(0);
    // Runs of five equal bytes, values 0 to 6. A row of 320 holds 64 runs and 64 % 7 is 1, so the
    // next row starts one value further on and a misplaced row shows.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i / 5 % 7);
    Bytes palette(768);
    // Components stay within 0 to 63, the range of a 6-bit colour register.
    for (std::size_t i = 0; i < 768; ++i)
        palette[i] = static_cast<std::uint8_t>(i % 64);
    f.decode(test::fli_frame({test::fli_color_all(palette), test::fli_brun_image(image)}),
             vga_screen(), 1);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), far_bytes(ptr_make(0, 0xA000), 64000)));
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), far_bytes(default_palette(), 768)));
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), f.t().vga()->dac().begin()));
}

} // namespace
} // namespace tandemix
