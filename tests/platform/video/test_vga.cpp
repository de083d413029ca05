// SPDX-License-Identifier: MIT
// The VGA's colour registers, its status port against the machine clock, and
// the virtual display's record of retraces.
#include "platform/video/vga.h"
#include "tests/support/test_machine.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tandemix::platform {
namespace {

// Frame 0 begins at time 0; its retrace at line 400, 320,000 dots in.
constexpr std::uint64_t ns_of_dots(std::uint64_t dots)
{
    // Rounds up to the first whole nanosecond at or after the dot, so that one less still lies
    // before it: 640 dots last 25,422.05 ns and give 25,423.
    return (dots * 1'000'000'000 + 25'174'999) / 25'175'000;
}

TEST(VgaDac, EntryTakesItsColourAfterTheThirdWriteAndTheIndexMovesOn)
{
    test::TestMachine t;
    Machine& m = t.machine();
    m.port_out(PORT_DAC_WRITE_INDEX, 255);
    m.port_out(PORT_DAC_DATA, 0x41); // upper bits dropped: 1
    m.port_out(PORT_DAC_DATA, 2);
    EXPECT_EQ(t.vga()->dac()[765], 0) << "two writes leave the entry as it was";
    m.port_out(PORT_DAC_DATA, 63);
    m.port_out(PORT_DAC_DATA, 10); // entry 0, after 255 wraps
    m.port_out(PORT_DAC_DATA, 11);
    m.port_out(PORT_DAC_DATA, 12);
    // Kept across the later writes: dac[15] is read through it after entry 5 is set, so it has to
    // refer to the live registers, not to a copy.
    const auto& dac = t.vga()->dac();
    EXPECT_EQ(dac[765], 1);
    EXPECT_EQ(dac[766], 2);
    EXPECT_EQ(dac[767], 63);
    EXPECT_EQ(dac[0], 10);
    EXPECT_EQ(dac[2], 12);
    EXPECT_EQ(m.port_in(PORT_DAC_WRITE_INDEX), 1);

    // A new index starts a new triple: the half-written one is dropped.
    m.port_out(PORT_DAC_DATA, 30);
    m.port_out(PORT_DAC_WRITE_INDEX, 5);
    // Had the 30 been kept, entry 5 would take 30, 7, 8 and dac[15], its red, would read 30.
    m.port_out(PORT_DAC_DATA, 7);
    m.port_out(PORT_DAC_DATA, 8);
    m.port_out(PORT_DAC_DATA, 9);
    EXPECT_EQ(dac[3], 0);
    EXPECT_EQ(dac[15], 7);

    m.port_out(PORT_DAC_READ_INDEX, 255);
    // This port doesn't give the index back: it reads 3 after a read index was set and 0 after a
    // write index.
    EXPECT_EQ(m.port_in(PORT_DAC_READ_INDEX), 3);
    std::uint8_t read[6];
    for (std::uint8_t& byte : read) {
        byte = m.port_in(PORT_DAC_DATA);
    }
    const std::uint8_t expected[6] = {1, 2, 63, 10, 11, 12};
    EXPECT_EQ(std::memcmp(read, expected, 6), 0);
    m.port_out(PORT_DAC_WRITE_INDEX, 0);
    EXPECT_EQ(m.port_in(PORT_DAC_READ_INDEX), 0);
}

TEST(VgaStatus, RetraceBitFollowsTheFrameTiming)
{
    struct Case {
        const char* name;
        std::uint64_t t_ns;
        std::uint8_t status;
    } cases[] = {
        {"top of the picture", 0, 0},
        {"right border of line 0", ns_of_dots(640), STATUS_DISPLAY_DISABLED},
        {"last visible dot", ns_of_dots(320'000) - 1, STATUS_DISPLAY_DISABLED},
        {"retrace begins at line 400", ns_of_dots(320'000), 0x09},
        {"end of the frame", ns_of_dots(359'200) - 1, 0x09},
        {"next frame", ns_of_dots(359'200), 0},
        {"retrace of frame 1000", ns_of_dots(1000 * 359'200ull + 320'000), 0x09},
        {"a week on, before a retrace",
         ns_of_dots(7 * 86'400 * 25'175'000ull / 359'200 * 359'200 + 319'000), 0},
    };
    test::TestMachine t;
    for (const Case& c : cases) {
        t.clock().set(c.t_ns);
        EXPECT_EQ(t.machine().port_in(PORT_INPUT_STATUS), c.status) << c.name;
    }
}

TEST(VgaStatus, RetraceBeginsAbout70TimesASecondForAbout11PercentOfEachFrame)
{
    test::TestMachine t;
    // The clock moves 20 us at a reading, which is what ends the loop. A retrace of 49 lines lasts
    // about 1,557 us, some 78 readings, so none can fall between two of them.
    t.clock().set_step(20'000);
    unsigned starts = 0;
    unsigned on = 0;
    unsigned readings = 0;
    bool before = false;
    while (t.clock().peek_ns() < 10'000'000'000ull) {
        bool retrace = (t.machine().port_in(PORT_INPUT_STATUS) & STATUS_VERTICAL_RETRACE) != 0;
        // Counts only the change from off to on; time 0 lies in the picture, so starting with
        // `before` false adds no false start.
        starts += retrace && !before ? 1 : 0;
        on += retrace ? 1 : 0;
        ++readings;
        before = retrace;
    }
    EXPECT_EQ(starts, 700u); // 70.086 Hz over 10 s, the first at 12.7 ms, the 701st at 10.0007 s
    EXPECT_NEAR(static_cast<double>(on) / readings, 49.0 / 449.0, 0.002);
}

TEST(VgaTiming, EdgesAndRetraceFramesAgree)
{
    // Frame 6,055,000 retraces about 86,393 s in, just short of a day, where a small error in the
    // frame length would have added up.
    for (std::uint64_t frame : {0ull, 1ull, 70ull, 6'055'000ull}) {
        std::uint64_t start = vga_timing::retrace_start_ns(frame);
        EXPECT_FALSE(vga_timing::in_retrace(start - 1)) << frame;
        EXPECT_TRUE(vga_timing::in_retrace(start)) << frame;
        EXPECT_EQ(vga_timing::next_edge_ns(start - 1), start) << frame;
        EXPECT_EQ(vga_timing::last_retrace_frame(start), frame) << frame;
        // The edge after `start` is the retrace's end, so next_edge_ns must look strictly past the
        // time it is given.
        std::uint64_t end = vga_timing::next_edge_ns(start);
        EXPECT_TRUE(vga_timing::in_retrace(end - 1)) << frame;
        EXPECT_FALSE(vga_timing::in_retrace(end)) << frame;
    }
    // Before the first retrace the answer is no frame, which differs from frame 0.
    EXPECT_FALSE(vga_timing::last_retrace_frame(vga_timing::retrace_start_ns(0) - 1));
}

// Starts each test in mode 13h with `pixels` pointing straight into video memory. Storing there is
// no platform call, so a test changes pixels first and then calls at(), which lets the display
// record the retraces passed since the last call.
class VirtualDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Registers r;
        r.ax = 0x0013;
        t.machine().interrupt(0x10, r);
        pixels = t.machine().memory().at(VGA_SEGMENT, 0, VGA_PIXEL_BYTES);
    }
    // Moves the clock to `t_ns` and makes a platform call there.
    void at(std::uint64_t t_ns)
    {
        t.clock().set(t_ns);
        t.machine().port_in(0x80);
    }
    test::TestMachine t;
    std::uint8_t* pixels = nullptr;
};

TEST_F(VirtualDisplayTest, KeepsEachDistinctPictureOnceWithTheRetracesThatShowedIt)
{
    VirtualDisplay& d = t.display();
    pixels[0] = 1;
    at(vga_timing::retrace_start_ns(3) + 5); // retraces 0-3 show picture A
    pixels[0] = 2;
    at(vga_timing::retrace_start_ns(5)); // 4-5 show B
    pixels[0] = 1;
    t.machine().port_out(PORT_DAC_WRITE_INDEX, 1);
    at(vga_timing::retrace_start_ns(6)); // 6 shows A again
    // Entry 1 changes only with the third byte, after retrace 6 was recorded, so the new colours
    // count from retrace 7.
    for (int c = 0; c < 3; ++c) {
        t.machine().port_out(PORT_DAC_DATA, 40);
    }
    at(vga_timing::retrace_start_ns(9)); // 7-9: A's pixels, other colours

    ASSERT_EQ(d.pictures().size(), 3u);
    // Runs of 4, 2, 1 and 3 retraces; the third reuses picture 0 because both pixels and colours
    // match.
    EXPECT_EQ(d.sequence(), (std::vector<std::size_t>{0, 1, 0, 2}));
    EXPECT_EQ(d.retrace_count(), 10u);
    EXPECT_EQ(d.pictures()[2].colour(0, 0), (std::array<std::uint8_t, 3>{40, 40, 40}));
    EXPECT_EQ(d.first_shown_ns(1), vga_timing::retrace_start_ns(4));
    struct Case {
        const char* name;
        std::uint64_t t_ns;
        int picture; // -1: none
    } cases[] = {
        {"before the first retrace", vga_timing::retrace_start_ns(0) - 1, -1},
        {"first retrace", vga_timing::retrace_start_ns(0), 0},
        {"between 4 and 5", vga_timing::retrace_start_ns(4) + 1000, 1},
        {"retrace 6", vga_timing::retrace_start_ns(6), 0},
        {"retrace 8", vga_timing::retrace_start_ns(8) + 7, 2},
    };
    for (const Case& c : cases) {
        const Picture* shown = d.shown_at(c.t_ns);
        if (c.picture < 0) {
            EXPECT_EQ(shown, nullptr) << c.name;
        } else {
            EXPECT_EQ(shown, &d.pictures()[static_cast<std::size_t>(c.picture)]) << c.name;
        }
    }
}

TEST_F(VirtualDisplayTest, TextModeClosesThePictureAndStopsTheRecord)
{
    at(vga_timing::retrace_start_ns(1));
    Registers r;
    r.ax = 0x0003;
    t.machine().interrupt(0x10, r);
    at(vga_timing::retrace_start_ns(100));
    EXPECT_FALSE(t.display().vga_open());
    // Retraces 0 and 1 only: those from 2 to 100 pass in text mode and aren't recorded.
    EXPECT_EQ(t.display().retrace_count(), 2u);
    EXPECT_EQ(t.display().shown_at(vga_timing::retrace_start_ns(50)), nullptr);
    ASSERT_EQ(t.display().mode_changes().size(), 2u);
    EXPECT_FALSE(t.display().mode_changes()[1].vga);
}

TEST_F(VirtualDisplayTest, AJumpOfHoursCostsOneRun)
{
    at(vga_timing::retrace_start_ns(0));
    at(3 * 3600 * 1'000'000'000ull);
    EXPECT_EQ(t.display().runs().size(), 1u);
    // Frames count from 0, hence the 1 added: 756,932 retraces in three hours, all held by that
    // one run.
    EXPECT_EQ(t.display().retrace_count(),
              *vga_timing::last_retrace_frame(3 * 3600 * 1'000'000'000ull) + 1);
}

} // namespace
} // namespace tandemix::platform
