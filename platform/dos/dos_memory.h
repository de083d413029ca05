// DOS memory: the paragraphs between the program's areas and the top of
// conventional memory, handed out by int 21h 48h (allocate), 49h (free) and
// 4Ah (resize). First fit; a failed request reports the largest free block.
#pragma once

#include <cstdint>
#include <map>

namespace tandemix::platform {

class DosMemory {
public:
    DosMemory(std::uint16_t first_segment, std::uint16_t top_segment);

    // The segment of a new block of `paragraphs`, or 0 when no free block is
    // that large; `largest` receives the largest free block either way.
    std::uint16_t allocate(std::uint16_t paragraphs, std::uint16_t& largest);
    // False when `segment` is not the start of an allocated block.
    bool release(std::uint16_t segment);
    // 0 on success, else the DOS error (8 no memory, with `largest` set to the
    // most the block can grow to; 9 not a block).
    std::uint16_t resize(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest);

    std::uint16_t largest_free() const;
    std::uint32_t free_paragraphs() const;
    std::size_t blocks_in_use() const { return blocks_.size(); }

    // For measuring: blocks visited by allocate, release, resize and
    // largest_free, and successful allocations, since the machine started.
    std::uint64_t walk_steps() const { return walk_steps_; }
    std::uint64_t allocations() const { return allocations_; }

private:
    std::uint16_t first_;
    std::uint16_t top_;
    std::map<std::uint16_t, std::uint16_t> blocks_; // segment -> paragraphs
    mutable std::uint64_t walk_steps_ = 0;
    std::uint64_t allocations_ = 0;
};

} // namespace tandemix::platform
