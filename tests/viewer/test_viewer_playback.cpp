// SPDX-License-Identifier: MIT
// The viewer's clock and keys: the frame at each time at every speed, the
// loop and the end, steps at both ends of the timeline, seeks kept within
// it, and what each key does.
#include "viewer/play_keys.h"
#include "viewer/playback.h"

#include <gtest/gtest.h>

namespace tandemix::viewer {
namespace {

constexpr std::uint64_t P = 100; // a frame's period, ns

TEST(Playback, FramesFollowTheClockAtEverySpeed)
{
    struct Row {
        int shift;
        std::uint64_t real; // real time passed
        std::size_t frame;  // the frame then
    };
    for (const Row r : {Row{0, 250, 2}, Row{1, 250, 5}, Row{-1, 250, 1}, Row{-2, 399, 0},
                        Row{-2, 400, 1}, Row{4, 10, 1}, Row{3, 1249, 9}}) {
        Playback p(10, P);
        p.set_speed_shift(r.shift);
        p.advance(r.real);
        EXPECT_EQ(p.frame(), r.frame) << "shift " << r.shift << " after " << r.real;
    }
    Playback p(10, P);
    p.set_speed_shift(9);
    EXPECT_EQ(p.speed_shift(), MAX_SPEED_SHIFT);
    p.set_speed_shift(-9);
    EXPECT_EQ(p.speed_shift(), MIN_SPEED_SHIFT);
    EXPECT_EQ(p.speed_den(), 16u);
}

TEST(Playback, LoopsOrEndsAtTheTimelineEnd)
{
    Playback looping(10, P);
    looping.advance(1030);
    EXPECT_EQ(looping.frame(), 0u);
    EXPECT_EQ(looping.position_ns(), 30u);
    EXPECT_FALSE(looping.ended());

    Playback once(10, P);
    once.set_loop(false);
    once.advance(999);
    EXPECT_FALSE(once.ended());
    once.advance(1);
    EXPECT_TRUE(once.ended());
    once.advance(500);
    EXPECT_EQ(once.position_ns(), 1000u);

    // A paused clock stands.
    Playback paused(10, P);
    paused.set_paused(true);
    paused.advance(500);
    EXPECT_EQ(paused.position_ns(), 0u);
}

TEST(Playback, FramesLoopUnderALongerVoice)
{
    // Three frames (300 ns a pass) under a voice of 1,000 ns.
    Playback p(3, P, 1000);
    p.advance(750);
    EXPECT_EQ(p.frame(), 1u); // 750 is 150 into the third pass
    p.set_position(1000);
    EXPECT_EQ(p.position_ns(), 0u);
    p.set_loop(false);
    p.set_position(1200);
    EXPECT_TRUE(p.ended());
}

TEST(Playback, StepsAtBothEndsAndAcrossTheLoop)
{
    struct Row {
        bool loop;
        std::uint64_t from;
        int direction;
        std::uint64_t to;
    };
    for (const Row r : {Row{true, 0, -1, 900}, Row{false, 0, -1, 0}, Row{true, 900, 1, 0},
                        Row{false, 900, 1, 900}, Row{true, 450, 1, 500}, Row{true, 450, -1, 300},
                        Row{false, 100, -1, 0}}) {
        Playback p(10, P);
        p.set_loop(r.loop);
        p.seek(r.from);
        p.step(r.direction);
        EXPECT_EQ(p.position_ns(), r.to)
            << "loop " << r.loop << " from " << r.from << " step " << r.direction;
        EXPECT_TRUE(p.paused());
    }
    // Under a voice that ends inside a pass, the last frame is the one at its end.
    Playback voiced(3, P, 1050);
    voiced.step(-1);
    EXPECT_EQ(voiced.position_ns(), 1000u);
    EXPECT_EQ(voiced.frame(), 1u);
}

TEST(Playback, SeeksStayWithinTheTimeline)
{
    Playback p(10, P);
    p.seek(5000);
    EXPECT_EQ(p.position_ns(), 900u);
    p.apply(Action::to_start);
    EXPECT_EQ(p.position_ns(), 0u);

    Playback long_run(100, 100'000'000); // ten seconds
    long_run.seek(3'000'000'000);
    EXPECT_TRUE(long_run.apply(Action::seek_back));
    EXPECT_EQ(long_run.position_ns(), 0u);
    EXPECT_TRUE(long_run.apply(Action::seek_forward));
    EXPECT_EQ(long_run.position_ns(), SEEK_STEP_NS);
    long_run.apply(Action::seek_forward_long);
    EXPECT_EQ(long_run.position_ns(), 9'900'000'000u);
}

TEST(Keys, EachKeyDoesWhatFfplayAndMpvUsersExpect)
{
    struct Row {
        char typed;
        Action action;
    };
    for (const Row r :
         {Row{' ', Action::toggle_pause}, Row{'p', Action::toggle_pause},
          Row{'.', Action::step_forward}, Row{',', Action::step_back}, Row{'[', Action::slower},
          Row{']', Action::faster}, Row{'l', Action::toggle_loop},
          Row{'f', Action::toggle_fullscreen}, Row{'i', Action::toggle_overlay},
          Row{'q', Action::quit}, Row{'Q', Action::quit}, Row{'x', Action::none}}) {
        EXPECT_EQ(action_for(key_of_char(r.typed)), r.action) << "'" << r.typed << "'";
    }
    EXPECT_EQ(action_for(Key::left), Action::seek_back);
    EXPECT_EQ(action_for(Key::right), Action::seek_forward);
    EXPECT_EQ(action_for(Key::home), Action::to_start);
    EXPECT_EQ(action_for(Key::escape), Action::quit);
    EXPECT_EQ(action_for(Key::backspace), Action::normal_speed);
}

TEST(Keys, ActionsChangeTheClock)
{
    Playback p(10, P);
    EXPECT_FALSE(p.apply(Action::toggle_pause));
    EXPECT_TRUE(p.paused());
    p.apply(Action::faster);
    p.apply(Action::faster);
    EXPECT_EQ(p.speed_num(), 4u);
    p.apply(Action::normal_speed);
    EXPECT_EQ(p.speed_shift(), 0);
    p.apply(Action::toggle_loop);
    EXPECT_FALSE(p.looping());
    // The window's own actions leave the clock.
    p.seek(300);
    for (Action a : {Action::toggle_fullscreen, Action::toggle_overlay, Action::quit}) {
        EXPECT_FALSE(p.apply(a));
    }
    EXPECT_EQ(p.position_ns(), 300u);
    // After the end, play starts again from the start.
    Playback once(10, P);
    once.set_loop(false);
    once.advance(2000);
    ASSERT_TRUE(once.ended());
    EXPECT_TRUE(once.apply(Action::toggle_pause));
    EXPECT_FALSE(once.ended());
    EXPECT_EQ(once.position_ns(), 0u);
}

} // namespace
} // namespace tandemix::viewer
