// SPDX-License-Identifier: MIT
// Sleeping in the system's polling loops, on a host clock whose sleeps land
// exactly on their deadline: where each loop sleeps, and that no sleep passes
// what the loop is waiting for.
#include "platform/machine/clock.h"
#include "platform/machine/idle.h"
#include "platform/machine/pc.h"
#include "platform/video/vga.h"
#include "platform/virtual/virtual_display.h"
#include "sys/screen.h"
#include "sys/services.h"

#include <gtest/gtest.h>

#include <vector>

namespace tandemix::platform {
namespace {

// A host clock in the test's hands: each reading costs 1 us, and a sleep
// moves it to the deadline and is recorded.
class SleepingClock final : public Clock {
public:
    struct Sleep {
        std::uint64_t from_ns, to_ns;
    };
    std::uint64_t read_ns() override { return now_ns_ += 1000; }
    std::uint64_t peek_ns() const override { return now_ns_; }
    void idle_until(std::uint64_t deadline_ns) override
    {
        sleeps.push_back({now_ns_, deadline_ns});
        // A busy host wakes late; after 100 late sleeps this one stops, so
        // that a loop that would wait for ever fails its test instead.
        std::uint64_t late = sleeps.size() <= 100 ? oversleep_ns : 0;
        now_ns_ = std::max(now_ns_, deadline_ns + late);
    }
    std::uint64_t boot_time_of_day_ns() const override { return 0; }
    bool is_virtual() const override { return false; }
    void set(std::uint64_t ns) { now_ns_ = ns; }

    std::vector<Sleep> sleeps;
    std::uint64_t oversleep_ns = 0;

private:
    std::uint64_t now_ns_ = 0;
};

class IdleTest : public ::testing::Test {
protected:
    IdleTest()
        : clock_(new SleepingClock), machine_({}, std::unique_ptr<Clock>(clock_)), scope_(machine_),
          display_(machine_.install(std::make_unique<VirtualDisplay>(machine_))),
          devices_(install_pc_devices(machine_, display_))
    {
    }
    SleepingClock& clock() { return *clock_; }

    // tmr_now's value at machine time t, from the devices' own state.
    std::uint32_t clock_value_at(std::uint64_t t_ns)
    {
        std::uint64_t ticks = devices_.time.ticks_at(t_ns) % TICKS_PER_DAY;
        return static_cast<std::uint32_t>(ticks << 8) + (256u - (devices_.pit.count_at(t_ns) >> 8));
    }
    // The first machine time at which tmr_now reads `value`.
    std::uint64_t reached_at(std::uint32_t value)
    {
        std::uint64_t from = 0;
        std::uint64_t to = clock().peek_ns() + 1'000'000'000;
        while (to - from > 1) {
            std::uint64_t mid = from + (to - from) / 2;
            (clock_value_at(mid) >= value ? to : from) = mid;
        }
        return to;
    }

    struct Wait {
        std::size_t sleeps;    // sleeps while it waited
        std::uint64_t late_ns; // from the deadline's first moment to the reading that ended it
    };
    // A loop that reads the clock until `deadline`, the way the playback
    // loop waits; other work (a port 80h delay) comes after it.
    Wait wait_until(std::uint32_t deadline, std::uint32_t* ended_at = nullptr)
    {
        std::size_t before = clock().sleeps.size();
        std::uint32_t now = 0;
        while ((now = tmr_now()) < deadline) {
        }

        Wait w{clock().sleeps.size() - before, clock().peek_ns() - reached_at(deadline)};
        if (ended_at != nullptr) {
            *ended_at = now;
        }
        sys_port_in(0x80);
        return w;
    }

    SleepingClock* clock_;
    Machine machine_;
    Machine::Scope scope_;
    VirtualDisplay& display_;
    PcDevices devices_;
};

TEST_F(IdleTest, RetraceWaitSleepsToTheEdgeAndEndsThere)
{
    struct Case {
        const char* name;
        std::uint64_t start_ns;
    } cases[] = {
        {"top of a frame", vga_timing::retrace_start_ns(2) + 2'000'000},
        {"just before a retrace", vga_timing::retrace_start_ns(5) - 100'000},
        {"in the middle of a frame", vga_timing::retrace_start_ns(9) - 7'000'000},
    };
    for (const Case& c : cases) {
        clock().set(c.start_ns);
        clock().sleeps.clear();
        scr_wait_retrace_start();
        std::uint64_t edge = vga_timing::next_edge_ns(c.start_ns);
        EXPECT_LE(clock().peek_ns(), edge + 1000) << c.name << ": ends at the retrace's start";
        EXPECT_LE(clock().sleeps.size(), 1u) << c.name;
        for (const auto& sleep : clock().sleeps) {
            EXPECT_LE(sleep.to_ns, edge) << c.name;
        }
    }
}

TEST_F(IdleTest, RetraceWaitsWokenLateStillSeeTheEdgeTheySleptToward)
{
    // Each sleep wakes 3 ms late, past the whole retrace (1.56 ms): the waits
    // still end at their first sleep, as a loop polling all along would have.
    clock().oversleep_ns = 3'000'000;
    for (std::uint64_t frame : {2u, 5u, 9u}) {
        clock().set(vga_timing::retrace_start_ns(frame) - 7'000'000);
        clock().sleeps.clear();
        scr_wait_retrace_start();
        EXPECT_EQ(clock().sleeps.size(), 1u) << "the start of retrace " << frame;
        // Polling the end from within the retrace; the late wake is past it.
        clock().set(vga_timing::retrace_start_ns(frame) + 100'000);
        clock().sleeps.clear();
        scr_wait_retrace_end();
        EXPECT_EQ(clock().sleeps.size(), 1u) << "the end of retrace " << frame;
        EXPECT_FALSE(vga_timing::in_retrace(clock().peek_ns()));
    }
}

TEST_F(IdleTest, ClockLoopSleepsInSlicesThatEndNoLaterThanASliceAfterItsDeadline)
{
    devices_.idle.set_slice(2, 400'000); // 2 grains: 429 us, cut to 400 us
    clock().set(1'000'000);
    std::uint32_t deadline = tmr_now() + 466; // about 100 ms
    while (tmr_now() < deadline) {
    }
    ASSERT_FALSE(clock().sleeps.empty());
    for (const auto& sleep : clock().sleeps) {
        EXPECT_LE(sleep.to_ns - sleep.from_ns, 400'000u);
    }
    // The deadline was reached less than a slice (and the readings around
    // it) before the loop ended.
    std::uint64_t end = clock().peek_ns();
    clock().set(end - 400'000 - 50'000);
    sys_port_in(0x80); // not polling: this reading does not sleep
    EXPECT_LT(tmr_now(), deadline);
}

// Deadlines timed from the end of the previous wait, as the playback loop
// times its frames, and deadlines timed from the wait's own first reading,
// with work of varying length between the waits; 300 of them, so that the
// deadlines fall on every grain of a BIOS tick.
struct RegularCase {
    const char* name;
    bool from_previous_end;
    std::uint32_t delay;
};

class RegularWaits : public IdleTest, public ::testing::WithParamInterface<RegularCase> {};

TEST_P(RegularWaits, EndInTheirDeadlinesGrainWithTwoSleepsEach)
{
    const RegularCase& c = GetParam();
    clock().set(7'000'000);
    std::uint32_t last = tmr_now();
    sys_port_in(0x80);
    for (int frame = 0; frame < 300; ++frame) {
        // Drawing a frame takes 1 to 4 ms.
        clock().set(clock().peek_ns() + 1'000'000 + 700'000u * static_cast<unsigned>(frame % 5));
        std::uint32_t base = c.from_previous_end ? last : tmr_now();
        Wait w = wait_until(base + c.delay, &last);
        // The first three waits are learnt from, in slices of three grains.
        EXPECT_LT(w.late_ns, frame < 3 ? 3 * 214'553u : 20'000u) << c.name << ", frame " << frame;
        if (frame >= 4) {
            EXPECT_LE(w.sleeps, 2u) << c.name << ", frame " << frame;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Idle, RegularWaits,
    ::testing::Values(RegularCase{"after the previous end, speed 5", true, 325},
                      RegularCase{"after the previous end, speed 1", true, 65},
                      RegularCase{"after the first reading, 100 ms", false, 466}),
    [](const auto& param) { return std::to_string(param.index); });

TEST_F(IdleTest, AWaitThatEndsSoonerThanGuessedIsLateOnceAndTheNextAreNot)
{
    clock().set(5'000'000);
    std::uint32_t last = tmr_now();
    sys_port_in(0x80);
    for (int frame = 0; frame < 6; ++frame) {
        clock().set(clock().peek_ns() + 2'000'000);
        wait_until(last + 325, &last);
    }
    // The period shortens: the first wait is late by the difference at
    // most; the next three are learnt from; then the guess is the new period.
    Wait first = wait_until(last + 300, &last);
    EXPECT_LE(first.late_ns, 26u * 214'553u);
    for (int frame = 1; frame < 6; ++frame) {
        clock().set(clock().peek_ns() + 2'000'000);
        Wait w = wait_until(last + 300, &last);
        EXPECT_LT(w.late_ns, frame < 4 ? 3 * 214'553u : 20'000u) << "frame " << frame;
    }
}

TEST_F(IdleTest, RetracesThatShowNothingNewDoNotWakeAClockWait)
{
    clock().set(vga_timing::retrace_start_ns(3) + 1'000'000);
    ASSERT_TRUE(display_.open_vga());
    devices_.vga->show_pictures(true);
    std::uint64_t first_frame = *vga_timing::last_retrace_frame(clock().peek_ns()) + 1;
    std::uint8_t* pixels = machine_.memory().at(VGA_SEGMENT, 0, VGA_PIXEL_BYTES);
    std::uint32_t last = tmr_now();
    sys_port_in(0x80);
    for (int frame = 0; frame < 8; ++frame) {
        pixels[frame] = static_cast<std::uint8_t>(frame + 1); // a new picture each frame
        std::size_t before = clock().sleeps.size();
        wait_until(last + 325, &last); // 69.7 ms: about five retraces
        // The retrace after the change showed it.
        EXPECT_EQ(display_.shown_at(clock().peek_ns())->pixels[static_cast<std::size_t>(frame)],
                  frame + 1);
        if (frame < 4) {
            continue;
        }
        // One wake for the retrace that shows the new picture, two for the
        // deadline.
        std::size_t wakes_at_retraces = 0;
        for (std::size_t i = before; i < clock().sleeps.size(); ++i) {
            std::uint64_t to = clock().sleeps[i].to_ns;
            auto at = vga_timing::last_retrace_frame(to);
            if (at && vga_timing::retrace_start_ns(*at) == to) {
                ++wakes_at_retraces;
            }
        }
        EXPECT_EQ(wakes_at_retraces, 1u) << "frame " << frame;
        EXPECT_LE(clock().sleeps.size() - before, 3u) << "frame " << frame;
    }
    // The display still hears of every retrace, those a sleep passed late.
    std::uint64_t end_frame = *vga_timing::last_retrace_frame(clock().peek_ns());
    machine_.deliver_events();
    std::uint64_t count = 0;
    for (const auto& run : display_.runs()) {
        count += run.count;
    }
    EXPECT_EQ(display_.runs().front().first_frame, first_frame);
    EXPECT_EQ(first_frame + count, end_frame + 1);
}

TEST_F(IdleTest, SleepsNeverPassADueEvent)
{
    std::uint64_t ran_at = 0;
    clock().set(3'000'000);
    machine_.events().schedule(3'123'456, [&](std::uint64_t) { ran_at = clock().peek_ns(); });
    std::uint32_t deadline = tmr_now() + 20;
    while (tmr_now() < deadline) {
    }
    EXPECT_EQ(ran_at, 3'123'456u);
}

TEST_F(IdleTest, ColourLoadsAndOtherWorkNeverSleep)
{
    FarPtr rgb = far_from(machine_.static_block(&rgb, 768));
    scr_set_colors(0, 256, rgb);
    EXPECT_TRUE(clock().sleeps.empty());
    // Readings with other platform calls between them are not polling.
    for (int i = 0; i < 50; ++i) {
        tmr_now();
        sys_port_in(0x80);
    }
    EXPECT_TRUE(clock().sleeps.empty());
}

} // namespace
} // namespace tandemix::platform
