// SPDX-License-Identifier: MIT
#include "platform/dos/dos_memory.h"

#include <algorithm>
#include <iterator>

namespace tandemix::platform {

// Hands out the paragraphs from first_ up to top_, lowest fitting run first, and takes them back.
// Each paragraph lies either in a run of free_ or in a block of used_, both maps from start
// segment to length; no length is zero and no two free runs touch, since release and resize merge
// neighbours. Two shortcuts spare walks over free_: no run below hint_segment_ is as long as
// hint_paragraphs_, and largest_ is never less than the longest run. Whatever changes free_ must
// keep both true through run_grew and run_shrinks.
DosMemory::DosMemory(std::uint16_t first_segment, std::uint16_t top_segment)
    : first_(first_segment), top_(std::max(first_segment, top_segment)),
      hint_segment_(first_segment)
{
    if (top_ > first_) {
        free_.emplace(first_, static_cast<std::uint16_t>(top_ - first_));
    }
    largest_ = static_cast<std::uint16_t>(top_ - first_);
}

std::uint16_t DosMemory::allocate(std::uint16_t paragraphs, std::uint16_t& largest)
{
    // Segment 0 is the failure result, and only failure sets `largest`.
    if (paragraphs == 0 || (largest_exact_ && paragraphs > largest_)) {
        largest = largest_free();
        return 0;
    }
    // A request smaller than the hint's may fit in a run below hint_segment_, so it has to start
    // from the lowest.
    auto run = paragraphs >= hint_paragraphs_ ? free_.lower_bound(hint_segment_) : free_.begin();
    // The first run looked at is found by key; only those passed over count.
    for (; run != free_.end() && run->second < paragraphs; ++run) {
        ++walk_steps_;
    }
    if (run == free_.end()) {
        // Every run is shorter than this request.
        hint_paragraphs_ = paragraphs;
        hint_segment_ = top_;
        largest = largest_free();
        return 0;
    }
    // Copies, not references: the node they come from is changed and moved to used_ below.
    auto [segment, length] = *run;
    // Runs only shrink here, so the old hint still holds; the new one takes
    // its place unless it is weaker on both counts.
    if (paragraphs >= hint_paragraphs_ || segment >= hint_segment_) {
        hint_paragraphs_ = paragraphs;
        hint_segment_ = segment;
    }
    run_shrinks(length);
    // The run's node becomes the block's, and a node for what is left of the
    // run is made only when something is: no heap traffic beyond that.
    auto after = std::next(run);
    auto node = free_.extract(run);
    if (length > paragraphs) {
        free_.emplace_hint(after, static_cast<std::uint16_t>(segment + paragraphs),
                           static_cast<std::uint16_t>(length - paragraphs));
    }
    node.mapped() = paragraphs;
    used_.insert(std::move(node));
    ++allocations_;
    return segment;
}

bool DosMemory::release(std::uint16_t segment)
{
    auto block = used_.find(segment);
    if (block == used_.end()) {
        return false;
    }
    // With free runs 1000h (10h long) and 1020h (20h long), releasing 1010h (10h long) moves `end`
    // from 1020h to 1040h, and the run at 1000h becomes 40h long.
    std::uint32_t start = segment;
    std::uint32_t end = static_cast<std::uint32_t>(segment) + block->second;
    auto node = used_.extract(block);
    auto after = free_.lower_bound(segment);
    if (after != free_.end() && after->first == end) {
        end += after->second;
        after = free_.erase(after);
    }
    if (after != free_.begin()) {
        auto before = std::prev(after);
        if (static_cast<std::uint32_t>(before->first) + before->second == start) {
            // The run below grows in place.
            before->second = static_cast<std::uint16_t>(end - before->first);
            run_grew(before->first, before->second);
            return true;
        }
    }
    // The block's node becomes the run's.
    node.mapped() = static_cast<std::uint16_t>(end - start);
    free_.insert(after, std::move(node));
    run_grew(static_cast<std::uint16_t>(start), end - start);
    return true;
}

// Resizes in place, so a block can grow only into the run right after it. With 16 held and 8 free
// behind, 20 leaves a run of 4, while 25 returns 8 (insufficient memory) with `largest` 24 and the
// block unchanged.
std::uint16_t DosMemory::resize(std::uint16_t segment, std::uint16_t paragraphs,
                                std::uint16_t& largest)
{
    auto block = used_.find(segment);
    if (block == used_.end()) {
        largest = 0;
        return 9;
    }
    std::uint32_t held = block->second;
    std::uint32_t end = segment + held;
    auto after = free_.find(static_cast<std::uint16_t>(end));
    std::uint32_t next_run = after == free_.end() ? 0 : after->second;
    std::uint32_t room = held + next_run;
    if (paragraphs > room) {
        largest = static_cast<std::uint16_t>(room);
        return 8;
    }
    // A resize to 0 keeps one paragraph, as a block of length zero would share its segment with
    // the free run behind it.
    std::uint32_t keep = std::max<std::uint32_t>(paragraphs, 1);
    if (keep > held) {
        run_shrinks(next_run);
        auto next = free_.erase(after);
        if (room > keep) {
            free_.emplace_hint(next, static_cast<std::uint16_t>(segment + keep),
                               static_cast<std::uint16_t>(room - keep));
        }
    } else if (keep < held) {
        // The freed tail and the run behind it become one run.
        auto next = next_run > 0 ? free_.erase(after) : after;
        auto start = static_cast<std::uint16_t>(segment + keep);
        free_.emplace_hint(next, start, static_cast<std::uint16_t>(room - keep));
        run_grew(start, room - keep);
    }
    block->second = static_cast<std::uint16_t>(keep);
    largest = paragraphs;
    return 0;
}

// A run at least as long as the upper bound must be the longest, so largest_ becomes exact without
// a walk. The hint moves down because the grown run may now satisfy hint_paragraphs_.
void DosMemory::run_grew(std::uint16_t segment, std::uint32_t paragraphs)
{
    if (paragraphs >= largest_) {
        largest_ = static_cast<std::uint16_t>(paragraphs);
        largest_exact_ = true;
    }
    hint_segment_ = std::min(hint_segment_, segment);
}

// Keeps largest_ as an upper bound; another run may be just as long, which only a walk can tell.
void DosMemory::run_shrinks(std::uint32_t paragraphs)
{
    if (paragraphs == largest_) {
        largest_exact_ = false;
    }
}

// Walks the runs only when largest_ is inexact, then caches the result; 0 when nothing is free.
std::uint16_t DosMemory::largest_free() const
{
    if (!largest_exact_) {
        std::uint16_t best = 0;
        for (auto [segment, length] : free_) {
            ++walk_steps_;
            best = std::max(best, length);
        }
        largest_ = best;
        largest_exact_ = true;
    }
    return largest_;
}

std::uint32_t DosMemory::free_paragraphs() const
{
    std::uint32_t free = 0;
    for (auto [segment, length] : free_) {
        free += length;
    }
    return free;
}

} // namespace tandemix::platform
