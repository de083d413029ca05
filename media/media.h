// SPDX-License-Identifier: MIT
// The media layer: pictures and sound written to media files, and pictures
// read from them, through ffmpeg's libraries (libavformat, libavcodec,
// libswscale, libswresample). MP4 (H.264, or MPEG-4 part 2 where the build
// has no H.264 encoder, with AAC), WebM and Matroska (VP9 or VP8 with Opus or
// Vorbis), GIF and APNG (pictures only) and WAV (sound only) are written.
//
// Times are in the stream's own time base: the video's as given in
// VideoStream, the sound's in frames of its rate. The caller writes in time
// order (the sound up to a picture's time before the picture); the muxer
// interleaves the two.
//
// The writer and the reader are reached through the interfaces below, made by
// make_av_sink and make_av_source (tandemix_media). The fli tool loads them
// from a module of its own (libfli_media.so), so that its other commands do
// not load the hundred-odd shared libraries behind ffmpeg's; the API links
// them in. Both sides are built together from this header, so C++ types
// cross it.
#pragma once

#include "media/media_error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tandemix::fli {

enum class MediaKind : std::uint8_t { mp4, webm, mkv, gif, apng, wav };

// Formats that hold pictures only keep them with their own colours and timing.
inline bool has_video(MediaKind k)
{
    return k != MediaKind::wav;
}
inline bool has_audio(MediaKind k)
{
    return k == MediaKind::mp4 || k == MediaKind::webm || k == MediaKind::mkv ||
           k == MediaKind::wav;
}
// GIF and APNG take indexed or RGB pictures at the times they change.
inline bool is_picture_sequence(MediaKind k)
{
    return k == MediaKind::gif || k == MediaKind::apng;
}

struct VideoStream {
    int width = 0, height = 0;
    int sar_num = 1, sar_den = 1;   // the pixels' shape
    int time_num = 1, time_den = 1; // seconds per time unit
    int rate_num = 0, rate_den = 1; // the constant frame rate (0: pictures at their times)
    // A video of pictures held for their durations (a variable rate): the
    // rate above is only how often they typically change, for the encoder.
    bool held = false;
};

// Sound given as interleaved frames: unsigned 8-bit or signed 16-bit
// little-endian samples (kept exactly in WAV), or floats in -1..1.
enum class SampleKind : std::uint8_t { u8, s16, f32 };

struct AudioStream {
    int rate_hz = 0;
    int channels = 1;
    SampleKind samples = SampleKind::f32;
};

// One picture: 320 x 200 from read_png unless `any_size`; from AvPictures
// of the frame's own size.
struct Picture {
    bool indexed = false;
    std::vector<std::uint8_t> indices;       // width x height colour indices (indexed)
    std::array<std::uint8_t, 768> palette{}; // 8-bit red, green, blue (indexed)
    std::vector<std::uint8_t> rgba;          // width x height x 4, opaque (true colour)
    bool ring_frame = false;                 // a PNG that `fli frames` marked as its ring frame
    std::uint32_t width = 320;
    std::uint32_t height = 200;
};

// Composites true-colour pixels over black: the file has no transparency.
inline void over_black(std::vector<std::uint8_t>& rgba)
{
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        unsigned alpha = rgba[i + 3];
        for (std::size_t c = 0; c < 3; ++c) {
            rgba[i + c] = static_cast<std::uint8_t>((rgba[i + c] * alpha + 127) / 255);
        }
        rgba[i + 3] = 0xFF;
    }
}

// A media file being written (made by make_av_sink). Each call gives no
// failure or the MediaError that stopped it (media/media_error.h).
class MediaSink {
public:
    virtual ~MediaSink() = default;
    // Creates `path` in `kind`'s container with the streams given (null for
    // none).
    virtual MediaFailure open(const std::string& path, MediaKind kind, const VideoStream* video,
                              const AudioStream* audio) = 0;
    // What the video and sound are encoded with, such as "h264, aac".
    virtual std::string codecs() const = 0;
    // The sound rate that the encoder takes (it may differ from the one asked).
    virtual int audio_rate() const = 0;
    // One picture: 24-bit RGB rows (width x 3 bytes each), shown from `pts`
    // for `duration` units of the video's time base.
    virtual MediaFailure picture_rgb(const std::uint8_t* rgb, std::int64_t pts,
                                     std::int64_t duration) = 0;
    // One picture of colour indices with its 256 colours (0xAARRGGBB); a
    // video's are converted to the codec's colours through the palette.
    virtual MediaFailure picture_indexed(const std::uint8_t* pixels, const std::uint32_t* colours,
                                         std::int64_t pts, std::int64_t duration) = 0;
    // `frames` sound frames in the AudioStream's sample kind, after those before.
    virtual MediaFailure sound(const void* samples, std::size_t frames) = 0;
    // Flushes the encoders and writes the container's end.
    virtual MediaFailure finish() = 0;
};

// What a reader that takes damaged frames met on the way.
struct MediaDamage {
    MediaFailure first;       // the first damage that libav reported, or the file's cut end
    std::int64_t damaged = 0; // frames taken as libav decoded them, with its repairs
    std::int64_t dropped = 0; // frames that did not decode, or that the file ends inside
};

// The frames of a file that libavformat reads (made by make_av_source); the
// failures name the file. A frame that libav reports damaged, or the end of a
// file cut short, is a failure that names the frame, unless the reader was
// opened to accept damage: it then goes on with what decodes and counts the
// damage in damage().
class PictureSource {
public:
    virtual ~PictureSource() = default;
    virtual MediaFailure open(const std::string& path, bool accept_damaged) = 0;
    virtual bool next(Picture& picture, double& start, double& duration) = 0;
    virtual const MediaFailure& problem() const = 0;
    virtual const MediaDamage& damage() const = 0;
    virtual bool animation() const = 0;
    virtual double rate() const = 0;
};

struct MediaModule {
    MediaSink* (*make_sink)();
    PictureSource* (*make_source)();
};

// The module's one exported symbol.
extern "C" const MediaModule* tandemix_fli_media_module();

// A new writer and a new reader on ffmpeg's libraries; the caller owns them.
MediaSink* make_av_sink();
PictureSource* make_av_source();

} // namespace tandemix::fli
