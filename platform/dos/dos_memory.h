// SPDX-License-Identifier: MIT
// DOS memory: the paragraphs between the program's areas and the top of
// conventional memory, handed out by int 21h 48h (allocate), 49h (free) and
// 4Ah (resize). First fit; a failed request reports the largest free block.
//
// The blocks are kept so that the program's usual pattern (a frame body
// allocated and released again and again above a few long-lived blocks)
// costs a constant number of steps per call, not a walk over every block:
//   - `used_` maps each block's segment to the paragraphs it holds; `free_`
//     maps each free run to its length. Free runs never touch (a release
//     merges its block with the runs on both sides), and the two maps
//     together tile [first_, top_) exactly.
//   - `largest_` is at least the longest free run, and equal to it while
//     `largest_exact_`. It is walked again only when an answer needs it.
//   - Every free run that starts below `hint_segment_` is shorter than
//     `hint_paragraphs_`: a request at least that large starts its first-fit
//     search at the hint, which a search moves to where it found room. A
//     smaller request searches from the bottom, over the free runs (holes)
//     below the hint.
// A block resized to 0 paragraphs keeps its first one, so that its segment is
// never handed out twice while it is still a block.
#pragma once

#include <cstdint>
#include <map>

namespace tandemix::platform {

class DosMemory {
public:
    DosMemory(std::uint16_t first_segment, std::uint16_t top_segment);

    // The segment of a new block of `paragraphs`, the lowest that has room,
    // or 0 when no free block is that large (and for 0 paragraphs); on
    // failure `largest` receives the largest free block.
    std::uint16_t allocate(std::uint16_t paragraphs, std::uint16_t& largest);
    // False when `segment` is not the start of an allocated block.
    bool release(std::uint16_t segment);
    // 0 on success, else the DOS error (8 no memory, with `largest` set to the
    // most the block can grow to; 9 not a block).
    std::uint16_t resize(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest);

    std::uint16_t largest_free() const;
    std::uint32_t free_paragraphs() const;
    std::size_t blocks_in_use() const { return used_.size(); }

    // For measuring: free runs that allocate passed over as too short in its
    // first-fit search (the run it starts at is found by key) and that
    // largest_free visited when it had to walk them; and successful
    // allocations; since the machine started.
    std::uint64_t walk_steps() const { return walk_steps_; }
    std::uint64_t allocations() const { return allocations_; }

private:
    // A free run now starts at `segment` and is `paragraphs` long, after a
    // release or a shrink made it appear or grow.
    void run_grew(std::uint16_t segment, std::uint32_t paragraphs);
    // A free run of `paragraphs` is about to shrink or go.
    void run_shrinks(std::uint32_t paragraphs);

    std::uint16_t first_;
    std::uint16_t top_;
    std::map<std::uint16_t, std::uint16_t> used_; // segment -> paragraphs held
    std::map<std::uint16_t, std::uint16_t> free_; // segment -> paragraphs free
    mutable std::uint16_t largest_ = 0;
    mutable bool largest_exact_ = true;
    std::uint32_t hint_paragraphs_ = 0;
    std::uint16_t hint_segment_ = 0;
    mutable std::uint64_t walk_steps_ = 0;
    std::uint64_t allocations_ = 0;
};

} // namespace tandemix::platform
