// SPDX-License-Identifier: MIT
// The fli tool's failures: what is wrong with a command line (exit status 2),
// and what stops a command on a file (status 1), in one message table. The
// media layer's failures (a picture or video that cannot be read) are passed
// on as they are (ToolError::passed_on). Texts from elsewhere that the tool
// shows as they are (the library's messages, the host's error texts, libpng's
// and the safe output's words) are details.
#pragma once

#include "media/media_error.h"
#include "output/output_error.h"

#include <cstdint>

namespace tandemix::fli {

enum class ToolError : std::uint8_t {
    ok,
    passed_on, // a media failure: its own code and message
    // The command line.
    unknown_option,     // the option
    no_file,            // no file named
    needs_value,        // the option
    bad_value,          // the option, its value
    make_arguments,     // fewer than OUT and one IMAGE
    frames_arguments,   // other than FILE and DIR
    render_arguments,   // other than ANIMATION [VOICE] OUT
    speed_value,        // --speed's value
    fli_speed_value,    // --speed's value above an FLI file's range
    fps_value,          // --fps's value
    frame_value,        // --first or --last, its value (make: 1 on)
    frames_frame_value, // --first or --last, its value (frames: 1 to 65536)
    speed_and_fps,      // both given
    last_before_first,  // --last below --first
    stamp_alone,        // --stamp with an option of the frames' run
    no_stamp,           // the file: frame 1 holds no stamp that is drawn
    loops_with_voice,   // render's --loops with a voice
    no_kind,            // OUT, whose extension names no kind of file
    no_output,          // render's last name, what it is ("the voice"): OUT forgotten
    // Pictures read (fli make).
    not_opened,         // the file, the host's error text
    not_png,            // the file
    png_read_unstarted, // the file: libpng cannot start
    png_read_failed,    // the file, libpng's message
    wrong_size,         // the file, width, height
    frame_wrong_size,   // the file, the frame's number, width, height
    side_too_long,      // the file, width, height, the longest side
    frame_size_differs, // the file, the frame's number, width, height, frame 1's width, height
    image_size_differs, // the file, width, height, the first image, its width, height
    fewer_frames,       // the file, read again
    size_changed,       // the file, read again
    // fli make's colours and frames.
    colours_untaken,   // libimagequant refuses a picture
    colours_unreduced, // libimagequant cannot make the palette
    colours_unmapped,  // libimagequant cannot map a picture
    first_past_end,    // --first's number, the frames there are ("1 frame")
    too_many_frames,   // the frames, "FLI" or "FLC", the most a file holds
    // Files written.
    output_unnamed,      // OUT is ""
    output_input_kind,   // OUT, whose extension is an input format's
    output_not_file,     // OUT, what it is ("a folder", "a device", ...)
    output_is_input,     // OUT, which is also an input
    not_measured,        // the file, the host's error text (its size)
    write_failed,        // the file, why (the library's message or the host's)
    frame_write_failed,  // the file, the frame's number, why
    png_write_unstarted, // libpng cannot start
    png_write_failed,    // the file, libpng's message or the host's error text
    output_failed,       // the safe output's words (output/output_error.h)
    // The kind of file make writes, which follows OUT's name.
    flc_option_fli_name, // OUT (.fli), the name it would have as an FLC file
    fli_size_named,      // the file, width, height, OUT as .flc, width, height
    fli_size_unnamed,    // the file, width, height, width, height (OUT neither .fli nor .flc)
    // fli frames' folder.
    frames_in_folder,     // the folder, how many pictures of frames' names ("3 frame pictures"),
                          // the first of them
    frame_not_removed,    // the picture, the host's error text (--overwrite)
    folder_unlisted,      // the folder, the host's error text
    folder_not_made,      // the folder, the host's error text
    folder_part_not_made, // the part that could not be made, the folder, the host's error text
};

// The message of `code`, with a "{}" for each of its details.
const char* message_format(ToolError code);

using ToolFailure = Failure<ToolError, MediaFailure>;

// The safe output's problem with `name` (output/output_error.h) as a
// failure; none for none.
inline ToolFailure output_failure(const std::string& name, const OutputProblem& problem)
{
    return problem ? ToolFailure(ToolError::output_failed, output_text(name, problem))
                   : ToolFailure();
}

} // namespace tandemix::fli
