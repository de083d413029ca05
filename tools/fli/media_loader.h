// SPDX-License-Identifier: MIT
// The fli tool's side of the media layer (media/media.h): the module that
// holds it, found and loaded on first use, and the reader that forwards to
// it.
#pragma once

#include "media/media.h"

#include <memory>
#include <string>

namespace tandemix::fli {

// The module, loaded on first use from the tool's own folder (or, installed,
// from ../lib/tandemix beside it); null with `problem` set when it cannot be.
const MediaModule* media_module(MediaFailure& problem);

class PictureSource;

// The frames of a file that libavformat reads, one at a time, in true colour
// composited over black (through the media module).
class AvPictures {
public:
    AvPictures();
    ~AvPictures();
    AvPictures(const AvPictures&) = delete;
    AvPictures& operator=(const AvPictures&) = delete;

    // No failure when the file opens and holds a picture stream, else what
    // is wrong, naming the file. A frame that libav reports damaged (or a
    // file cut short) stops the reading, unless `accept_damaged`: the frames
    // that decode come then, and damage() counts the rest.
    MediaFailure open(const std::string& path, bool accept_damaged);
    // The next frame at its own size (a stream may change size between
    // frames), its start and its duration in seconds (0 when the file does
    // not say). False at the end, or on a failure that problem() names.
    bool next(Picture& picture, double& start, double& duration);
    const MediaFailure& problem() const;
    // What was damaged, when damage is accepted.
    const MediaDamage& damage() const;
    // A format whose frames carry their own delays (GIF, APNG) rather than
    // a frame rate.
    bool animation() const;
    // The stream's frame rate, or 0 when it has none.
    double rate() const;

private:
    std::unique_ptr<PictureSource> source_;
    MediaFailure problem_; // the module's, when it cannot be loaded
    MediaDamage none_;
};

} // namespace tandemix::fli
