// SPDX-License-Identifier: MIT
// Event delivery at untimed calls on a host clock: how often the clock is
// looked at, and how late an event that comes due among such calls runs.
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"

#include <gtest/gtest.h>

#include <optional>

namespace tandemix::platform {
namespace {

// A host clock whose time the test sets, and that counts its readings.
class ManualClock final : public Clock {
public:
    std::uint64_t read_ns() override { return peek_ns(); }
    std::uint64_t peek_ns() const override
    {
        ++looks;
        return now_ns;
    }
    std::uint64_t boot_time_of_day_ns() const override { return 0; }
    bool is_virtual() const override { return false; }

    std::uint64_t now_ns = 0;
    mutable std::uint64_t looks = 0;
};

class EventDeliveryTest : public ::testing::Test {
protected:
    EventDeliveryTest()
        : clock_(new ManualClock), machine_({}, std::unique_ptr<Clock>(clock_)), scope_(machine_)
    {
    }
    // Get default drive (19h): DOS work that reads no time.
    void dos_call()
    {
        Registers r;
        r.set_ah(0x19);
        machine_.interrupt(0x21, r);
    }

    ManualClock* clock_;
    Machine machine_;
    Machine::Scope scope_;
};

TEST_F(EventDeliveryTest, UntimedCallsInATightLoopRarelyLookAtTheClock)
{
    machine_.events().schedule(1'000'000'000, [](std::uint64_t) {});
    constexpr int calls = 100'000;
    for (int n = 0; n < calls; ++n) {
        dos_call();
    }
    EXPECT_LT(clock_->looks, static_cast<std::uint64_t>(calls / 100)) << clock_->looks;
}

TEST_F(EventDeliveryTest, NothingScheduledNeedsNoLook)
{
    for (int n = 0; n < 1000; ++n) {
        dos_call();
    }
    EXPECT_EQ(clock_->looks, 0u);
}

TEST_F(EventDeliveryTest, AnEventAmongUntimedCallsRunsWithinTheBound)
{
    struct Case {
        const char* name;
        std::uint64_t call_ns; // host time each call takes
    };
    const Case cases[] = {
        {"fast calls", 100},
        {"1 us calls", 1'000},
        {"calls near the bound", 60'000},
        {"slow calls", 300'000},
    };
    for (const Case& c : cases) {
        ManualClock* clock = new ManualClock;
        Machine machine({}, std::unique_ptr<Clock>(clock));
        Machine::Scope scope(machine);
        // Calls first, long enough for the budget to settle.
        constexpr std::uint64_t due_ns = 50'000'000;
        std::optional<std::uint64_t> ran_at;
        machine.events().schedule(due_ns, [&](std::uint64_t) { ran_at = clock->now_ns; });
        Registers r;
        while (!ran_at && clock->now_ns < 2 * due_ns) {
            clock->now_ns += c.call_ns;
            r.set_ah(0x19);
            machine.interrupt(0x21, r);
        }
        ASSERT_TRUE(ran_at) << c.name;
        EXPECT_LE(*ran_at - due_ns, Machine::EVENT_LATENESS_NS + c.call_ns)
            << c.name << ": ran " << *ran_at - due_ns << " ns late";
    }
}

TEST_F(EventDeliveryTest, AClockReadingDeliversWhatIsDueAtOnce)
{
    bool ran = false;
    machine_.events().schedule(5'000, [&](std::uint64_t) { ran = true; });
    for (int n = 0; n < 10'000; ++n) {
        dos_call(); // the budget grows while no time passes
    }
    clock_->now_ns = 5'000;
    EXPECT_EQ(machine_.read_clock(), 5'000u);
    EXPECT_TRUE(ran);
}

} // namespace
} // namespace tandemix::platform
