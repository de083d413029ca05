// SPDX-License-Identifier: MIT
// The playback loop: plays an FLI file on the VGA display at the file's pace,
// over and over, for as long as the caller's test says so.
//
// Timing: `delay` is speed x 65 clock units (1/256 of a BIOS tick each). It
// counts from the clock reading that ended one wait to the one that ends the
// next, so reading and drawing a frame lie inside it; a frame that takes
// longer pushes the later ones back and the loop never catches up. The test
// is called before every clock reading, at least once for every frame.
#pragma once

#include "sys/far.h"
#include "sys/result.h"

#include <cstdint>

namespace tandemix {

// The caller's test: `counter` frames read so far (0 before the first; the
// ring frame and later passes count too), `frames` the header's count,
// `loops` the passes completed. Non-zero goes on, 0 stops. Called only from
// the loop, continually while it waits, so it must return quickly.
using ContinueTest = std::int16_t (*)(std::int16_t counter, std::int16_t frames,
                                      std::int16_t loops);

// Clock units in a day: tmr_now starts again near 0 after this many.
inline constexpr std::int32_t ANIM_DAY_UNITS = 0x1800B0 * 256;

// Plays the file named at `path` on the VGA display: frame 1 at once, then
// one frame per period, frames 2 to N and the ring frame in every pass. A
// negative `speed` takes the header's. RC_OK when the test stopped it; the
// open's result when the file did not open (no test call then); else the
// result of the frame read that failed. The file is closed before every
// return after it opened.
ResultCode anim_play(FarPtr path, std::int16_t speed, ContinueTest test);

// Shows frames 1 to `frames` once each at the header's speed and returns
// RC_OK right after frame N is drawn, without the ring frame.
ResultCode anim_play_once(FarPtr path);

} // namespace tandemix
