// Sleeping in the system's polling loops, on a host clock whose sleeps land
// exactly on their deadline: where each loop sleeps, and that no sleep passes
// what the loop is waiting for.
#include "platform/machine/clock.h"
#include "platform/machine/idle.h"
#include "platform/machine/pc.h"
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
        now_ns_ = std::max(now_ns_, deadline_ns);
    }
    std::uint64_t boot_time_of_day_ns() const override { return 0; }
    bool is_virtual() const override { return false; }
    void set(std::uint64_t ns) { now_ns_ = ns; }

    std::vector<Sleep> sleeps;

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
