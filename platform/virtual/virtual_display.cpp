// SPDX-License-Identifier: MIT
#include "platform/virtual/virtual_display.h"

#include "platform/video/vga.h"

#include <algorithm>
#include <cstring>

namespace tandemix::platform {

namespace {

// Stores retraces so that they can be looked up by time afterwards. Each retrace's picture is
// first reduced to an index, by comparing it with the latest run's and then through a hash table,
// and the index either extends the last run or starts a new one. Queries turn a time into a frame
// number, search the runs for it and check the mode changes. They rely on retraces arriving in
// frame order.
std::uint64_t fnv1a(const std::uint8_t* bytes, std::size_t length, std::uint64_t hash)
{
    for (std::size_t i = 0; i < length; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001B3ull;
    }
    return hash;
}

bool same(const Picture& picture, const std::uint8_t* pixels, const std::uint8_t* dac)
{
    return std::memcmp(picture.pixels.data(), pixels, VGA_PIXEL_BYTES) == 0 &&
           std::memcmp(picture.dac.data(), dac, VGA_DAC_BYTES) == 0;
}

} // namespace

std::array<std::uint8_t, 3> Picture::colour(int x, int y) const
{
    // The pixel is a colour index and each entry takes three bytes: index 5 reads bytes 15 to 17.
    std::size_t entry = pixel(x, y) * 3u;
    return {dac[entry], dac[entry + 1], dac[entry + 2]};
}

bool VirtualDisplay::open_vga()
{
    open_ = true;
    mode_changes_.push_back({machine_.clock().peek_ns(), true});
    return true;
}

void VirtualDisplay::close_vga()
{
    open_ = false;
    mode_changes_.push_back({machine_.clock().peek_ns(), false});
}

std::size_t VirtualDisplay::intern(const std::uint8_t* pixels, const std::uint8_t* dac)
{
    // Most retraces show what the one before showed.
    if (!runs_.empty() && same(pictures_[runs_.back().picture], pixels, dac)) {
        return runs_.back().picture;
    }
    // The pixels' hash seeds the hash of the colour registers, so one value covers both.
    std::uint64_t hash =
        fnv1a(dac, VGA_DAC_BYTES, fnv1a(pixels, VGA_PIXEL_BYTES, 0xCBF29CE484222325ull));
    // Equal hashes only make candidates; the full comparison keeps colliding pictures apart.
    auto [from, to] = by_hash_.equal_range(hash);
    for (auto it = from; it != to; ++it) {
        if (same(pictures_[it->second], pixels, dac)) {
            return it->second;
        }
    }
    // Adding a picture may move the others in memory, so runs and the hash table hold indices; a
    // pointer from shown_at may not outlive this.
    Picture& added = pictures_.emplace_back();
    std::memcpy(added.pixels.data(), pixels, VGA_PIXEL_BYTES);
    std::memcpy(added.dac.data(), dac, VGA_DAC_BYTES);
    by_hash_.emplace(hash, pictures_.size() - 1);
    return pictures_.size() - 1;
}

void VirtualDisplay::retrace(std::uint64_t first_frame, std::uint32_t count,
                             const std::uint8_t* pixels, const std::uint8_t* dac)
{
    std::size_t picture = intern(pixels, dac);
    if (!runs_.empty()) {
        Run& last = runs_.back();
        // A gap in the frame numbers starts a new run even for the same picture.
        if (last.picture == picture && last.first_frame + last.count == first_frame) {
            last.count += count;
            return;
        }
    }
    runs_.push_back({first_frame, count, picture});
}

std::vector<std::size_t> VirtualDisplay::sequence() const
{
    std::vector<std::size_t> shown;
    for (const Run& run : runs_) {
        // Runs of one picture split by a gap count as one here.
        if (shown.empty() || shown.back() != run.picture) {
            shown.push_back(run.picture);
        }
    }
    return shown;
}

const Picture* VirtualDisplay::shown_at(std::uint64_t t_ns) const
{
    std::optional<std::uint64_t> frame = vga_timing::last_retrace_frame(t_ns);
    if (!frame) {
        return nullptr;
    }
    // The last run that began at or before that frame.
    auto after =
        std::upper_bound(runs_.begin(), runs_.end(), *frame,
                         [](std::uint64_t f, const Run& run) { return f < run.first_frame; });
    if (after == runs_.begin()) {
        return nullptr;
    }
    const Run& run = *std::prev(after);
    // The frame may lie past the run's end: for frame 20 and a run of 5 from frame 10, the last
    // one shown is 14.
    std::uint64_t shown_frame = std::min(*frame, run.first_frame + run.count - 1);
    std::uint64_t shown_ns = vga_timing::retrace_start_ns(shown_frame);
    // Leaving the mode between that retrace and t_ns means the picture was gone by then.
    for (const ModeChange& change : mode_changes_) {
        if (!change.vga && change.time_ns >= shown_ns && change.time_ns <= t_ns) {
            return nullptr;
        }
    }
    return &pictures_[run.picture];
}

std::optional<std::uint64_t> VirtualDisplay::first_shown_ns(std::size_t index) const
{
    for (const Run& run : runs_) {
        if (run.picture == index) {
            return vga_timing::retrace_start_ns(run.first_frame);
        }
    }
    return std::nullopt;
}

std::uint64_t VirtualDisplay::retrace_count() const
{
    std::uint64_t total = 0;
    for (const Run& run : runs_) {
        total += run.count;
    }
    return total;
}

} // namespace tandemix::platform
