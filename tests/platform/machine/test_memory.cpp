// SPDX-License-Identifier: MIT
#include "platform/dos/dos_memory.h"
#include "platform/machine/events.h"
#include "platform/machine/machine.h"
#include "platform/machine/memory.h"
#include "tests/support/test_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tandemix::platform {
namespace {

TEST(Memory, HighestFarAddressStaysInsideTheArena)
{
    Memory memory;
    std::uint8_t* last = memory.at(0xFFFF, 0xFFFF, 1);
    // Segment and offset are both at their maximum: 0xFFFF * 16 + 0xFFFF = 0x10FFEF, above the 1
    // MB mark, so the arena has to extend past 0x100000.
    EXPECT_EQ(last - memory.data(), 0x10FFEF);
    EXPECT_LT(0x10FFEF, static_cast<int>(ARENA_BYTES));
    // A whole segment from offset 0 is one access.
    EXPECT_NE(memory.at(0xF000, 0, 0x10000), nullptr);
}

// Arenas are taken again from machines that went: each comes back zeroed,
// whatever the one before left in it, and more at once than are kept.
TEST(Memory, EveryArenaStartsZeroedThoughArenasAreTakenAgain)
{
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<Memory>> held;
        for (int k = 0; k < 6; ++k) {
            held.push_back(std::make_unique<Memory>());
            const std::uint8_t* bytes = held.back()->data();
            EXPECT_TRUE(
                std::all_of(bytes, bytes + ARENA_BYTES, [](std::uint8_t b) { return b == 0; }))
                << "round " << round << ", arena " << k;
            // Every byte is dirtied before `held` is destroyed at the end of the round, so an
            // arena handed out again in the next round without being cleared would fail the check
            // above.
            std::fill(held.back()->data(), held.back()->data() + ARENA_BYTES, std::uint8_t{0xAB});
        }
    }
}

TEST(MemoryDeathTest, AccessCrossingItsSegmentAborts)
{
    Memory memory;
    // 0xFFF0 + 0x11 = 0x10001, one byte more than a segment holds; a length of 0x10 would still
    // fit.
    EXPECT_DEATH(memory.at(0x1000, 0xFFF0, 0x11), "crosses its segment");
}

TEST(Memory, CopiesWrapAtTheSegmentEnd)
{
    Memory memory;
    std::uint8_t bytes[4] = {1, 2, 3, 4};
    // Two bytes fit at offsets 0xFFFE and 0xFFFF; the other two go on at offset 0 of segment
    // 0x2000, not at linear 0x30000.
    memory.copy_in(0x2000, 0xFFFE, bytes, 4);
    EXPECT_EQ(memory.read8(0x2FFFE), 1);
    EXPECT_EQ(memory.read8(0x2FFFF), 2);
    EXPECT_EQ(memory.read8(0x20000), 3); // offset 0 of the same segment
    EXPECT_EQ(memory.read8(0x20001), 4);
}

TEST(DosMemory, FirstFitReportsLargestAndReusesFreedBlocks)
{
    // The end paragraph is exclusive: three blocks of 0x40 leave 0x10C0 to 0x10FF free, another
    // 0x40.
    DosMemory dos(0x1000, 0x1100); // 256 paragraphs
    std::uint16_t largest = 0;
    std::uint16_t a = dos.allocate(0x40, largest);
    std::uint16_t b = dos.allocate(0x40, largest);
    std::uint16_t c = dos.allocate(0x40, largest);
    EXPECT_EQ(a, 0x1000);
    EXPECT_EQ(b, 0x1040);
    EXPECT_EQ(c, 0x1080);
    // A return of 0 means failure, and `largest` then holds the biggest request that would
    // succeed.
    EXPECT_EQ(dos.allocate(0x41, largest), 0);
    EXPECT_EQ(largest, 0x40);
    ASSERT_TRUE(dos.release(b));
    EXPECT_FALSE(dos.release(b));
    // The hole left by `b` and the tail at 0x10C0 are equally large, so this address shows that
    // the lowest fit wins.
    EXPECT_EQ(dos.allocate(0x20, largest), 0x1040);
    // Growing into the free space after a block, not past the next one.
    EXPECT_EQ(dos.resize(0x1040, 0x40, largest), 0);
    // Block `c` starts at 0x1080, which caps this one at 0x40 paragraphs; the free tail beyond `c`
    // does not count. 8 is DOS's insufficient memory error, and 9 below its invalid block address.
    EXPECT_EQ(dos.resize(0x1040, 0x41, largest), 8);
    EXPECT_EQ(largest, 0x40);
    EXPECT_EQ(dos.resize(0x1234, 1, largest), 9);
}

TEST(Events, RunInDueOrderAndOnlyWhenDue)
{
    EventQueue queue;
    std::vector<int> order;
    queue.schedule(300, [&](std::uint64_t) { order.push_back(3); });
    queue.schedule(100, [&](std::uint64_t) { order.push_back(1); });
    auto dropped = queue.schedule(150, [&](std::uint64_t) { order.push_back(99); });
    queue.schedule(200, [&](std::uint64_t due) {
        order.push_back(2);
        // Timed from the event's due time, 200 + 50 = 250, so it still runs within the same
        // run_due(260). Timed from 260 it would have to wait.
        queue.schedule(due + 50, [&](std::uint64_t) { order.push_back(4); });
    });
    queue.cancel(dropped);
    queue.run_due(99);
    EXPECT_TRUE(order.empty());
    queue.run_due(260);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(queue.next_due_ns(), 300u);
}

TEST(Machine, DeliversDueEventsAtPortAccessAndInterruptCalls)
{
    test::TestMachine t;
    int fired = 0;
    t.machine().events().schedule(1000, [&](std::uint64_t) { ++fired; });
    EXPECT_EQ(t.machine().port_in(0x1234), 0xFF); // unmapped port
    EXPECT_EQ(fired, 0);
    t.clock().advance(1000);
    t.machine().port_out(0x1234, 0);
    EXPECT_EQ(fired, 1);
    t.machine().events().schedule(2000, [&](std::uint64_t) { ++fired; });
    t.clock().advance(1000);
    Registers r;
    r.ax = 0x1234;
    t.machine().interrupt(0x77, r); // no handler: registers come back unchanged
    EXPECT_EQ(fired, 2);
    EXPECT_EQ(r.ax, 0x1234);
}

TEST(Machine, StaticBlocksAreMadeOncePerMachineAndStackIsLastInFirstOut)
{
    // The key's address identifies the block, so it is static to stay the same for both machines
    // below.
    static const int key = 0;
    SegOff first;
    {
        test::TestMachine t;
        first = t.machine().static_block(&key, 10, [](std::uint8_t* b) { b[0] = 42; });
        // The block already exists for this key, so this initialiser is not run and the byte stays
        // 42.
        SegOff again = t.machine().static_block(&key, 10, [](std::uint8_t* b) { b[0] = 7; });
        EXPECT_EQ(first.offset, again.offset);
        EXPECT_EQ(t.machine().memory().at(first.segment, first.offset, 1)[0], 42);
        SegOff a = t.machine().stack_push(16);
        SegOff b = t.machine().stack_push(3);
        EXPECT_EQ(b.offset, a.offset + 16);
        // Pops go in the reverse order of the pushes; afterwards the next push starts at `a`'s
        // offset again.
        t.machine().stack_pop(b);
        t.machine().stack_pop(a);
        EXPECT_EQ(t.machine().stack_push(1).offset, a.offset);
    }
    test::TestMachine fresh; // a new machine has its own, freshly initialised data
    SegOff block = fresh.machine().static_block(&key, 10, [](std::uint8_t* b) { b[0] = 9; });
    EXPECT_EQ(fresh.machine().memory().at(block.segment, block.offset, 1)[0], 9);
}

} // namespace
} // namespace tandemix::platform
