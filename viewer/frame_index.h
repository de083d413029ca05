// SPDX-License-Identifier: MIT
// An animation's frames for a viewer: one walk at the open records every
// frame of a pass (its record, chunks and time) and keeps the decoded
// picture of every K-th frame, so that any frame is decoded from the nearest
// kept picture at or before it, never from the start.
//
// The pass is frames 1 to N as the file lies, the order of flc::Order: the
// ring frame is not a picture of its own (a looping viewer shows frame 1
// again after frame N, which the ring frame brings back on a well-formed
// file). A header count of 0 is frame 1 alone.
#pragma once

#include "anim_flc/flc.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tandemix::viewer {

// What the viewer shows of one frame record.
struct FrameInfo {
    std::uint32_t offset = 0; // of the frame record, from the file's start
    std::uint32_t size = 0;   // as the record says
    std::vector<flc::ChunkReport> chunks;
};

// The memory that kept pictures may take by default.
inline constexpr std::uint64_t DEFAULT_KEEP_BYTES = std::uint64_t{32} << 20;
// Kept pictures are at least this far apart: a seek decodes at most K - 1
// frames, fast at any size a file holds.
inline constexpr std::size_t MIN_KEEP_INTERVAL = 8;

// The keep interval for `frames` pictures of `picture_bytes` each within
// `keep_bytes`: at least MIN_KEEP_INTERVAL.
std::size_t keep_interval(std::size_t frames, std::uint64_t picture_bytes,
                          std::uint64_t keep_bytes);

// One frame's period in nanoseconds as the players keep it: FLI's speed in
// the player's clock units (65 units of 1/256 BIOS tick a step), FLC's
// delay_us; a speed of 0 (or a negative FLI speed) a retrace's period.
std::uint64_t frame_period_ns(const flc::Header& header);

class FrameIndex {
public:
    // Opens `path` (deep files and zero sides taken) and walks it. OK, or
    // the open's failure (NOT_FOUND, BAD_TYPE), NO_MEMORY (the picture is
    // above `memory_limit`), or why frame 1 did not read. Frames after frame
    // 1 that do not read end the pass early: stopped() says why.
    flc::Result open(const std::string& path, std::uint64_t memory_limit = UINT64_MAX,
                     std::uint64_t keep_bytes = DEFAULT_KEEP_BYTES);
    // The same over bytes in memory.
    flc::Result open_bytes(std::vector<std::uint8_t> bytes, std::uint64_t memory_limit = UINT64_MAX,
                           std::uint64_t keep_bytes = DEFAULT_KEEP_BYTES);

    const flc::Header& header() const { return file_.header; }
    // The host's errno of an open that failed with NOT_FOUND.
    int host_error() const { return file_.host_error; }
    // The frames of a pass (1 or more after a successful open).
    std::size_t frames() const { return frames_.size(); }
    const FrameInfo& info(std::size_t index) const { return frames_[index]; }
    std::uint64_t period_ns() const { return period_ns_; }
    // Why the pass ended before the header's count: OK when it did not.
    flc::Result stopped() const { return stopped_; }
    std::size_t interval() const { return interval_; }
    std::size_t kept() const { return kept_.size(); }

    // The picture of frame `index` (0 for frame 1): decoded from the kept
    // picture at or before it, or on from the last one shown where that is
    // nearer. Valid until the next call.
    const flc::Image& picture(std::size_t index);

private:
    struct Kept {
        std::vector<std::uint8_t> pixels;
        std::array<std::uint8_t, 768> palette{};
        std::size_t next = 0; // the record after the frame
    };
    flc::Result walk(std::uint64_t keep_bytes);
    void keep(std::size_t at);

    flc::File file_;
    std::vector<FrameInfo> frames_;
    std::vector<Kept> kept_;
    std::size_t interval_ = MIN_KEEP_INTERVAL;
    std::uint64_t period_ns_ = 0;
    flc::Result stopped_ = flc::Result::OK;
    flc::Image image_;
    std::size_t shown_ = SIZE_MAX; // the frame that image_ holds
};

} // namespace tandemix::viewer
