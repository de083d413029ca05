// SPDX-License-Identifier: MIT
#include "tools/fli/tool_error.h"

namespace tandemix::fli {

// Maps each failure code to a fixed English pattern through one switch, without formatting
// anything itself. The details go into the "{}" marks from left to right, in the order the enum's
// comments list them, so rewording a pattern must keep both the number of marks and their order.
// The patterns are string literals: they last for the whole run and are not freed by the caller.
// Codes that need no text of their own give an empty string, not null. The switch has no default,
// which lets a compiler warn when a new enumerator lacks a case.
const char* message_format(ToolError code)
{
    switch (code) {
    case ToolError::ok:
    // A media failure brings its own code and message, so this table adds no words to it.
    case ToolError::passed_on: return "";
    case ToolError::unknown_option: return "unknown option {}";
    case ToolError::no_file: return "no file given";
    case ToolError::needs_value: return "{} needs a value";
    case ToolError::bad_value: return "bad value for {}: {}";
    case ToolError::make_arguments: return "expected OUT (.fli or .flc) and at least one IMAGE";
    case ToolError::frames_arguments: return "expected FILE DIR";
    case ToolError::render_arguments: return "expected ANIMATION.fli [VOICE.voc] OUT";
    case ToolError::speed_value: return "--speed takes a whole number from 0 on, not '{}'";
    // Separate from the case above because an FLI header's speed is a signed 16-bit number to the
    // player: 32767 is its highest positive value, and frame_period_ns in the viewer takes 0x8000
    // and up as no wait.
    case ToolError::fli_speed_value:
        return "--speed takes a whole number from 0 to 32767, not '{}'";
    case ToolError::fps_value:
        return "--fps takes a number of frames a second above 0, up to 1000, not '{}'";
    case ToolError::frame_value: return "{} takes a frame number from 1 on, not '{}'";
    // The range is part of the text, not a detail, so a command with an upper limit needs its own
    // code beside frame_value.
    case ToolError::frames_frame_value: return "{} takes a frame number from 1 to 65536, not '{}'";
    case ToolError::speed_and_fps: return "give --speed or --fps, not both";
    case ToolError::last_before_first: return "--last comes before --first";
    case ToolError::stamp_alone:
        return "--stamp takes FILE OUT.png alone, without --first, --last, --no-ring or "
               "--overwrite";
    case ToolError::no_stamp:
        return "{}: frame 1 holds no postage stamp (or one of a form not drawn: a colour "
               "translation other than 1, a side of 0, a table in a deep file)";
    case ToolError::loops_with_voice:
        return "--loops is for an animation without a voice (the voice decides)";
    case ToolError::no_kind:
        return "{}: name the kind of file by its extension: .mp4, .webm, .mkv, .gif, .png, .apng "
               "or .wav";
    // The second detail is a phrase with its article: "a.voc" and "the voice" give "no output
    // named: a.voc is the voice; name OUT, e.g. out.mp4".
    case ToolError::no_output: return "no output named: {} is {}; name OUT, e.g. out.mp4";
    case ToolError::not_opened: return "{}: {}";
    case ToolError::not_png: return "{}: not a PNG file";
    case ToolError::png_read_unstarted: return "{}: libpng could not start";
    case ToolError::png_read_failed: return "{}: {}";
    case ToolError::wrong_size: return "{}: {} x {} pixels; every image must be 320 x 200";
    case ToolError::frame_wrong_size:
        return "{}: frame {}: {} x {} pixels; every image must be 320 x 200";
    // The limit is the fourth detail, after the file, width and height, so the number is not
    // repeated here.
    case ToolError::side_too_long:
        return "{}: {} x {} pixels; an FLC file takes {} pixels a side at most";
    case ToolError::frame_size_differs:
        return "{}: frame {}: {} x {} pixels, but its frame 1 is {} x {}; every frame of an FLC "
               "file is of one size";
    // Six details, with a name in the middle: b.png of 100 x 50 after a.png of 320 x 200 needs
    // b.png, 100, 50, a.png, 320, 200.
    case ToolError::image_size_differs:
        return "{}: {} x {} pixels; the first image, {}, is {} x {}, and every image must be its "
               "size";
    case ToolError::fewer_frames: return "{}: fewer frames than at first";
    case ToolError::size_changed: return "{}: its size changed since it was first read";
    case ToolError::colours_untaken: return "cannot take the colours of an image";
    case ToolError::colours_unreduced: return "cannot reduce the images to 256 colours";
    case ToolError::colours_unmapped: return "cannot map the colours of an image";
    // The second detail carries its own noun, so that singular and plural both read right:
    // "--first 5: the images make 1 frame".
    case ToolError::first_past_end: return "--first {}: the images make {}";
    // "an" suits both "FLI" and "FLC", the two words the second mark takes.
    case ToolError::too_many_frames:
        return "{} frames to write; an {} file holds {} frames at most";
    case ToolError::output_unnamed: return "the output name is empty";
    case ToolError::output_input_kind:
        return "{}: the output's name has the extension of an input format; the FLI file to write "
               "comes first";
    case ToolError::output_not_file:
        return "{}: {}; the output must be a regular file or a new name";
    case ToolError::output_is_input: return "{}: the output is also an input; it would be replaced";
    // Both read as a name and a reason; the two codes still tell a size that could not be taken
    // from a write that failed.
    case ToolError::not_measured:
    case ToolError::write_failed: return "{}: {}";
    case ToolError::frame_write_failed: return "{}: frame {}: {}";
    case ToolError::png_write_unstarted: return "libpng could not start";
    case ToolError::png_write_failed: return "{}: {}";
    // The whole text is one detail: output_failure has already put the name into it through
    // output_text.
    case ToolError::output_failed: return "{}";
    case ToolError::flc_option_fli_name:
        return "{}: --flc asks for an FLC file, but the name ends in .fli; name it {} (the kind of "
               "file follows the name), or leave out --flc";
    // The size is given twice, since each mark takes a detail of its own: a.png, 640, 480,
    // out.flc, 640, 480.
    case ToolError::fli_size_named:
        return "{}: {} x {} pixels; every image must be 320 x 200 for an FLI file; name the output "
               "{} for an FLC file of {} x {}";
    // One detail fewer than fli_size_named, as there is no .flc name to suggest: the second width
    // follows the first height directly.
    case ToolError::fli_size_unnamed:
        return "{}: {} x {} pixels; every image must be 320 x 200 for an FLI file; give --flc (or "
               "an output name ending in .flc) for an FLC file of {} x {}";
    // The count and its noun are one detail, the first picture's name the next: "3 frame
    // pictures", then that name before the dots.
    case ToolError::frames_in_folder:
        return "{}: the folder already holds {} ({} ...); nothing is written: give --overwrite to "
               "replace them, or another folder";
    case ToolError::frame_not_removed: return "cannot remove the earlier picture {}: {}";
    case ToolError::folder_unlisted: return "cannot read the folder {}: {}";
    case ToolError::folder_not_made: return "cannot make the folder {}: {}";
    // Unlike the other folder messages, this one starts with the part that failed; the folder
    // asked for comes second.
    case ToolError::folder_part_not_made: return "cannot make the folder {} for {}: {}";
    }
    // Every enumerator returns above, so only a value outside the enum gets here; it still yields
    // a valid string.
    return "";
}

} // namespace tandemix::fli
