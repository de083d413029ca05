// SPDX-License-Identifier: MIT
#include "render/flc_play.h"

#include "anim/play.h"
#include "front/player.h"
#include "platform/video/vga.h"
#include "sys/services.h"

#include <algorithm>

namespace tandemix {

namespace {

// Clock units per second: 1,193,182 / 65,536 ticks of 256 units each.
constexpr std::uint64_t UNITS_HZ_TIMES_256 = 1'193'182;
// The longest wait in clock units: half a day, so that clock_units_since
// tells it from the clock's start again at midnight.
constexpr std::int32_t LONGEST_WAIT_UNITS = ANIM_DAY_UNITS / 2 - 1;

// anim_play's loop over flc::Order, in the steps that flc_play and
// flc_play_through put together.
class Loop {
public:
    Loop(flc::File& file, FlcContinueTest test, FlcScreen& screen)
        : order_(file), frames_(order_.pass_frames()), test_(test), screen_(screen),
          period_(file.header.delay_us)
    {
    }

    std::uint64_t frames() const { return frames_; }
    ResultCode result() const { return result_; }

    // Frame 1 at once, when the test says go on. False when it said stop or
    // the read failed.
    bool start()
    {
        if (!test_(0, frames_, 0)) {
            return false;
        }
        if (!show()) {
            return false;
        }
        last_ = tmr_now();
        return true;
    }
    // One period's wait for the next frame (counted before it), the test
    // before every clock reading. False when the test said stop.
    bool wait()
    {
        ++counter_;
        std::int32_t delay = period_.next();
        std::uint32_t now = 0;
        do {
            if (!test_(counter_, frames_, loops_)) {
                return false;
            }
            now = tmr_now();
        } while (clock_units_since(last_, now) < delay);
        last_ = now;
        return true;
    }
    // The next frame decoded and shown. False when its read failed.
    bool show()
    {
        flc::Result r = order_.next(image_);
        if (r != flc::Result::OK) {
            result_ = flc_result_code(r);
            return false;
        }
        screen_.show(image_);
        return true;
    }
    void pass_done() { ++loops_; }

private:
    flc::Order order_;
    std::uint64_t frames_;
    FlcContinueTest test_;
    FlcScreen& screen_;
    FlcPeriod period_;
    flc::Image image_;
    std::uint64_t counter_ = 0;
    std::uint64_t loops_ = 0;
    std::uint32_t last_ = 0;
    ResultCode result_ = RC_OK;
};

} // namespace

FlcPeriod::FlcPeriod(std::uint64_t delay_us)
    : step_(delay_us == 0 ? platform::vga_timing::DOTS_PER_FRAME * UNITS_HZ_TIMES_256
                          : delay_us * UNITS_HZ_TIMES_256),
      whole_(delay_us == 0 ? platform::vga_timing::DOT_CLOCK_HZ * 256 : 256'000'000)
{
}

std::int32_t FlcPeriod::next()
{
    // Frame k is due at k x step / whole units from frame 1 and ends its
    // wait on the first whole unit at or after that (never before its time);
    // `ahead_` is how far the last frame's unit lay past its exact time.
    std::uint64_t units = 0;
    if (step_ <= ahead_) {
        ahead_ -= step_;
    } else {
        std::uint64_t owed = step_ - ahead_;
        units = (owed + whole_ - 1) / whole_;
        ahead_ = units * whole_ - owed;
    }
    return static_cast<std::int32_t>(
        std::min<std::uint64_t>(units, static_cast<std::uint64_t>(LONGEST_WAIT_UNITS)));
}

std::uint64_t flc_period_ns(std::uint64_t delay_us)
{
    using platform::vga_timing::DOT_CLOCK_HZ;
    using platform::vga_timing::DOTS_PER_FRAME;
    return delay_us == 0 ? DOTS_PER_FRAME * 1'000'000'000 / DOT_CLOCK_HZ : delay_us * 1000;
}

ResultCode flc_play(flc::File& file, FlcContinueTest test, FlcScreen& screen)
{
    Loop loop(file, test, screen);
    if (!loop.start()) {
        return loop.result();
    }
    for (;;) {
        for (std::uint64_t i = 0; i < loop.frames(); ++i) {
            if (!loop.wait() || !loop.show()) {
                return loop.result();
            }
        }
        loop.pass_done();
    }
}

ResultCode flc_play_through(flc::File& file, FlcContinueTest test, FlcScreen& screen)
{
    Loop loop(file, test, screen);
    if (!loop.start()) {
        return loop.result();
    }
    for (std::uint64_t i = 1; i < loop.frames(); ++i) {
        if (!loop.wait() || !loop.show()) {
            return loop.result();
        }
    }
    // Frame N stays for its period.
    loop.wait();
    return loop.result();
}

bool flc_voice_still_playing(std::uint64_t, std::uint64_t, std::uint64_t)
{
    return voice_still_playing(0, 0, 0) != 0;
}

ResultCode flc_result_code(flc::Result result)
{
    switch (result) {
    case flc::Result::OK: return RC_OK;
    case flc::Result::NOT_FOUND: return RC_NOT_FOUND;
    case flc::Result::BAD_TYPE: return RC_BAD_TYPE;
    case flc::Result::DAMAGED: return RC_DAMAGED;
    case flc::Result::NO_MEMORY: return RC_NO_MEMORY;
    default: return RC_SHORT_READ;
    }
}

} // namespace tandemix
