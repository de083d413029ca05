// SPDX-License-Identifier: MIT
#include "anim/play.h"

#include "anim/fli.h"
#include "anim/reader.h"
#include "sys/dos.h"
#include "sys/services.h"

namespace tandemix {

namespace {

// Clock units from `last` to `now`. The clock counts from midnight and starts
// again near 0 once a day; a reading far below `last` means midnight passed
// in between, not that the clock went back by most of a day.
std::int32_t units_since(std::uint32_t last, std::uint32_t now)
{
    std::int32_t elapsed = static_cast<std::int32_t>(now) - static_cast<std::int32_t>(last);
    if (elapsed < -(ANIM_DAY_UNITS / 2)) {
        elapsed += ANIM_DAY_UNITS;
    }
    return elapsed;
}

std::int16_t play_once_test(std::int16_t counter, std::int16_t frames, std::int16_t loops)
{
    (void)loops;
    return counter < frames ? 1 : 0;
}

} // namespace

ResultCode anim_play(FarPtr path, std::int16_t speed, ContinueTest test)
{
    LocalRecord<AnimHeader> header;
    ResultCode opened = anim_open(path, header.far());
    if (opened < 0) {
        return opened;
    }
    std::int16_t handle = opened;
    std::int16_t counter = 0;
    std::int16_t loops = 0;
    ResultCode result = RC_OK;
    auto frames = static_cast<std::int16_t>(header->frames);
    auto finish = [handle](ResultCode code) {
        sys_close(handle);
        return code;
    };

    if (test(0, frames, 0) == 0) {
        return finish(RC_OK);
    }
    result = anim_show_frame(handle);
    if (result < 0) {
        return finish(result);
    }
    std::int32_t restart = sys_tell(handle);
    std::uint32_t last = tmr_now();
    if (speed < 0) {
        speed = header->speed;
    }
    // The product in 32 bits: exact for every speed, where 16 bits hold only
    // -504 to 504.
    std::int32_t delay = static_cast<std::int32_t>(speed) * 65;

    // One frame's wait: the test before every clock reading, until `delay`
    // units have passed since `last`. False when the test said stop.
    auto wait = [&]() {
        std::uint32_t now = 0;
        do {
            if (test(counter, frames, loops) == 0) {
                return false;
            }
            now = tmr_now();
        } while (units_since(last, now) < delay);
        last = now;
        return true;
    };

    for (;;) {
        sys_seek(handle, restart, 0);
        // A header count of 0 (an unfinished file) leaves the pass without
        // frames; it still waits out one period with the test called, holding
        // frame 1, instead of seeking back without end.
        if (header->frames == 0 && !wait()) {
            return finish(result);
        }
        for (std::uint32_t i = 0; i < header->frames; ++i) {
            counter = static_cast<std::int16_t>(counter + 1);
            if (!wait()) {
                return finish(result);
            }
            result = anim_show_frame(handle);
            if (result < 0) {
                return finish(result);
            }
        }
        loops = static_cast<std::int16_t>(loops + 1);
    }
}

ResultCode anim_play_once(FarPtr path)
{
    return anim_play(path, -1, play_once_test);
}

} // namespace tandemix
