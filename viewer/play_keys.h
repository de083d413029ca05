// SPDX-License-Identifier: MIT
// The keys of `fli play`, as ffplay and mpv users know them, and the action
// each one asks for. The window's host names the key; this says what it does.
#pragma once

#include "viewer/playback.h"

#include <cstdint>

namespace tandemix::viewer {

enum class Key : std::uint8_t {
    space,
    p,             // pause too (mpv, ffplay)
    period,        // one frame on
    comma,         // one frame back
    left,          // 5 s back
    right,         // 5 s on
    down,          // 60 s back
    up,            // 60 s on
    home,          // the start
    left_bracket,  // half the speed
    right_bracket, // twice the speed
    backspace,     // speed 1 (mpv)
    l,             // loop on and off
    f,             // full screen
    i,             // the overlay
    q,
    escape,
    other,
};

Action action_for(Key key);

// The key that a character typed names (' ', '.', 'q', ...): `other` for
// any it does not take. Letters in either case.
Key key_of_char(char c);

} // namespace tandemix::viewer
