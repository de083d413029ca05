// SPDX-License-Identifier: MIT
#include "viewer/play_keys.h"

namespace tandemix::viewer {

// Two stateless lookups lead from a typed character to a Key and from a Key to the Action that
// Playback or the window carries out. Keys without an entry end as `other` and then `none`, so
// they change nothing.
Action action_for(Key key)
{
    switch (key) {
    case Key::space:
    case Key::p: return Action::toggle_pause;
    case Key::period: return Action::step_forward;
    case Key::comma: return Action::step_back;
    case Key::left: return Action::seek_back;
    case Key::right: return Action::seek_forward;
    case Key::down: return Action::seek_back_long;
    case Key::up: return Action::seek_forward_long;
    case Key::home: return Action::to_start;
    case Key::left_bracket: return Action::slower;
    case Key::right_bracket: return Action::faster;
    case Key::backspace: return Action::normal_speed;
    case Key::l: return Action::toggle_loop;
    case Key::f: return Action::toggle_fullscreen;
    case Key::i: return Action::toggle_overlay;
    case Key::q:
    case Key::escape: return Action::quit;
    case Key::other: return Action::none;
    }
    // Reached only by a value outside the enumerators; with no default label, compilers can warn
    // when a new Key lacks its case.
    return Action::none;
}

// Arrows, Home, Backspace and Escape have no case here: the host must name those itself.
Key key_of_char(char c)
{
    switch (c) {
    case ' ': return Key::space;
    case '.': return Key::period;
    case ',': return Key::comma;
    case '[': return Key::left_bracket;
    case ']': return Key::right_bracket;
    case 'p':
    case 'P': return Key::p;
    case 'l':
    case 'L': return Key::l;
    case 'f':
    case 'F': return Key::f;
    case 'i':
    case 'I': return Key::i;
    case 'q':
    case 'Q': return Key::q;
    default: return Key::other;
    }
}

} // namespace tandemix::viewer
