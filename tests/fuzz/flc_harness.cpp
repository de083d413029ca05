// SPDX-License-Identifier: MIT
#include "tests/fuzz/flc_harness.h"

#include "anim_flc/flc.h"

namespace tandemix::fuzz {

// Opens the input from memory and returns "" or a description of the first broken bound. Bytes the
// reader refuses to open count as a pass. Accepted ones go through the record list, two passes of
// frame reading, the RGB conversion and the stamp, all on the same File. One image is carried
// through both passes, so the second starts from the pixels the first left.
std::string flc_fuzz_one(const std::uint8_t* data, std::size_t size, const std::string& /*scratch*/)
{
    flc::File file;
    // Every variant the reader knows, deep pixels and guessed sides too.
    file.accept.deep = true;
    file.accept.zero_sides = true;
    // Pictures up to 16 MiB; larger ones would only measure memory.
    file.memory_limit = std::uint64_t{1} << 24;
    if (flc::open_bytes(std::vector<std::uint8_t>(data, data + size), file) != flc::Result::OK) {
        return "";
    }
    if (file.survey.end > size) {
        return "the records were surveyed past the file's end";
    }
    for (const flc::RecordReport& r : flc::records(file)) {
        // Six bytes from the offset must fit: with a size of 100, offset 94 passes and 95 is a
        // fault.
        if (r.offset + std::size_t{6} > size) {
            return "a record listed past the file's end";
        }
    }
    flc::Image image;
    flc::start_image(file, image);
    // Every frame read holds the whole picture of the file's size.
    const std::uint64_t pixels = flc::picture_bytes(file);
    flc::FrameReport report;
    std::vector<std::uint8_t> rgb;
    for (int pass = 0; pass < 2; ++pass) {
        // The cap ends a pass even if reads keep succeeding.
        for (std::uint32_t n = 0; n < 4096; ++n) {
            const flc::Result r = flc::read_frame(file, image, &report);
            if (r != flc::Result::OK) {
                // Any other failure just ends the pass; running out of memory is a fault when the
                // picture needs at most 16,777,216 bytes.
                if (r == flc::Result::NO_MEMORY && pixels <= file.memory_limit) {
                    return "a picture within the limit was refused";
                }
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
            if (report.sound.size() > size) {
                return "more sound than the file holds";
            }
            for (const flc::RecordReport& r2 : report.passed) {
                if (r2.offset + std::size_t{6} > size) {
                    return "a record passed over past the file's end";
                }
            }
        }
        flc::loop(file);
    }
    if (!image.pixels.empty()) {
        rgb.resize(std::size_t{image.width} * image.height * 3);
        flc::rgb24(image, rgb.data());
    }
    flc::Image thumb;
    // A stamp that fails is accepted; only a successful one has its size checked.
    if (flc::stamp(file, thumb) == flc::Result::OK &&
        thumb.pixels.size() != std::size_t{thumb.width} * thumb.height) {
        return "the stamp's picture is not its size";
    }
    return "";
}

} // namespace tandemix::fuzz
