// SPDX-License-Identifier: MIT
// The playback loop in virtual time: the clock steps at every reading, the
// display records what each retrace shows, the test records every call.
#include "anim/play.h"
#include "sys/screen.h"
#include "sys/services.h"
#include "tests/anim/anim_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace tandemix {
namespace {

using test::Bytes;
using test::FliPacket;

// One clock unit of tmr_now, 1/256 of a BIOS tick, in nanoseconds.
constexpr double UNIT_NS = 65536.0 / 1193182.0 * 1e9 / 256.0;
// The mode 13h frame period: the longest a retrace wait takes.
constexpr double RETRACE_NS = 359200.0 / 25175000.0 * 1e9;
constexpr std::uint64_t STEP_NS = 20'000;

struct Call {
    std::int16_t counter, frames, loops;
    std::uint64_t t_ns;
};

// What the ContinueTest sees, and when it says stop.
struct Recorder {
    platform::VirtualClock* clock = nullptr;
    std::vector<Call> calls;
    std::function<bool(const Call&)> go_on;
    std::uint64_t limit_ns = 60'000'000'000; // a failing loop stops here, not never
};
Recorder* recorder = nullptr;

std::int16_t recording_test(std::int16_t counter, std::int16_t frames, std::int16_t loops)
{
    Call c{counter, frames, loops, recorder->clock->peek_ns()};
    recorder->calls.push_back(c);
    if (c.t_ns > recorder->limit_ns)
        return 0;
    return recorder->go_on(c) ? 1 : 0;
}

// Frame k sets pixel (0, 0) to k; the ring frame sets it back to 1 and marks
// pixel (1, 0) with 9 so that it can be told from frame 1.
Bytes ring_marker()
{
    return test::fli_frame({test::fli_lc(0, {{FliPacket::literal({1, 9})}})});
}

test::FliFile frames_file(int n, std::int16_t speed, bool ring = true)
{
    test::FliFile f;
    f.speed = speed;
    f.ring = ring;
    for (int k = 1; k <= n; ++k)
        f.add(test::fli_marker(static_cast<std::uint8_t>(k)));
    if (ring)
        f.add(ring_marker());
    return f;
}

class Play : public ::testing::Test {
protected:
    void SetUp() override { start(0); }
    void TearDown() override { recorder = nullptr; }

    void start(std::uint64_t boot_time_of_day_ns)
    {
        f.reset();
        f = std::make_unique<test::AnimFixture>(platform::MachineConfig{}, boot_time_of_day_ns);
        rec = Recorder{};
        rec.clock = &f->t().clock();
        recorder = &rec;
        scr_set_mode(MODE_VGA);
        f->t().clock().set_step(STEP_NS);
    }

    ResultCode play(const test::FliFile& file, std::int16_t speed,
                    std::function<bool(const Call&)> go_on)
    {
        rec.go_on = std::move(go_on);
        ResultCode r = anim_play(f->file("a.fli", file.bytes()), speed, recording_test);
        settle();
        return r;
    }

    // Lets the retrace after the last frame drawn come, so that the display
    // records it too.
    void settle()
    {
        f->t().clock().advance(static_cast<std::uint64_t>(RETRACE_NS) + 1);
        f->t().machine().deliver_events();
    }

    // The frame of every picture the display showed, in order: pixel (0, 0),
    // or 0 for the ring frame's picture.
    std::vector<int> shown()
    {
        std::vector<int> out;
        const auto& pictures = f->t().display().pictures();
        for (std::size_t i : f->t().display().sequence()) {
            const platform::Picture& p = pictures[i];
            int k = p.pixel(0, 0);
            if (k == 0)
                continue; // the cleared screen before frame 1
            out.push_back(p.pixel(1, 0) == 9 && k == 1 ? 0 : k); // 0: the ring frame
        }
        return out;
    }

    // The time of the last test call with `counter`: the wait that ended right after it.
    std::uint64_t wait_end(std::int16_t counter) const
    {
        std::uint64_t t = 0;
        for (const Call& c : rec.calls)
            if (c.counter == counter)
                t = c.t_ns;
        return t;
    }
    std::uint64_t first_call(std::int16_t counter) const
    {
        for (const Call& c : rec.calls)
            if (c.counter == counter)
                return c.t_ns;
        return 0;
    }
    // The frames shown as in shown(), each with the first retrace that showed it.
    std::vector<std::pair<int, std::uint64_t>> shown_times()
    {
        std::vector<std::pair<int, std::uint64_t>> out;
        const auto& display = f->t().display();
        for (std::size_t i : display.sequence()) {
            const platform::Picture& p = display.pictures()[i];
            if (p.pixel(0, 0) == 0)
                continue;
            out.push_back({p.pixel(1, 0) == 9 && p.pixel(0, 0) == 1 ? 0 : p.pixel(0, 0),
                           *display.first_shown_ns(i)});
        }
        return out;
    }
    std::size_t calls_with(std::int16_t counter) const
    {
        std::size_t n = 0;
        for (const Call& c : rec.calls)
            n += c.counter == counter;
        return n;
    }

    std::unique_ptr<test::AnimFixture> f;
    Recorder rec;
};

auto until_counter(int n)
{
    return [n](const Call& c) { return c.counter < n; };
}

TEST_F(Play, CallsTheTestWithCounterFramesAndLoopsAndShowsEachFrameInTurn)
{
    EXPECT_EQ(play(frames_file(3, 2), -1, until_counter(7)), RC_OK);
    // The arguments as they change from call to call; while a frame's period
    // runs the test is called again and again with the same ones.
    struct Expected {
        int counter, frames, loops;
    } expected[] = {{0, 3, 0}, {1, 3, 0}, {2, 3, 0}, {3, 3, 0},
                    {4, 3, 1}, {5, 3, 1}, {6, 3, 1}, {7, 3, 2}};
    std::vector<Call> changes;
    for (const Call& c : rec.calls) {
        if (changes.empty() || changes.back().counter != c.counter ||
            changes.back().loops != c.loops || changes.back().frames != c.frames) {
            changes.push_back(c);
        }
    }
    ASSERT_EQ(changes.size(), std::size(expected));
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].counter, expected[i].counter) << "change " << i;
        EXPECT_EQ(changes[i].frames, expected[i].frames) << "change " << i;
        EXPECT_EQ(changes[i].loops, expected[i].loops) << "change " << i;
    }
    EXPECT_EQ(calls_with(0), 1u);
    EXPECT_EQ(calls_with(7), 1u);
    // Frame 1, then passes of frames 2, 3 and the ring frame in place of frame 1.
    EXPECT_EQ(shown(), (std::vector<int>{1, 2, 3, 0, 2, 3, 0}));
    EXPECT_EQ(f->t().dos().open_files(), 0);
}

TEST_F(Play, FramesFollowEveryDelayFromTheEndOfTheWaitBefore)
{
    // Speed 3: 195 units, about 41.8 ms, longer than a frame's retrace wait.
    EXPECT_EQ(play(frames_file(4, 3), -1, until_counter(9)), RC_OK);
    // The first period starts after frame 1 is drawn, with the first call
    // of counter 1; every wait then ends a whole number of periods later.
    double delay_ns = 195 * UNIT_NS;
    std::uint64_t start = first_call(1);
    for (std::int16_t c = 1; c <= 8; ++c) {
        double since = static_cast<double>(wait_end(c) - start);
        EXPECT_GE(since, c * delay_ns - 2 * UNIT_NS) << "counter " << c;
        EXPECT_LE(since, c * delay_ns + 2 * UNIT_NS) << "counter " << c << ": the loop fell behind";
    }
    // The frame read after the wait of counter c is drawn as the first
    // retrace after that wait begins, so the next retrace is the first whose
    // picture holds it.
    // (Pictures after counter 7 came before: the display keeps the first time.)
    std::vector<std::pair<int, std::uint64_t>> times = shown_times();
    ASSERT_EQ(times.size(), 9u);
    for (std::size_t c = 1; c <= 7; ++c) {
        std::uint64_t ended = wait_end(static_cast<std::int16_t>(c));
        EXPECT_GE(times[c].second, ended) << "counter " << c;
        EXPECT_GT(static_cast<double>(times[c].second - ended), RETRACE_NS - 2 * STEP_NS)
            << "counter " << c;
        EXPECT_LE(static_cast<double>(times[c].second - ended), 2 * RETRACE_NS + 2 * STEP_NS)
            << "counter " << c;
    }
}

TEST_F(Play, ASlowFramePushesTheLaterOnesBack)
{
    double delay_ns = 195 * UNIT_NS;
    bool stalled = false;
    EXPECT_EQ(play(frames_file(4, 3), -1,
                   [&](const Call& c) {
                       // Work of five periods between the second frame's test calls.
                       if (c.counter == 2 && !stalled) {
                           stalled = true;
                           rec.clock->advance(static_cast<std::uint64_t>(5 * delay_ns));
                       }
                       return c.counter < 6;
                   }),
              RC_OK);
    // Counter 2's deadline has long passed: one call, then the frame.
    EXPECT_EQ(calls_with(2), 1u);
    // From there on the periods count again from the late end of that wait
    // (the call was recorded before the work).
    double late_end = static_cast<double>(wait_end(2)) + 5 * delay_ns;
    for (std::int16_t c = 3; c <= 5; ++c) {
        double since = static_cast<double>(wait_end(c)) - late_end;
        EXPECT_NEAR(since, (c - 2) * delay_ns, 2 * UNIT_NS) << "counter " << c;
    }
}

TEST_F(Play, Speeds)
{
    // A frame's retrace wait takes up to 66.5 units; delays above that are
    // met to within a clock step.
    struct Case {
        const char* name;
        std::int16_t header_speed, speed;
        double min_units, max_units; // between consecutive wait ends
        bool one_call;               // exactly one test call a frame
        std::uint64_t step_ns;
    } cases[] = {
        {"speed 0: no waiting", 5, 0, 0, 67, true, STEP_NS},
        {"header speed -3 taken: no waiting", -3, -1, 0, 67, true, STEP_NS},
        {"header speed -504 taken: no waiting", -504, -7, 0, 67, true, STEP_NS},
        {"header speed -505 taken: no waiting", -505, -1, 0, 67, true, STEP_NS},
        {"speed 1: 65 units at least", 5, 1, 65, 68, false, STEP_NS},
        {"negative speed takes the header's 2", 2, -1, 130, 132, false, STEP_NS},
        {"speed 505 waits 32,825 units", 5, 505, 32825, 32835, false, 200'000},
        {"speed 32767 waits 2,129,855 units", 5, 32767, 2129855, 2130400, false, 20'000'000},
    };
    for (const Case& c : cases) {
        start(0);
        f->t().clock().set_step(c.step_ns);
        rec.limit_ns = 10'000'000'000'000;
        EXPECT_EQ(play(frames_file(2, c.header_speed), c.speed, until_counter(4)), RC_OK) << c.name;
        for (std::int16_t k = 2; k <= 3; ++k) {
            double units =
                static_cast<double>(wait_end(k) - wait_end(static_cast<std::int16_t>(k - 1))) /
                UNIT_NS;
            EXPECT_GE(units, c.min_units - 1) << c.name << ", counter " << k;
            EXPECT_LE(units, c.max_units + 1) << c.name << ", counter " << k;
            if (c.one_call) {
                EXPECT_EQ(calls_with(k), 1u) << c.name << ", counter " << k;
            }
        }
    }
}

TEST_F(Play, EndsOfPlaybackOtherThanTheTest)
{
    test::FliFile damaged = frames_file(3, 2);
    damaged.records[1] = test::fli_frame({}, {.chunks = {}, .size = {}, .magic = 0xBEEF});
    struct Case {
        const char* name;
        test::FliFile file;
        ResultCode expected;
        std::int16_t last_counter; // of the last test call
        std::vector<int> shown;
    } cases[] = {
        {"no ring frame: frames 1 to N, then a short read",
         frames_file(3, 2, false),
         RC_SHORT_READ,
         3,
         {1, 2, 3}},
        {"a damaged second frame", damaged, RC_DAMAGED, 1, {1}},
    };
    for (const Case& c : cases) {
        start(0);
        EXPECT_EQ(play(c.file, -1, until_counter(100)), c.expected) << c.name;
        ASSERT_FALSE(rec.calls.empty()) << c.name;
        EXPECT_EQ(rec.calls.back().counter, c.last_counter) << c.name;
        // The period of the last frame was waited out before the failing read.
        double waited = static_cast<double>(
            rec.calls.back().t_ns - wait_end(static_cast<std::int16_t>(c.last_counter - 1)));
        EXPECT_GE(waited, 130 * UNIT_NS - 2 * UNIT_NS) << c.name;
        EXPECT_EQ(shown(), c.shown) << c.name;
        EXPECT_EQ(f->t().dos().open_files(), 0) << c.name;
    }
}

TEST_F(Play, OpenFailuresAndATestThatStopsAtOnce)
{
    EXPECT_EQ(anim_play(f->t().text(f->dir().file("none.fli")), -1, recording_test), RC_NOT_FOUND);
    EXPECT_EQ(anim_play(f->file("bad.fli", "not an animation"), -1, recording_test), RC_BAD_TYPE);
    EXPECT_TRUE(rec.calls.empty());

    EXPECT_EQ(play(frames_file(3, 2), -1, [](const Call&) { return false; }), RC_OK);
    ASSERT_EQ(rec.calls.size(), 1u);
    EXPECT_EQ(rec.calls[0].counter, 0);
    EXPECT_EQ(rec.calls[0].frames, 3);
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(f->t().dos().open_files(), 0);
}

TEST_F(Play, OneFrameFileShowsItsRingFrameEveryPeriod)
{
    EXPECT_EQ(play(frames_file(1, 2), -1, until_counter(4)), RC_OK);
    EXPECT_EQ(shown(), (std::vector<int>{1, 0}));
    for (std::int16_t c = 1; c <= 3; ++c) {
        auto first = std::find_if(rec.calls.begin(), rec.calls.end(),
                                  [c](const Call& x) { return x.counter == c; });
        ASSERT_NE(first, rec.calls.end());
        EXPECT_EQ(first->loops, c - 1) << "counter " << c;
    }
}

TEST_F(Play, AFrameWithoutBodyCountsAndWaitsButChangesNothing)
{
    test::FliFile file = frames_file(3, 2);
    file.records[1] = test::fli_frame({});
    EXPECT_EQ(play(file, -1, until_counter(4)), RC_OK);
    EXPECT_EQ(shown(), (std::vector<int>{1, 3, 0}));
    double units = static_cast<double>(wait_end(2) - wait_end(1)) / UNIT_NS;
    EXPECT_NEAR(units, 130, 2);
}

TEST_F(Play, HeaderFramesZeroHoldsTheFirstFrameAndKeepsCallingTheTest)
{
    test::FliFile file = frames_file(3, 2, false);
    file.frames = 0;
    file.flags = 0;
    f->t().dos().record_calls(true);
    EXPECT_EQ(play(file, -1, [](const Call& c) { return c.loops < 3; }), RC_OK);
    EXPECT_EQ(shown(), (std::vector<int>{1}));
    for (const Call& c : rec.calls) {
        EXPECT_EQ(c.counter, 0);
    }
    // One period a pass: loops rises every 130 units.
    std::uint64_t first_of[4] = {};
    for (const Call& c : rec.calls) {
        if (c.loops <= 3 && first_of[c.loops] == 0)
            first_of[c.loops] = c.t_ns;
    }
    for (int l = 2; l <= 3; ++l) {
        EXPECT_NEAR(static_cast<double>(first_of[l] - first_of[l - 1]) / UNIT_NS, 130, 2)
            << "loops " << l;
    }
    // Speed 0 as well: never a seek back without a test call in between.
    start(0);
    f->t().dos().record_calls(true);
    EXPECT_EQ(play(file, 0, [](const Call& c) { return c.loops < 50; }), RC_OK);
    std::size_t seeks = 0;
    for (const auto& call : f->t().dos().calls())
        seeks += (call.in.ax >> 8) == 0x42;
    EXPECT_LE(seeks, rec.calls.size());
    EXPECT_EQ(rec.calls.back().loops, 50);
}

TEST_F(Play, MidnightHoldsNoFrameForADay)
{
    // Start 150 ms before the tick count starts again (0x1800B0 ticks a day).
    double day_ns = 0x1800B0 * 65536.0 / 1193182.0 * 1e9;
    start(static_cast<std::uint64_t>(day_ns - 150e6));
    EXPECT_EQ(play(frames_file(3, 5), -1, until_counter(8)), RC_OK);
    EXPECT_EQ(shown(), (std::vector<int>{1, 2, 3, 0, 2, 3, 0, 2}));
    for (std::int16_t c = 2; c <= 7; ++c) {
        double units =
            static_cast<double>(wait_end(c) - wait_end(static_cast<std::int16_t>(c - 1))) / UNIT_NS;
        EXPECT_NEAR(units, 325, 3) << "counter " << c;
    }
}

TEST_F(Play, PlayOnceShowsEveryFrameOnceWithoutTheRingFrame)
{
    EXPECT_EQ(anim_play_once(f->file("a.fli", frames_file(3, 2).bytes())), RC_OK);
    std::uint64_t returned = rec.clock->peek_ns();
    settle();
    EXPECT_EQ(shown(), (std::vector<int>{1, 2, 3}));
    // It returns right after frame 3 is drawn, without waiting out its period.
    const auto& display = f->t().display();
    auto third = display.first_shown_ns(display.sequence().back());
    ASSERT_TRUE(third.has_value());
    EXPECT_LT(static_cast<double>(returned) - static_cast<double>(*third), 130 * UNIT_NS / 2);
    EXPECT_EQ(f->t().dos().open_files(), 0);

    test::FliFile empty = frames_file(3, 2, false);
    empty.frames = 0;
    start(0);
    EXPECT_EQ(anim_play_once(f->file("a.fli", empty.bytes())), RC_OK);
    EXPECT_TRUE(shown().empty());
    EXPECT_EQ(f->t().dos().open_files(), 0);
}

} // namespace
} // namespace tandemix
