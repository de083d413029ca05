// SPDX-License-Identifier: MIT
// DOS memory against a plain model of its paragraphs, and its cost on the
// reading pattern of a frame body allocated and released over and over.
#include "platform/dos/dos_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace tandemix::platform {
namespace {

// One flag per paragraph, searched from the bottom: first fit as DOS does it,
// with none of the allocator's bookkeeping.
class ParagraphModel {
public:
    // Paragraph `p` of the vector stands for segment `first + p`. `top` itself lies outside, and
    // every flag starts false, so all memory begins free.
    ParagraphModel(std::uint16_t first, std::uint16_t top) : first_(first), used_(top - first) {}

    // Returns the segment of the new block, or 0 on failure. `largest` is written on failure
    // alone; a success leaves the caller's value as it was. A request for 0 paragraphs skips the
    // loop and so fails even when memory is free.
    std::uint16_t allocate(std::uint16_t paragraphs, std::uint16_t& largest)
    {
        std::size_t run = 0;
        for (std::size_t p = 0; p < used_.size() && paragraphs > 0; ++p) {
            run = used_[p] ? 0 : run + 1;
            if (run == paragraphs) {
                // `run` counts the free paragraphs that end at `p`. With paragraphs 0 and 1 free,
                // 2 used and 3 to 5 free, a request for 3 is met at p = 5, so the start is 5 + 1 -
                // 3 = 3.
                std::size_t start = p + 1 - run;
                mark(start, paragraphs, true);
                auto segment = static_cast<std::uint16_t>(first_ + start);
                blocks_[segment] = paragraphs;
                return segment;
            }
        }
        largest = largest_free();
        return 0;
    }
    // Only the exact first segment of a block is accepted. A segment inside a block, or one
    // already released, is not a key of `blocks_` and changes nothing.
    bool release(std::uint16_t segment)
    {
        auto found = blocks_.find(segment);
        if (found == blocks_.end()) {
            return false;
        }
        // The block's length is read from the map entry, so the flags must be cleared before the
        // entry is erased.
        mark(segment - first_, found->second, false);
        blocks_.erase(found);
        return true;
    }
    // Resizes in place and returns 0, or 9 when no block starts at `segment`, or 8 when the block
    // cannot grow that far. A block is not moved, and a failure leaves it at its old size.
    // `largest` is written only with the two errors.
    std::uint16_t resize(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest)
    {
        auto found = blocks_.find(segment);
        if (found == blocks_.end()) {
            largest = 0;
            return 9;
        }
        std::size_t start = segment - first_;
        // The room is the block itself plus the free paragraphs directly behind it. A block of 3
        // followed by 2 free ones has room for 5: a resize to 6 returns 8 with `largest` 5.
        std::size_t room = found->second;
        while (start + room < used_.size() && !used_[start + room]) {
            ++room;
        }
        if (paragraphs > room) {
            largest = static_cast<std::uint16_t>(room);
            return 8;
        }
        // A block keeps at least its first paragraph.
        std::uint16_t keep = std::max<std::uint16_t>(paragraphs, 1);
        // Clearing the old extent before setting the new one serves both directions. Going from 5
        // to 2 leaves the last 3 paragraphs free; going from 3 to 5 sets the 2 behind as well.
        mark(start, found->second, false);
        mark(start, keep, true);
        found->second = keep;
        return 0;
    }
    std::uint16_t largest_free() const
    {
        std::size_t best = 0;
        std::size_t run = 0;
        for (bool used : used_) {
            run = used ? 0 : run + 1;
            best = std::max(best, run);
        }
        return static_cast<std::uint16_t>(best);
    }
    std::uint32_t free_paragraphs() const
    {
        return static_cast<std::uint32_t>(std::count(used_.begin(), used_.end(), false));
    }
    const std::map<std::uint16_t, std::uint16_t>& blocks() const { return blocks_; }

private:
    // Does no bounds check: the callers pass ranges they have already found to lie inside `used_`.
    void mark(std::size_t start, std::size_t count, bool used)
    {
        std::fill_n(used_.begin() + static_cast<std::ptrdiff_t>(start), count, used);
    }

    std::uint16_t first_;
    std::vector<bool> used_;
    // Length of each live block, keyed by its first segment. `used_` alone cannot tell two
    // adjacent blocks apart, so both must change together.
    std::map<std::uint16_t, std::uint16_t> blocks_;
};

// Runs the same random calls on the allocator and on the model and compares them after every step,
// so a mismatch is reported at the step where the two first part.
TEST(DosMemoryTest, AnswersAsFirstFitOverParagraphsDoes)
{
    struct Case {
        const char* name;
        std::uint32_t seed;
        std::uint16_t paragraphs; // size of DOS memory
        std::uint16_t most;       // largest request
        // The two shares are taken in turn from one roll of 0 to 99, and the rest allocates: with
        // 30 and 15, rolls 0 to 29 release, 30 to 44 resize and 45 to 99 allocate.
        int release_percent;      // share of steps that release a block
        int resize_percent;       // share of steps that resize one
    };
    const Case cases[] = {
        {"roomy, mostly allocations", 1, 4000, 300, 25, 10},
        {"tight, many failures", 2, 300, 120, 30, 15},
        {"churn of small blocks", 3, 500, 12, 45, 10},
        {"resizes dominate", 4, 600, 200, 20, 50},
        {"one paragraph of memory", 5, 1, 3, 30, 30},
        {"requests beyond all memory", 6, 200, 400, 30, 20},
    };
    for (const Case& c : cases) {
        // Must not be 0, since `allocate` returns 0 to mean failure.
        constexpr std::uint16_t first = 0x1000;
        auto top = static_cast<std::uint16_t>(first + c.paragraphs);
        DosMemory memory(first, top);
        ParagraphModel model(first, top);
        std::mt19937 random(c.seed);
        auto below = [&](std::uint32_t n) {
            return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random);
        };
        // A block that exists, or now and then a segment that is none.
        auto pick = [&]() -> std::uint16_t {
            if (model.blocks().empty() || below(10) == 0) {
                // The offsets run from 0 to `paragraphs + 1`, so `top` and the segment after it
                // are tried too. The draw may also hit a real block, which does no harm because
                // both sides get the same segment.
                return static_cast<std::uint16_t>(first + below(c.paragraphs + 2u));
            }
            auto it = model.blocks().begin();
            std::advance(it, below(static_cast<std::uint32_t>(model.blocks().size())));
            return it->first;
        };
        int failures = 0;
        for (int step = 0; step < 3000; ++step) {
            auto roll = static_cast<int>(below(100));
            auto size = static_cast<std::uint16_t>(below(c.most + 1u));
            if (roll < c.release_percent) {
                std::uint16_t segment = pick();
                ASSERT_EQ(memory.release(segment), model.release(segment))
                    << c.name << ", step " << step << ", release " << segment;
            } else if (roll < c.release_percent + c.resize_percent) {
                std::uint16_t segment = pick();
                // Starts at 1 rather than 0, so that an allocator that forgets to write the 0 due
                // for an unknown segment is caught.
                std::uint16_t got_largest = 1;
                std::uint16_t want_largest = 1;
                std::uint16_t got = memory.resize(segment, size, got_largest);
                std::uint16_t want = model.resize(segment, size, want_largest);
                ASSERT_EQ(got, want) << c.name << ", step " << step << ", resize " << segment;
                if (want != 0) {
                    ASSERT_EQ(got_largest, want_largest) << c.name << ", step " << step;
                    ++failures;
                }
            } else {
                std::uint16_t got_largest = 1;
                std::uint16_t want_largest = 1;
                std::uint16_t got = memory.allocate(size, got_largest);
                std::uint16_t want = model.allocate(size, want_largest);
                ASSERT_EQ(got, want) << c.name << ", step " << step << ", allocate " << size;
                if (want == 0) {
                    ASSERT_EQ(got_largest, want_largest) << c.name << ", step " << step;
                    ++failures;
                }
            }
            // Compared after successes too, when the calls themselves report no size. The two
            // totals differ once memory is broken up: free runs of 2 and 3 give a largest of 3 but
            // 5 free paragraphs.
            ASSERT_EQ(memory.largest_free(), model.largest_free()) << c.name << ", step " << step;
            ASSERT_EQ(memory.free_paragraphs(), model.free_paragraphs())
                << c.name << ", step " << step;
            ASSERT_EQ(memory.blocks_in_use(), model.blocks().size()) << c.name << ", step " << step;
        }
        // Keeps the comparison of `largest` from passing without having been made, should a
        // changed seed or size leave a case with no failure.
        EXPECT_GT(failures, 0) << c.name << ": the sequence never reached a failure";
    }
}

TEST(DosMemoryTest, ReadingFramesPassesOverOnlyTheHolesBelow)
{
    struct Case {
        const char* name;
        std::vector<std::uint16_t> long_lived; // blocks taken first and kept
        std::vector<std::uint16_t> released;   // indexes of those given back before the frames
        // In the last case four holes of 2 paragraphs remain between kept blocks. The smallest
        // body takes 3, so no hole ever fits, and a search from the bottom passes at most those 4.
        std::uint64_t steps_per_frame;         // free runs passed over, at most
    };
    const Case cases[] = {
        {"nothing below the bodies", {}, {}, 0},
        {"names, screens and headers below", {4, 4, 4000, 48, 8, 4000}, {}, 0},
        // A body smaller than the one before it looks at the holes first.
        {"holes too small below", {4, 2, 4, 2, 4, 2, 4, 2, 4000}, {1, 3, 5, 7}, 4},
    };
    for (const Case& c : cases) {
        DosMemory memory(0x0800, 0xA000);
        std::vector<std::uint16_t> kept;
        std::uint16_t largest = 0;
        for (std::uint16_t paragraphs : c.long_lived) {
            kept.push_back(memory.allocate(paragraphs, largest));
            ASSERT_NE(kept.back(), 0) << c.name;
        }
        for (std::size_t index : c.released) {
            ASSERT_TRUE(memory.release(kept[index])) << c.name;
        }
        // Frame bodies of varying size, as a file's frames are.
        const std::uint16_t bodies[] = {4000, 37, 1200, 4000, 3, 900};
        auto frame = [&](std::uint16_t paragraphs) {
            std::uint16_t body = memory.allocate(paragraphs, largest);
            ASSERT_NE(body, 0) << c.name;
            ASSERT_TRUE(memory.release(body)) << c.name;
        };
        for (std::uint16_t paragraphs : bodies) {
            frame(paragraphs); // warm-up: one pass over the sizes
        }
        // Both counters are read as differences from here, so setting up the blocks and the
        // warm-up do not count against the limit.
        std::uint64_t steps_before = memory.walk_steps();
        std::uint64_t allocations_before = memory.allocations();
        constexpr int frames = 600;
        for (int n = 0; n < frames; ++n) {
            frame(bodies[static_cast<std::size_t>(n) % std::size(bodies)]);
        }
        std::uint64_t steps = memory.walk_steps() - steps_before;
        EXPECT_EQ(memory.allocations() - allocations_before, static_cast<std::uint64_t>(frames))
            << c.name;
        // The limit covers the whole run: 4 × 600 = 2400 steps in the last case, and none at all
        // in the cases whose limit is 0.
        EXPECT_LE(steps, c.steps_per_frame * frames)
            << c.name << ": " << steps << " steps for " << frames << " frames";
        EXPECT_EQ(memory.blocks_in_use(), c.long_lived.size() - c.released.size()) << c.name;
    }
}

} // namespace
} // namespace tandemix::platform
