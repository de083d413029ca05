// SPDX-License-Identifier: MIT
// The GIF writer behind make_av_sink's GIF files: GIF89a written here, not
// through libav's encoder, so that each frame is exactly the picture given
// and as small as the format allows.
//
// A frame holds only the rectangle whose colours changed since the picture
// before (the picture as a decoder has it, colours compared, not indices),
// drawn over the last one (disposal "leave"). For each frame the writer
// encodes the ways it may be written (the global palette or a local one of
// the colours the rectangle uses; unchanged pixels as they are or
// transparent) and keeps the smallest. The global palette is the first
// palette that frames show twice (a stable palette, or a cycle come round);
// the frames before it was known keep local palettes. A picture the same as
// the one before only lengthens its delay. Delays are the pictures' times in
// hundredths of a second, rounded from the start so that no error adds up;
// a delay beyond the format's 655.35 s goes on in a transparent frame.
#pragma once

#include "media/media.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace tandemix::fli {

// A new GIF writer (MediaKind::gif only); the caller owns it.
MediaSink* make_gif_sink();

// A sink that writes GIF files through make_gif_sink() and every other kind
// through the sink `other` makes at the open (null, with why in the failure
// given, when it cannot: the open and every later call give that failure).
// The caller owns it.
MediaSink* make_kind_sink(std::function<MediaSink*(MediaFailure& problem)> other);

// GIF's LZW coder, which keeps its string table and buffer from one
// picture to the next.
class GifLzw {
public:
    GifLzw();
    ~GifLzw();
    GifLzw(const GifLzw&) = delete;
    GifLzw& operator=(const GifLzw&) = delete;

    // `count` colour indices, each below 2^min_code_size, as GIF's LZW data:
    // the code size byte, the sub-blocks and the terminator, added to `out`.
    // False, with `out` as it was, once `out` would come to `limit` bytes or
    // more (a way of writing a frame that cannot be the smallest).
    bool encode(const std::uint8_t* indices, std::size_t count, int min_code_size,
                std::vector<std::uint8_t>& out, std::size_t limit = SIZE_MAX);

private:
    struct Tables;
    std::unique_ptr<Tables> t_;
};

// As GifLzw::encode, with tables of its own.
void gif_lzw(const std::uint8_t* indices, std::size_t count, int min_code_size,
             std::vector<std::uint8_t>& out);

} // namespace tandemix::fli
