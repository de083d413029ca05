// SPDX-License-Identifier: MIT
// FLC animations played on the machine by anim_play's loop over anim_flc/'s
// decoder, for the hosts of the player's run that show files the program
// does not read (the web page) and for fli render. The player itself never
// calls it: it refuses an FLC file as its program does.
//
// Timing as anim_play's: the test before every clock reading, frame 1 at
// once, then a frame each period from the clock reading that ended the wait
// before. The period is the header's delay_us in clock units (1/256 of a
// BIOS tick), the fractions carried from one period to the next so that the
// frames keep delay_us on average; speed 0 is a retrace's period, a frame per
// retrace, as an FLI file of speed 0 comes to on the VGA display.
#pragma once

#include "anim_flc/flc.h"
#include "sys/result.h"

#include <cstdint>

namespace tandemix {

// The playback's test, as anim_play's ContinueTest in counts that no FLC
// file's frames overflow: `counter` frames read so far (0 before the first;
// the ring frame and later passes count too), `frames` the records of a pass
// (flc::Order::pass_frames), `loops` the passes completed. True goes on.
// Called continually while the loop waits, so it must return quickly.
using FlcContinueTest = bool (*)(std::uint64_t counter, std::uint64_t frames, std::uint64_t loops);

// The test of a playback while the voice plays: voice_still_playing's, in
// the playback's counts (which it does not look at).
bool flc_voice_still_playing(std::uint64_t counter, std::uint64_t frames, std::uint64_t loops);

// What a decoded frame is shown on: a canvas, a recording.
class FlcScreen {
public:
    // Called with every frame as soon as it is decoded; `image` is valid
    // until the next call.
    virtual void show(const flc::Image& image) = 0;

protected:
    ~FlcScreen() = default;
};

// A frame's period in whole clock units, the fractions carried from one
// period to the next: a period in whole units would run fast or slow by up
// to half a unit a frame. Each frame comes on the first unit at or after its
// time, so the frames keep the period on average and none comes early.
class FlcPeriod {
public:
    // The period of `delay_us` microseconds; 0: a retrace's.
    explicit FlcPeriod(std::uint64_t delay_us);
    // The next period, at most half a day.
    std::int32_t next();

private:
    std::uint64_t step_;
    std::uint64_t whole_;
    std::uint64_t ahead_ = 0;
};

// A frame's period in nanoseconds: `delay_us`, or a retrace's for 0; what
// FlcPeriod keeps to on average.
std::uint64_t flc_period_ns(std::uint64_t delay_us);

// Plays the open `file` on `screen` in flc::Order's order, over and over,
// for as long as `test` says so. RC_OK when the test stopped it; RC_SHORT_READ
// (the records end early, or within a record's header) or RC_DAMAGED for the
// record that failed.
ResultCode flc_play(flc::File& file, FlcContinueTest test, FlcScreen& screen);

// Frames 1 to N once each, the last one included, each for its period, as
// the player shows an animation once through; `test` is called as in
// flc_play and may end it early. Results as flc_play's.
ResultCode flc_play_through(flc::File& file, FlcContinueTest test, FlcScreen& screen);

// The library's result code of a failed anim_flc/ read: RC_NOT_FOUND, RC_BAD_TYPE,
// RC_DAMAGED, or RC_SHORT_READ (the file ends before a record or in one).
ResultCode flc_result_code(flc::Result result);

} // namespace tandemix
