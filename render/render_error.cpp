// SPDX-License-Identifier: MIT
#include "render/render_error.h"

namespace tandemix::fli {

// Each "{}" takes the next detail given to RenderFailure, so a text's placeholders must keep the
// number and order of its callers' arguments.
const char* message_format(RenderError code)
{
    // With no default label, a compiler's switch warning can point out an enumerator that has no
    // text.
    switch (code) {
    case RenderError::ok:
    case RenderError::passed_on: return "";
    case RenderError::nothing_to_write: return "the run made nothing to write";
    case RenderError::no_sound_for_wav:
        return "the run played no sound, so there is nothing to write to a .wav file";
    case RenderError::no_picture: return "the run showed no picture";
    case RenderError::shows_nothing:
        return "{}, so there is nothing to write; with a voice, or passes of the loop, the "
               "player's loop plays the frames the file holds";
    case RenderError::flc_unread:
    case RenderError::playback_failed:
    case RenderError::too_much_memory: return "{}";
    // open_flc passes order.frame() - 1: records ending at frame 5 of 9 give "after frame 4 of 9".
    case RenderError::flc_ends: return "the file ends after frame {} of {}";
    case RenderError::flc_frame_failed: return "{} at frame {}";
    case RenderError::flc_ring_failed: return "{} at the ring frame";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

} // namespace tandemix::fli
