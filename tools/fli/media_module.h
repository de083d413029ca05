// The part of the fli tool that links ffmpeg's libraries, built as a module
// of its own (libfli_media.so) and loaded only by the commands that write or
// read media files: linking those libraries into the tool itself would cost
// every command, `fli check` included, the loading of some hundred shared
// libraries at start.
//
// Both sides are built together from this header, so C++ types cross it.
#pragma once

#include "tools/fli/encode.h"
#include "tools/fli/images.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace tandemix::fli {

// A media file being written (see MediaWriter).
class MediaSink {
public:
    virtual ~MediaSink() = default;
    virtual std::string open(const std::string& path, MediaKind kind, const VideoStream* video,
                             const AudioStream* audio) = 0;
    virtual std::string codecs() const = 0;
    virtual int audio_rate() const = 0;
    virtual std::string picture_rgb(const std::uint8_t* rgb, std::int64_t pts,
                                    std::int64_t duration) = 0;
    virtual std::string picture_indexed(const std::uint8_t* pixels, const std::uint32_t* colours,
                                        std::int64_t pts, std::int64_t duration) = 0;
    virtual std::string sound(const void* samples, std::size_t frames) = 0;
    virtual std::string finish() = 0;
};

// The frames of a file that libavformat reads (see AvPictures).
class PictureSource {
public:
    virtual ~PictureSource() = default;
    virtual std::string open(const std::string& path) = 0;
    virtual bool next(Picture& picture, double& start, double& duration) = 0;
    virtual const std::string& problem() const = 0;
    virtual bool animation() const = 0;
    virtual double rate() const = 0;
};

struct MediaModule {
    MediaSink* (*make_sink)();
    PictureSource* (*make_source)();
};

// The module's one exported symbol.
extern "C" const MediaModule* tandemix_fli_media_module();

// The module, loaded on first use from the tool's own folder (or, installed,
// from ../lib/tandemix beside it); null with `problem` set when it cannot be.
const MediaModule* media_module(std::string& problem);

} // namespace tandemix::fli
