// SPDX-License-Identifier: MIT
// Where a GIF or JPEG stream ends, by walking its blocks: libavformat's GIF
// reader stops without a word at a file that ends inside an image (it leaves
// the image out) or before the trailer, and the JPEG decoder takes a picture
// without its end marker. The reader of pictures (av_pictures.cpp) asks these
// once libav has given all it reads, to tell a cut file from a whole one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tandemix::fli {

// How the blocks of a GIF file end.
struct GifEnd {
    bool walked = false;       // a GIF header, and its blocks were walked
    std::int64_t images = 0;   // images read to their end
    bool inside_image = false; // the file ends inside image images + 1
    bool trailer = false;      // the blocks end with the trailer
};

// Walks the GIF file at `path` up to its trailer. A block that is neither an
// extension, an image nor the trailer ends the walk where it is: that damage
// is libav's to report.
GifEnd gif_end(const std::string& path);

enum class JpegEnd : std::uint8_t {
    whole,  // the end marker follows the picture's data
    cut,    // the data ends before the end marker
    unknown // not a JPEG stream that starts with its start marker
};

// Walks one JPEG picture (a packet of a JPEG file or of a Motion JPEG video):
// its segments, then the entropy-coded data of each scan, to the end marker.
JpegEnd jpeg_end(const std::uint8_t* data, std::size_t size);

} // namespace tandemix::fli
