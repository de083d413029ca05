// SPDX-License-Identifier: MIT
#include "media/media_error.h"

namespace tandemix::fli {

// Builds the text in one pass from left to right: the first "{}" takes the first detail, the
// second the next, and so on. Details are never scanned themselves, so a path that contains "{}"
// comes through unchanged. Surplus details are dropped, and a "{}" with no detail left stays in
// the text: "{}: frame {}: {}" with "a.gif" and "3" gives "a.gif: frame 3: {}".
std::string fill_message(std::string_view format, const std::vector<std::string>& details)
{
    std::string text;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        // substr shortens its count at the end of the format, so a lone "{" as the last character
        // compares unequal and is copied like any other.
        if (format.substr(i, 2) == "{}" && next < details.size()) {
            text += details[next++];
            // Steps over the "{"; the loop's own increment then passes the "}".
            ++i;
        } else {
            text += format[i];
        }
    }
    return text;
}

// The strings are literals, so the pointer stays valid for the whole run and must not be freed.
// The order of the "{}" marks in a format fixes the order in which fill_message needs its details.
const char* message_format(MediaError code)
{
    switch (code) {
    case MediaError::ok: return "";
    case MediaError::no_memory: return "out of memory";
    case MediaError::no_muxer: return "no {} muxer: {}";
    case MediaError::no_video_encoder:
        return "this build of libavcodec has no video encoder for {}";
    case MediaError::no_sound_encoder:
        return "this build of libavcodec has no sound encoder for {}";
    case MediaError::encoder_not_started: return "cannot start the {} encoder: {}";
    case MediaError::no_colour_conversion: return "no colour conversion to YUV";
    case MediaError::no_sound_conversion: return "no sound conversion to the encoder's format";
    case MediaError::file_not_written: return "cannot write {}: {}";
    case MediaError::header_not_written: return "cannot write the header: {}";
    case MediaError::encoding_failed: return "encoding failed: {}";
    case MediaError::writing_failed: return "writing failed: {}";
    case MediaError::sound_conversion_failed: return "sound conversion failed: {}";
    case MediaError::end_not_written: return "writing the end failed: {}";
    case MediaError::unreadable: return "{}: not a picture or video that can be read";
    case MediaError::read_failed: return "{}: {}";
    case MediaError::no_picture: return "{}: no picture in it";
    case MediaError::frame_failed: return "{}: frame {}: {}";
    case MediaError::frame_without_picture: return "{}: frame {}: no picture in it";
    case MediaError::no_pixel_conversion: return "{}: cannot convert its pixels";
    case MediaError::damaged_frame: return "{}: frame {} is damaged (libav: {})";
    case MediaError::cut_in_frame: return "{}: frame {} is damaged (the file ends inside it)";
    case MediaError::cut_after_frame:
        return "{}: the file ends after frame {} without its end: it is cut short";
    case MediaError::module_not_loaded: return "ffmpeg's libraries cannot be loaded ({})";
    case MediaError::module_not_loaded_reading:
        return "{}: ffmpeg's libraries cannot be loaded ({})";
    }
    // Reached by a value that matches no case; the result equals that of ok, so an empty format
    // alone does not prove success.
    return "";
}

} // namespace tandemix::fli
