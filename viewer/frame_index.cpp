// SPDX-License-Identifier: MIT
#include "viewer/frame_index.h"

#include <algorithm>

namespace tandemix::viewer {

namespace {

// Decodes an animation once from front to back, then gives any frame of it on request. Opening
// resets the file state and runs the walk, which lists each frame and copies the picture of every
// interval-th one, with the position of the record after it. A later request restores such a copy,
// or goes on from the picture already in the image, and reads forward. Both passes share one file
// position and one image, so shown_ must keep telling which frame the image holds.
constexpr std::uint64_t PIT_HZ = 1'193'182;
// The player's clock unit is 1/256 of a BIOS tick (65,536 PIT counts).
constexpr std::uint64_t PIT_COUNTS_PER_UNIT = 65'536 / 256;
constexpr std::uint64_t UNITS_PER_FLI_STEP = 65;
// A VGA retrace's period: 800 x 449 dots of the 25.175 MHz clock.
constexpr std::uint64_t RETRACE_NS = 800ull * 449 * 1'000'000'000 / 25'175'000;

} // namespace

// With 1,000 frames of 1,000,000 bytes in 32 MiB, 33 pictures fit and the interval is 31, which
// keeps frames 0, 31 and so on to 992: 33 pictures.
std::size_t keep_interval(std::size_t frames, std::uint64_t picture_bytes, std::uint64_t keep_bytes)
{
    // As many pictures as the budget holds (frame 1's at least), spread evenly.
    const std::uint64_t fit =
        std::max<std::uint64_t>(keep_bytes / std::max<std::uint64_t>(picture_bytes, 1), 1);
    // Rounded up: an interval of 30 in that example would keep 34 pictures, one above the budget.
    const std::uint64_t interval = (std::uint64_t{frames} + fit - 1) / fit;
    return static_cast<std::size_t>(std::max<std::uint64_t>(interval, MIN_KEEP_INTERVAL));
}

std::uint64_t frame_period_ns(const flc::Header& header)
{
    if (header.magic == flc::FLI_MAGIC && header.header_bytes == flc::HEADER_BYTES) {
        // A signed 16-bit field for the player: a "negative" speed waits not at all.
        if (header.speed == 0 || header.speed >= 0x8000) {
            return RETRACE_NS;
        }
        // Multiplying before dividing keeps the fraction, and the highest speed, 32767, stays near
        // 5.5e17, well within 64 bits. Speed 5 gives about 69.7 ms.
        return std::uint64_t{header.speed} * UNITS_PER_FLI_STEP * PIT_COUNTS_PER_UNIT *
               1'000'000'000 / PIT_HZ;
    }
    return header.delay_us == 0 ? RETRACE_NS : header.delay_us * 1000;
}

flc::Result FrameIndex::open(const std::string& path, std::uint64_t memory_limit,
                             std::uint64_t keep_bytes)
{
    // The fresh File comes first, since assigning it later would wipe the limit and the accept
    // flags that the open needs.
    file_ = flc::File{};
    file_.memory_limit = memory_limit;
    file_.accept.deep = true;
    file_.accept.zero_sides = true;
    if (flc::Result r = flc::open(path, file_); r != flc::Result::OK) {
        return r;
    }
    return walk(keep_bytes);
}

flc::Result FrameIndex::open_bytes(std::vector<std::uint8_t> bytes, std::uint64_t memory_limit,
                                   std::uint64_t keep_bytes)
{
    file_ = flc::File{};
    file_.memory_limit = memory_limit;
    file_.accept.deep = true;
    file_.accept.zero_sides = true;
    if (flc::Result r = flc::open_bytes(std::move(bytes), file_); r != flc::Result::OK) {
        return r;
    }
    return walk(keep_bytes);
}

void FrameIndex::keep(std::size_t at)
{
    Kept k;
    k.pixels = image_.pixels;
    k.palette = image_.palette;
    k.next = at;
    kept_.push_back(std::move(k));
}

flc::Result FrameIndex::walk(std::uint64_t keep_bytes)
{
    frames_.clear();
    kept_.clear();
    stopped_ = flc::Result::OK;
    shown_ = SIZE_MAX;
    period_ns_ = frame_period_ns(file_.header);
    const std::size_t wanted = std::max<std::size_t>(file_.header.frames, 1);
    interval_ = keep_interval(wanted, flc::picture_bytes(file_), keep_bytes);
    flc::rewind(file_);
    flc::start_image(file_, image_);
    flc::FrameReport report;
    while (frames_.size() < wanted) {
        flc::Result r = flc::read_frame(file_, image_, &report);
        if (r != flc::Result::OK) {
            // Without a first frame there is nothing to show, so the open itself fails; an end of
            // file here counts as a short read. Later failures only shorten the pass.
            if (frames_.empty()) {
                return r == flc::Result::END ? flc::Result::SHORT_READ : r;
            }
            stopped_ = r;
            break;
        }
        FrameInfo info;
        info.offset = report.offset;
        info.size = report.size;
        info.chunks = std::move(report.chunk_list);
        frames_.push_back(std::move(info));
        // Frame 0 always passes this test, and frame i's copy lands at kept_[i / interval_], the
        // place picture() looks it up.
        if ((frames_.size() - 1) % interval_ == 0) {
            keep(file_.next);
        }
        // A cut record ends the walk: nothing after it reads.
        if (report.cut) {
            // The cut frame itself stays in the list; the pass counts as stopped only if more
            // frames were due.
            if (frames_.size() < wanted) {
                stopped_ = flc::Result::SHORT_READ;
            }
            break;
        }
    }
    shown_ = frames_.size() - 1;
    return flc::Result::OK;
}

const flc::Image& FrameIndex::picture(std::size_t index)
{
    // Needs a successful open: with no frames, the subtraction would wrap around.
    index = std::min(index, frames_.size() - 1);
    const std::size_t base = index / interval_ * interval_;
    // With an interval of 8, index 21 has base 16. If frame 18 is shown, three reads suffice; if
    // 10 or 22 is, the copy of 16 is restored and five reads follow.
    if (shown_ == SIZE_MAX || shown_ > index || shown_ < base) {
        const Kept& k = kept_[index / interval_];
        image_.pixels = k.pixels;
        image_.palette = k.palette;
        file_.next = k.next;
        shown_ = base;
    }
    while (shown_ < index) {
        // Every record up to the pass's end read at the open, from the same bytes.
        if (flc::read_frame(file_, image_) != flc::Result::OK) {
            break;
        }
        ++shown_;
    }
    return image_;
}

} // namespace tandemix::viewer
