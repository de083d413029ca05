// SPDX-License-Identifier: MIT
#include "viewer/playback.h"

#include <algorithm>

namespace tandemix::viewer {

// Keeps a position on a timeline and moves it by elapsed time, by an outside clock or by a key's
// action. Frames and period are raised to at least 1 here, and a zero length becomes one pass, so
// the divisions below have no zero divisor. advance() and set_position() go through wrap(), which
// loops or ends the run, while seek() and step() stay inside the timeline and clear the end.
Playback::Playback(std::size_t frames, std::uint64_t period_ns, std::uint64_t length_ns)
    : frames_(std::max<std::size_t>(frames, 1)), period_ns_(std::max<std::uint64_t>(period_ns, 1)),
      length_ns_(length_ns == 0 ? frames_ * period_ns_ : length_ns)
{
}

std::size_t Playback::frame() const
{
    // Ten frames of 100 ms under a longer voice: at 1250 ms the pass holds 250 ms, so frame 2
    // shows.
    const std::uint64_t in_pass = position_ns_ % pass_ns();
    return static_cast<std::size_t>(in_pass / period_ns_);
}

std::uint64_t Playback::frame_start_ns() const
{
    // Needs no pass: a pass is a whole number of periods, so frames start at multiples of the
    // period throughout.
    return position_ns_ - position_ns_ % period_ns_;
}

std::uint64_t Playback::next_change_ns() const
{
    return frame_start_ns() + period_ns_;
}

void Playback::set_speed_shift(int shift)
{
    shift_ = std::clamp(shift, MIN_SPEED_SHIFT, MAX_SPEED_SHIFT);
}

void Playback::wrap()
{
    if (position_ns_ < length_ns_) {
        return;
    }
    if (loop_) {
        position_ns_ %= length_ns_;
    } else {
        position_ns_ = length_ns_;
        ended_ = true;
    }
}

void Playback::advance(std::uint64_t real_ns)
{
    if (paused_ || ended_) {
        return;
    }
    // Multiplied before dividing, so slow speeds lose less: 16 ms becomes 64 ms at speed 4 and 4
    // ms at speed 1/4.
    position_ns_ += real_ns * speed_num() / speed_den();
    wrap();
}

void Playback::set_position(std::uint64_t t)
{
    position_ns_ = t;
    wrap();
}

void Playback::seek(std::uint64_t t)
{
    // The start of the last period that begins inside the timeline: a length of 250 with a period
    // of 100 gives 200.
    const std::uint64_t last = (length_ns_ - 1) - (length_ns_ - 1) % period_ns_;
    position_ns_ = std::min(t, last);
    ended_ = false;
}

void Playback::step(int direction)
{
    paused_ = true;
    ended_ = false;
    const std::uint64_t start = std::min(frame_start_ns(), length_ns_ - 1);
    const std::uint64_t last = (length_ns_ - 1) - (length_ns_ - 1) % period_ns_;
    if (direction > 0) {
        if (start + period_ns_ < length_ns_) {
            position_ns_ = start + period_ns_;
        } else if (loop_) {
            position_ns_ = 0;
        } else {
            position_ns_ = last;
        }
    } else {
        if (start >= period_ns_) {
            position_ns_ = start - period_ns_;
        } else if (loop_) {
            position_ns_ = last;
        } else {
            position_ns_ = 0;
        }
    }
}

bool Playback::apply(Action action)
{
    // Compared before subtracting, because the unsigned position would wrap round below 0.
    auto back = [this](std::uint64_t by) { seek(position_ns_ > by ? position_ns_ - by : 0); };
    switch (action) {
    case Action::toggle_pause:
        if (ended_) {
            // mpv and ffplay play again from the start after the end.
            ended_ = false;
            position_ns_ = 0;
            paused_ = false;
            return true;
        }
        paused_ = !paused_;
        return false;
    case Action::step_forward: step(1); return true;
    case Action::step_back: step(-1); return true;
    case Action::seek_back: back(SEEK_STEP_NS); return true;
    case Action::seek_forward: seek(position_ns_ + SEEK_STEP_NS); return true;
    case Action::seek_back_long: back(SEEK_LONG_NS); return true;
    case Action::seek_forward_long: seek(position_ns_ + SEEK_LONG_NS); return true;
    case Action::to_start: seek(0); return true;
    // No jump is reported for a speed change; the window notices it through speed_shift(). At
    // either limit the clamp leaves the speed as it was.
    case Action::slower: set_speed_shift(shift_ - 1); return false;
    case Action::faster: set_speed_shift(shift_ + 1); return false;
    case Action::normal_speed: set_speed_shift(0); return false;
    case Action::toggle_loop: loop_ = !loop_; return false;
    case Action::none:
    case Action::toggle_fullscreen:
    case Action::toggle_overlay:
    case Action::quit: return false;
    }
    return false;
}

} // namespace tandemix::viewer
