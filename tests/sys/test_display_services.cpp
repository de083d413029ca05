// SPDX-License-Identifier: MIT
// The display, clock and keyboard services on the stand-in PC in virtual time.
#include "platform/video/vga.h"
#include "sys/screen.h"
#include "sys/services.h"
#include "tests/support/test_machine.h"

#include <gtest/gtest.h>

namespace tandemix {
namespace {

// Checks screen modes, palette loading, retrace waits, the fine timer and the keyboard through the
// service calls. Each test builds its own machine, sets its virtual clock or scripts its keys,
// calls a service and then looks at the result or the device behind it. Since time moves under the
// test's control, the expected values can be exact or bounded by one clock step.
constexpr std::uint64_t NS = 1'000'000'000;

// The first machine time at which the timer has had `counts` input periods
// (the machines here start at midnight, with the timer at a tick's start).
constexpr std::uint64_t ns_of_counts(std::uint64_t counts)
{
    // Rounds up, because a time rounded down would fall just before the count: one count lasts
    // about 838.1 ns, so it is complete at 839.
    return (counts * NS + 1'193'181) / 1'193'182;
}

TEST(ScrMode, Mode13hTakesOnlyWhereTheDisplayCanShowIt)
{
    struct Case {
        const char* name;
        bool vga;
        std::uint16_t mode_after;
    } cases[] = {
        {"VGA", true, MODE_VGA},
        {"no VGA", false, MODE_TEXT},
    };
    // Going back to text mode must work in both cases, including where the graphics mode was
    // refused.
    for (const Case& c : cases) {
        test::TestMachine t(platform::MachineConfig{.vga = c.vga});
        EXPECT_EQ(scr_get_mode(), MODE_TEXT) << c.name;
        scr_set_mode(MODE_VGA);
        EXPECT_EQ(scr_get_mode(), c.mode_after) << c.name;
        scr_set_mode(MODE_TEXT);
        EXPECT_EQ(scr_get_mode(), MODE_TEXT) << c.name;
        EXPECT_FALSE(t.display().vga_open()) << c.name;
    }
}

// Ten entries from 250 run to 255 and then on to 0 to 3. Entry 255 is the sixth, so its bytes
// start at 5 * 3 + 1 = 16, and entry 0 follows at 19. Entries 249 and 4 mark the untouched
// borders.
TEST(ScrSetColors, EntryNumbersWrapAfter255)
{
    test::TestMachine t;
    FarPtr rgb = t.block(30);
    std::uint8_t* bytes = far_bytes(rgb, 30);
    // The values run from 1 to 30: none is 0, which marks an untouched register, and all fit in 6
    // bits.
    for (int i = 0; i < 30; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i + 1);
    }
    scr_set_colors(250, 10, rgb);
    const auto& dac = t.vga()->dac();
    struct Case {
        int entry;
        int first_byte; // 0: untouched
    } cases[] = {{249, 0}, {250, 1}, {255, 16}, {0, 19}, {3, 28}, {4, 0}};
    for (const Case& c : cases) {
        for (int k = 0; k < 3; ++k) {
            int expected = c.first_byte == 0 ? 0 : c.first_byte + k;
            EXPECT_EQ(dac[static_cast<std::size_t>(c.entry * 3 + k)], expected)
                << "entry " << c.entry << " component " << k;
        }
    }
}

// A count of 257 is refused as a whole rather than cut to 256, so even entry 0 keeps its old
// value. The same data with 256 entries then goes in.
TEST(ScrSetColors, MoreEntriesThanTheRegistersHoldSetNone)
{
    test::TestMachine t;
    FarPtr rgb = t.block(3 * 257);
    far_bytes(rgb, 3)[0] = 9;
    scr_set_colors(0, 257, rgb);
    EXPECT_EQ(t.vga()->dac()[0], 0);
    scr_set_colors(0, 256, rgb);
    EXPECT_EQ(t.vga()->dac()[0], 9);
}

TEST(ScrRetrace, WaitsEndAtTheEdgesOfTheRetrace)
{
    test::TestMachine t;
    t.clock().set_step(3'000); // each reading of the status port takes 3 us
    struct Case {
        const char* name;
        std::uint64_t start_ns;
    } cases[] = {
        {"top of the picture", 0},
        {"middle of frame 3", platform::vga_timing::retrace_start_ns(3) - 6'000'000},
        {"inside a retrace", platform::vga_timing::retrace_start_ns(7) + 500'000},
    };
    // A wait that polls in 3 us steps must notice an edge less than 3,000 ns after it happens. A
    // start inside a retrace has no edge to wait for, so it costs a single reading.
    for (const Case& c : cases) {
        t.clock().set(c.start_ns);
        bool inside = platform::vga_timing::in_retrace(c.start_ns);
        scr_wait_retrace_start();
        std::uint64_t begun = t.clock().peek_ns();
        EXPECT_TRUE(platform::vga_timing::in_retrace(begun)) << c.name;
        if (inside) {
            EXPECT_EQ(begun, c.start_ns + 3'000) << c.name << ": at once, one reading";
        } else {
            EXPECT_LT(begun - platform::vga_timing::retrace_start_ns(
                                  *platform::vga_timing::last_retrace_frame(begun)),
                      3'000u)
                << c.name << ": the first reading after the edge";
        }
        scr_wait_retrace_end();
        std::uint64_t ended = t.clock().peek_ns();
        EXPECT_FALSE(platform::vga_timing::in_retrace(ended)) << c.name;
        // One step earlier the retrace was still on, so the wait ended at the first reading past
        // the edge.
        EXPECT_TRUE(platform::vga_timing::in_retrace(ended - 3'000)) << c.name;
    }
}

// The expected value is 1 + counts / 256: half a tick gives 32,768 / 256 + 1 = 129, and a full
// tick of 65,536 counts gives 257.
TEST(TmrNow, RisesBy256ATickAndNeverFallsWithinIt)
{
    test::TestMachine t;
    struct Case {
        const char* name;
        std::uint64_t counts;
        std::uint32_t now;
    } cases[] = {
        {"start of tick 0", 0, 1},        {"256 counts in", 256, 2},
        {"half a tick", 32'768, 129},     {"last 256 counts: the next tick's start", 65'280, 256},
        {"start of tick 1", 65'536, 257}, {"start of tick 10", 655'360, 2'561},
    };
    for (const Case& c : cases) {
        t.clock().set(ns_of_counts(c.counts));
        EXPECT_EQ(tmr_now(), c.now) << c.name;
    }
    // Every 13 counts across two ticks. The clock stands still during each
    // tmr_now: a tick that begins between its BIOS call and its timer latch
    // gives one reading a tick low, on this machine as on a PC.
    std::uint32_t before = 0;
    // Steps of 13 are far finer than the 256 counts of one unit, so a reading that falls back near
    // a unit's or a tick's edge shows up.
    for (std::uint64_t counts = 0; counts < 2 * 65'536; counts += 13) {
        t.clock().set(ns_of_counts(counts));
        std::uint32_t now = tmr_now();
        ASSERT_GE(now, before) << "at " << counts << " counts";
        before = now;
    }
}

TEST(TmrNow, StartsAgainAtMidnight)
{
    // Started 2 s before midnight.
    test::TestMachine t({}, 86'398 * NS);
    std::uint32_t evening = tmr_now();
    // 0x1800B0 is the number of ticks in a day. Two seconds are about 36.4 ticks, so the reading
    // lies within 40 ticks of the end; the shift by 8 turns ticks into units of 1/256.
    EXPECT_GE(evening, (0x1800B0u - 40u) << 8);
    // Three seconds after the start is one second past midnight, or about 18 ticks into the new
    // day.
    t.clock().set(3 * NS);
    std::uint32_t night = tmr_now();
    EXPECT_LT(night, 40u << 8);
    t.clock().set(4 * NS);
    // One second is about 18.2 * 256 = 4,661 units, so 4,300 leaves some margin.
    EXPECT_GT(tmr_now() - night, 4300u) << "about 18.2 ticks a second";
}

TEST(Keyboard, PeekLeavesTheKeyForTheWait)
{
    test::TestMachine t;
    EXPECT_EQ(kbd_peek_key(), 0);
    t.keyboard().type(0x1C0D, 0);
    // The second key is due only at 5 s, so the peek after the first wait must find nothing and
    // the second wait must move the clock on.
    t.keyboard().type(0x3920, 5 * NS);
    EXPECT_EQ(kbd_peek_key(), 0x1C0D);
    EXPECT_EQ(kbd_peek_key(), 0x1C0D);
    EXPECT_EQ(kbd_wait_key(), 0x1C0D);
    EXPECT_EQ(kbd_peek_key(), 0);
    EXPECT_EQ(kbd_wait_key(), 0x3920) << "waits until the key comes";
    EXPECT_EQ(t.clock().peek_ns(), 5 * NS);
    t.keyboard().set_shift_state(0x84);
    // 0x84 has its top bit set, so a sign-extended byte would come back as 0xFF84.
    EXPECT_EQ(kbd_shift_state(), 0x0084);
}

} // namespace
} // namespace tandemix
