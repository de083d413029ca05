// SPDX-License-Identifier: MIT
// A viewer's clock and what the keys do to it: the position on the run's
// timeline, paused or playing at a speed of 2^n, looping or not.
//
// The timeline is `length_ns` long: one pass of the frames without a voice,
// the voice's length with one (the frames then loop under it, as the player
// plays them for as long as its voice plays). The frame shown at time t is
// the one whose period holds t modulo the pass.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tandemix::viewer {

// What a key asks for (play_keys.h maps the keys).
enum class Action : std::uint8_t {
    none,
    toggle_pause,
    step_forward,      // one frame on, paused
    step_back,         // one frame back, paused
    seek_back,         // 5 s back
    seek_forward,      // 5 s on
    seek_back_long,    // 60 s back
    seek_forward_long, // 60 s on
    to_start,
    slower, // half the speed
    faster, // twice the speed
    normal_speed,
    toggle_loop,
    toggle_fullscreen,
    toggle_overlay,
    quit,
};

inline constexpr std::uint64_t SEEK_STEP_NS = 5'000'000'000;
inline constexpr std::uint64_t SEEK_LONG_NS = 60'000'000'000;
// Speeds from 1/16 to 16.
inline constexpr int MIN_SPEED_SHIFT = -4;
inline constexpr int MAX_SPEED_SHIFT = 4;

class Playback {
public:
    // `frames` frames of `period_ns` each; the timeline `length_ns` long (0:
    // one pass).
    Playback(std::size_t frames, std::uint64_t period_ns, std::uint64_t length_ns = 0);

    std::size_t frames() const { return frames_; }
    std::uint64_t pass_ns() const { return frames_ * period_ns_; }
    std::uint64_t length_ns() const { return length_ns_; }
    std::uint64_t position_ns() const { return position_ns_; }
    // The frame at the position: 0 for frame 1.
    std::size_t frame() const;
    // When the frame at the position began.
    std::uint64_t frame_start_ns() const;

    bool paused() const { return paused_; }
    bool looping() const { return loop_; }
    // Played to the end without a loop: the run is over.
    bool ended() const { return ended_; }
    int speed_shift() const { return shift_; }
    // The speed as a fraction: numerator and denominator, one of them 1.
    std::uint64_t speed_num() const { return shift_ > 0 ? 1ull << shift_ : 1; }
    std::uint64_t speed_den() const { return shift_ < 0 ? 1ull << -shift_ : 1; }
    // The time the next frame begins at, after the position (on the timeline).
    std::uint64_t next_change_ns() const;

    void set_paused(bool paused) { paused_ = paused; }
    void set_loop(bool loop) { loop_ = loop; }
    void set_speed_shift(int shift);

    // `real_ns` of the viewer's own time passed: the position moves on by it
    // at the speed, unless paused; at the end it loops to the start or ends.
    void advance(std::uint64_t real_ns);
    // To time `t` (the sound's clock): at or past the end as advance().
    void set_position(std::uint64_t t);
    // To time `t`, kept within the timeline: at most the last frame's start.
    void seek(std::uint64_t t);
    // One frame on (or back), paused: past the last frame (or before the
    // first) to the other end when looping, else staying.
    void step(int direction);

    // Applies a key's action to the clock; the window's own (full screen,
    // overlay, quit) leave it as it is. True when the position jumped (a
    // seek, a step, the start): a voice then plays on from the new time.
    bool apply(Action action);

private:
    void wrap();

    std::size_t frames_;
    std::uint64_t period_ns_;
    std::uint64_t length_ns_;
    std::uint64_t position_ns_ = 0;
    bool paused_ = false;
    bool loop_ = true;
    bool ended_ = false;
    int shift_ = 0;
};

} // namespace tandemix::viewer
