// Writing a picture stream and a sound stream to a media file through
// libavformat and libavcodec: MP4 (H.264, or MPEG-4 part 2 where the build
// has no H.264 encoder, with AAC), WebM and Matroska (VP9 or VP8 with Opus or
// Vorbis), GIF and APNG (pictures only) and WAV (sound only).
//
// Times are in the stream's own time base: the video's as given in
// VideoStream, the sound's in frames of its rate. The caller writes in time
// order (the sound up to a picture's time before the picture); the muxer
// interleaves the two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tandemix::fli {

enum class MediaKind : std::uint8_t { mp4, webm, mkv, gif, apng, wav };

// The kind that `path`'s extension names (case ignored), or nothing.
std::optional<MediaKind> media_kind_of(const std::string& path);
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
};

// Sound given as interleaved frames: unsigned 8-bit or signed 16-bit
// little-endian samples (kept exactly in WAV), or floats in -1..1.
enum class SampleKind : std::uint8_t { u8, s16, f32 };

struct AudioStream {
    int rate_hz = 0;
    int channels = 1;
    SampleKind samples = SampleKind::f32;
};

class MediaSink;

// A media file written through the media module (media_module.h).
class MediaWriter {
public:
    MediaWriter();
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    // Creates `path` in `kind`'s container with the streams given (null for
    // none). "" on success, else what failed.
    std::string open(const std::string& path, MediaKind kind, const VideoStream* video,
                     const AudioStream* audio);
    // What the video and sound are encoded with, such as "h264, aac".
    std::string codecs() const;
    // The sound rate that the encoder takes (its rate may differ from the one asked).
    int audio_rate() const;

    // One picture: 24-bit RGB rows (width x 3 bytes each), shown from `pts`
    // for `duration` units of the video's time base.
    std::string picture_rgb(const std::uint8_t* rgb, std::int64_t pts, std::int64_t duration);
    // One picture of colour indices with its 256 colours (0xAARRGGBB).
    std::string picture_indexed(const std::uint8_t* pixels, const std::uint32_t* colours,
                                std::int64_t pts, std::int64_t duration);
    // `frames` sound frames in the AudioStream's sample kind, after those before.
    std::string sound(const void* samples, std::size_t frames);
    // Flushes the encoders and writes the container's end; "" on success.
    std::string finish();

private:
    std::unique_ptr<MediaSink> sink_;
    std::string problem_; // the module's, when it cannot be loaded
};

} // namespace tandemix::fli
