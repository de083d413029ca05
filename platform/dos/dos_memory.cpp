#include "platform/dos/dos_memory.h"

#include <algorithm>

namespace tandemix::platform {

DosMemory::DosMemory(std::uint16_t first_segment, std::uint16_t top_segment)
    : first_(first_segment), top_(std::max(first_segment, top_segment))
{
}

std::uint16_t DosMemory::allocate(std::uint16_t paragraphs, std::uint16_t& largest)
{
    std::uint32_t start = first_;
    largest = 0;
    for (auto [segment, size] : blocks_) {
        ++walk_steps_;
        std::uint32_t gap = segment - start;
        if (gap >= paragraphs && paragraphs > 0) {
            blocks_.emplace(static_cast<std::uint16_t>(start), paragraphs);
            ++allocations_;
            largest = largest_free();
            return static_cast<std::uint16_t>(start);
        }
        largest = static_cast<std::uint16_t>(std::max<std::uint32_t>(largest, gap));
        start = static_cast<std::uint32_t>(segment) + size;
    }
    std::uint32_t gap = top_ - start;
    if (gap >= paragraphs && paragraphs > 0) {
        blocks_.emplace(static_cast<std::uint16_t>(start), paragraphs);
        ++allocations_;
        largest = largest_free();
        return static_cast<std::uint16_t>(start);
    }
    largest = static_cast<std::uint16_t>(std::max<std::uint32_t>(largest, gap));
    return 0;
}

bool DosMemory::release(std::uint16_t segment)
{
    return blocks_.erase(segment) == 1;
}

std::uint16_t DosMemory::resize(std::uint16_t segment, std::uint16_t paragraphs,
                                std::uint16_t& largest)
{
    auto found = blocks_.find(segment);
    if (found == blocks_.end()) {
        largest = 0;
        return 9;
    }
    auto next = std::next(found);
    std::uint32_t limit = next == blocks_.end() ? top_ : next->first;
    std::uint32_t room = limit - segment;
    if (paragraphs > room) {
        largest = static_cast<std::uint16_t>(room);
        return 8;
    }
    found->second = paragraphs;
    largest = paragraphs;
    return 0;
}

std::uint16_t DosMemory::largest_free() const
{
    std::uint32_t start = first_;
    std::uint32_t best = 0;
    for (auto [segment, size] : blocks_) {
        ++walk_steps_;
        best = std::max<std::uint32_t>(best, segment - start);
        start = static_cast<std::uint32_t>(segment) + size;
    }
    best = std::max<std::uint32_t>(best, top_ - start);
    return static_cast<std::uint16_t>(best);
}

std::uint32_t DosMemory::free_paragraphs() const
{
    std::uint32_t used = 0;
    for (auto [segment, size] : blocks_) {
        used += size;
    }
    return static_cast<std::uint32_t>(top_ - first_) - used;
}

} // namespace tandemix::platform
