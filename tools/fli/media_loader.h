// SPDX-License-Identifier: MIT
// The fli tool's side of the media layer (media/media.h): the module that
// holds it, found and loaded on first use, and the writer and reader that
// forward to it.
#pragma once

#include "media/media.h"

#include <memory>
#include <string>

namespace tandemix::fli {

// The module, loaded on first use from the tool's own folder (or, installed,
// from ../lib/tandemix beside it); null with `problem` set when it cannot be.
const MediaModule* media_module(std::string& problem);

// A media file written through the media module.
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

class PictureSource;

// The frames of a file that libavformat reads, one at a time, in true colour
// composited over black (through the media module).
class AvPictures {
public:
    AvPictures();
    ~AvPictures();
    AvPictures(const AvPictures&) = delete;
    AvPictures& operator=(const AvPictures&) = delete;

    // "" when the file opens and holds a picture stream, else what is wrong,
    // naming the file.
    std::string open(const std::string& path);
    // The next frame at its own size (a stream may change size between
    // frames), its start and its duration in seconds (0 when the file does
    // not say). False at the end, or on a failure that problem() names.
    bool next(Picture& picture, double& start, double& duration);
    const std::string& problem() const;
    // A format whose frames carry their own delays (GIF, APNG) rather than
    // a frame rate.
    bool animation() const;
    // The stream's frame rate, or 0 when it has none.
    double rate() const;

private:
    std::unique_ptr<PictureSource> source_;
    std::string problem_; // the module's, when it cannot be loaded
};

} // namespace tandemix::fli
