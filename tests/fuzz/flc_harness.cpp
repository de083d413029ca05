// SPDX-License-Identifier: MIT
#include "tests/fuzz/flc_harness.h"

#include "anim_flc/flc.h"

namespace tandemix::fuzz {

std::string flc_fuzz_one(const std::uint8_t* data, std::size_t size, const std::string& /*scratch*/)
{
    flc::File file;
    if (flc::open_bytes(std::vector<std::uint8_t>(data, data + size), file) != flc::Result::OK) {
        return "";
    }
    // Images up to 16 megapixels; larger ones would only measure memory.
    if (std::size_t{file.header.width} * file.header.height > (1u << 24)) {
        return "";
    }
    flc::Image image;
    flc::start_image(file, image);
    // Every frame read holds the whole picture of the file's size.
    const std::uint64_t pixels = flc::picture_bytes(file);
    flc::FrameReport report;
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint32_t n = 0; n < 4096; ++n) {
            if (flc::read_frame(file, image, &report) != flc::Result::OK) {
                break;
            }
            if (image.pixels.size() != pixels) {
                return "the image changed its size";
            }
            for (const flc::ChunkReport& c : report.chunk_list) {
                if (c.offset + std::size_t{6} > size) {
                    return "a chunk reported past the file's end";
                }
            }
        }
        flc::loop(file);
    }
    return "";
}

} // namespace tandemix::fuzz
