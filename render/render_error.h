// SPDX-License-Identifier: MIT
// The render engine's failures (render/render_run.h): a run that cannot be
// played or made nothing to write, and the media layer's failures passed on
// as they are (RenderError::passed_on), in one message table.
#pragma once

#include "media/media_error.h"

#include <cstdint>

namespace tandemix::fli {

enum class RenderError : std::uint8_t {
    ok,
    passed_on,        // a media failure: its own code and message
    nothing_to_write, // write() without a played run
    no_sound_for_wav, // a .wav file of a run that played no sound
    no_picture,       // the run never showed the animation
    shows_nothing,    // the animation-only run shows no frame: why (walk/'s words)
    flc_unread,       // the FLC file cannot be read: the walk's words for it
    flc_ends,         // the frame that the file ends after, the header's count of frames
    flc_frame_failed, // anim_flc/'s message, the frame's number
    flc_ring_failed,  // anim_flc/'s message
    playback_failed,  // the library's message (sys/result.h)
    too_much_memory,  // what the pictures need and the limit, in words
};

// The message of `code`, with a "{}" for each of its details.
const char* message_format(RenderError code);

using RenderFailure = Failure<RenderError, MediaFailure>;

} // namespace tandemix::fli
