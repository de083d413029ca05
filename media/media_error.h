// SPDX-License-Identifier: MIT
// The media layer's failures: a code for each way that writing or reading a
// media file fails, and one message table. A failure carries the details its
// message names (a file, a codec, ffmpeg's own text) and is put into words
// only where it is shown.
//
// The render engine (render/render_error.h) and the fli tool
// (tools/fli/tool_error.h) keep vocabularies of their own on the same
// pattern, each passing a media failure on as it is. The table is a library
// of its own (tandemix_media_error) without ffmpeg's, so that the tool, which
// loads the media module only when it needs it, shows the module's failures.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tandemix::fli {

// The text of each "{}" in `format` is the next of `details`, in order.
std::string fill_message(std::string_view format, const std::vector<std::string>& details);

// The failure of a layer that passes on none from below.
struct NoLowerFailure {};

// A failure in the vocabulary of `Code` (an enum class whose `ok` is no
// failure, and whose message formats message_format(Code) gives), or none.
// Where `Lower` is a lower layer's failure, a failure of that layer is kept
// whole under Code::passed_on, so that its code stays known above.
template <typename Code, typename Lower = NoLowerFailure> class Failure {
public:
    // No failure.
    Failure() = default;
    // `code` with the details its message names, in the order it names
    // them; numbers are written in decimal.
    template <typename... Details>
    explicit Failure(Code code, const Details&... details)
        : code_(code), details_{detail_text(details)...}
    {
    }
    // A lower layer's failure passed on; none when it is none.
    Failure(Lower lower) requires(!std::is_same_v<Lower, NoLowerFailure>)
        : code_(lower ? Code::passed_on : Code::ok), lower_(std::move(lower))
    {
    }

    // True when there is a failure.
    explicit operator bool() const { return code_ != Code::ok; }
    Code code() const { return code_; }
    // The details, in the order that the code's message names them.
    const std::vector<std::string>& details() const { return details_; }
    // The lower layer's failure under Code::passed_on; none otherwise.
    const Lower& lower() const { return lower_; }

    // The message: the code's format with the details filled in, or the
    // lower layer's own; "" for no failure.
    std::string text() const
    {
        if constexpr (!std::is_same_v<Lower, NoLowerFailure>) {
            if (code_ == Code::passed_on) {
                return lower_.text();
            }
        }
        return code_ == Code::ok ? std::string() : fill_message(message_format(code_), details_);
    }

private:
    template <typename T> static std::string detail_text(const T& detail)
    {
        if constexpr (std::integral<T>) {
            return std::to_string(detail);
        } else {
            return std::string(detail);
        }
    }

    Code code_ = Code::ok;
    std::vector<std::string> details_;
    [[no_unique_address]] Lower lower_;
};

enum class MediaError : std::uint8_t {
    ok,
    // Writing (MediaSink).
    no_memory,               // ffmpeg could not allocate
    no_muxer,                // the container's muxer, ffmpeg's text
    no_video_encoder,        // the container's muxer
    no_sound_encoder,        // the container's muxer
    encoder_not_started,     // the encoder, ffmpeg's text
    no_colour_conversion,    // RGB to YUV
    no_sound_conversion,     // the sound to the encoder's format
    file_not_written,        // the file cannot be created: its path, ffmpeg's text
    header_not_written,      // ffmpeg's text
    encoding_failed,         // ffmpeg's text
    writing_failed,          // a packet or the file's close: ffmpeg's text
    sound_conversion_failed, // ffmpeg's text
    end_not_written,         // the container's end: ffmpeg's text
    // Reading (PictureSource); each names the file first.
    unreadable,            // the file
    read_failed,           // the file, ffmpeg's text
    no_picture,            // the file: it holds no picture stream, or no frame
    frame_failed,          // the file, the frame's number, ffmpeg's text
    frame_without_picture, // the file, the frame's number
    no_pixel_conversion,   // the file
    damaged_frame,         // the file, the frame's number, libav's words
    cut_in_frame,          // the file, the number of the frame it ends inside
    cut_after_frame,       // the file, the number of the last frame before its cut end
    // The tool's media module (tools/fli/media_loader.h).
    module_not_loaded,         // what each attempt to load it said
    module_not_loaded_reading, // the file, what each attempt said
};

// The message of `code`, with a "{}" for each of its details.
const char* message_format(MediaError code);

using MediaFailure = Failure<MediaError>;

} // namespace tandemix::fli
