// SPDX-License-Identifier: MIT
#include "anim_flc/flc.h"

#include <algorithm>

namespace tandemix::flc {

Order::Order(File& file) : file_(file), frames_(std::max<std::uint32_t>(1, file.header.frames))
{
    rewind(file_);
}

Result Order::first(Image& image)
{
    rewind(file_);
    start_image(file_, image);
    frame_ = 1;
    return read_frame(file_, image);
}

Result Order::next(Image& image)
{
    if (frame_ == 0 || (frame_ == frames_ && file_.header.frames == 0)) {
        return first(image);
    }
    if (frame_ <= frames_) {
        // Frames 2 to N as the file lies, then the ring frame.
        ++frame_;
        Result r = read_frame(file_, image);
        if (r == Result::END && frame_ == frames_ + 1) {
            // The records end after frame N: there is no ring frame.
            return first(image);
        }
        return r;
    }
    // After the ring frame: frame 2, or the ring frame again for a count of 1.
    loop(file_);
    frame_ = frames_ == 1 ? frames_ + 1 : 2;
    return read_frame(file_, image);
}

} // namespace tandemix::flc
