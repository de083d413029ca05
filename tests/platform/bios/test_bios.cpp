// SPDX-License-Identifier: MIT
// BIOS video, time and keyboard services and the interval timer, at the
// register level on a machine in virtual time.
#include "platform/bios/bios_keyboard.h"
#include "platform/bios/bios_time.h"
#include "platform/bios/bios_video.h"
#include "platform/bios/pit.h"
#include "tests/support/test_machine.h"

#include <gtest/gtest.h>

namespace tandemix::platform {
namespace {

// Calls interrupts 10h, 16h and 1Ah and the interval timer's ports on a test machine, then checks
// the registers, display memory and console text they leave. The tests set the clock by hand, so a
// tick can be checked to the nanosecond. Interrupts go through call(), timer reads go through
// latched_count(), and ns_of_counts() gives the clock times at which both must change. The time
// and video mode tables build a new machine for each row, because the boot time and the starting
// mode belong to the machine.
constexpr std::uint64_t NS = 1'000'000'000;

// The first machine time at which the timer has had `counts` input periods.
constexpr std::uint64_t ns_of_counts(std::uint64_t counts)
{
    // Rounds up, since a time rounded down would still lie in the period before. One period is
    // 838.1 ns, so ns_of_counts(1) is 839.
    return (counts * NS + 1'193'181) / 1'193'182;
}

// Sets AX alone, so it suits services that take their whole request in AH and AL; the result holds
// the registers as the service left them.
Registers call(Machine& m, std::uint8_t vector, std::uint16_t ax)
{
    Registers r;
    r.ax = ax;
    m.interrupt(vector, r);
    return r;
}

std::uint16_t latched_count(Machine& m)
{
    // Command 0 latches channel 0. The two reads then give the low byte first and the high byte
    // second, and both must be made, or the next reader would start at the wrong half.
    m.port_out(PORT_PIT_COMMAND, 0x00);
    std::uint8_t low = m.port_in(PORT_PIT_CHANNEL_0);
    std::uint8_t high = m.port_in(PORT_PIT_CHANNEL_0);
    return static_cast<std::uint16_t>(high << 8 | low);
}

TEST(Pit, CountRunsDownOncePerTickAndTheLatchHoldsIt)
{
    // The count is 65535 less the periods since the tick began: 32768 periods give 32767, and
    // 65536 periods start again at 65535.
    struct Case {
        const char* name;
        std::uint64_t t_ns;
        std::uint16_t count;
    } cases[] = {
        {"at start, a tick begins", 0, 65535},
        {"one input period on", ns_of_counts(1), 65534},
        {"half a tick on", ns_of_counts(32768), 32767},
        {"last period of the tick", ns_of_counts(65535), 0},
        {"next tick", ns_of_counts(65536), 65535},
    };
    test::TestMachine t;
    for (const Case& c : cases) {
        t.clock().set(c.t_ns);
        EXPECT_EQ(latched_count(t.machine()), c.count) << c.name;
    }
    // Latched after 100 periods but read after 30000: the bytes must give 65535 - 100, not 65535 -
    // 30000.
    t.clock().set(ns_of_counts(100));
    t.machine().port_out(PORT_PIT_COMMAND, 0x00);
    t.clock().set(ns_of_counts(30000));
    std::uint8_t low = t.machine().port_in(PORT_PIT_CHANNEL_0);
    std::uint8_t high = t.machine().port_in(PORT_PIT_CHANNEL_0);
    EXPECT_EQ(high << 8 | low, 65435) << "the latch keeps the count of its time";
    EXPECT_EQ(latched_count(t.machine()), 35535) << "a new latch after the old one was read";
}

TEST(BiosTime, TicksCountFromTheLocalTimeAtStartAndStartAgainAtMidnight)
{
    // Ticks are seconds since midnight times 1193182 / 65536, rounded down: noon is 43200 s, or
    // 786521.3 ticks. A clock day has 0x1800B0 ticks, which end about 0.15 s before real midnight,
    // so a start in that gap is held at the last tick, 0x1800AF. Two seconds on from 86399 s is
    // tick 1573060, which less 0x1800B0 leaves 20 and sets the midnight flag.
    struct Case {
        const char* name;
        std::uint64_t boot_ns;
        std::uint64_t after_ns;
        std::uint32_t ticks;
        std::uint8_t midnight;
    } cases[] = {
        {"midnight", 0, 0, 0, 0},
        {"noon", 43'200 * NS, 0, 786'521, 0},
        {"noon and ten seconds", 43'200 * NS, 10 * NS, 786'703, 0},
        {"one second before midnight", 86'399 * NS, 0, 1'573'024, 0},
        {"last tick of the day", 86'399 * NS, ns_of_counts(15 * 65536ull), 0x1800AF, 0},
        {"past midnight", 86'399 * NS, 2 * NS, 20, 1},
        {"started in the last tenth of a clock day", 86'399'950'000'000ull, 0, 0x1800AF, 0},
    };
    for (const Case& c : cases) {
        test::TestMachine t({}, c.boot_ns);
        t.clock().set(c.after_ns);
        Registers r = call(t.machine(), 0x1A, 0x0000);
        EXPECT_EQ((std::uint32_t{r.cx} << 16) | r.dx, c.ticks) << c.name;
        EXPECT_EQ(r.al(), c.midnight) << c.name;
        // The clock has not moved, so only the first read can have changed AL.
        r = call(t.machine(), 0x1A, 0x0000);
        EXPECT_EQ(r.al(), 0) << c.name << ": the flag is cleared by reading it";
    }
}

TEST(BiosTime, CountAndTickAgreeAtEveryTickBoundary)
{
    // Started 0.3 s after midnight: the count's phase follows the time of day.
    test::TestMachine t({}, 300'000'000);
    // 0.3 s is 357954 whole periods, or 5.46 ticks. Tick 6 starts at period 393216, so it is due
    // 35262 periods after the start.
    std::uint64_t boot_counts = 300'000'000ull * 1'193'182 / NS;
    std::uint64_t tick_start = ns_of_counts(65536 * 6 - boot_counts);
    // One nanosecond before the boundary the count must be 0 and the tick still 5; a tick and a
    // count worked out from different origins would disagree here.
    t.clock().set(tick_start - 1);
    EXPECT_EQ(call(t.machine(), 0x1A, 0).dx, 5);
    EXPECT_EQ(latched_count(t.machine()), 0);
    t.clock().set(tick_start);
    EXPECT_EQ(call(t.machine(), 0x1A, 0).dx, 6);
    EXPECT_EQ(latched_count(t.machine()), 65535);
}

TEST(BiosVideo, ModesThatCannotBeShownLeaveTheModeAsItWas)
{
    // A mode that is refused must leave mode 3 and its 80 columns. Bit 7 of AL is a flag and not
    // part of the number, so 93h reads back as 13h.
    struct Case {
        const char* name;
        bool vga;
        std::uint16_t set;
        std::uint8_t mode;
        std::uint8_t columns;
    } cases[] = {
        {"text mode again", true, 0x0003, 0x03, 80},
        {"320 x 200 in 256 colours", true, 0x0013, 0x13, 40},
        {"keep memory bit", true, 0x0093, 0x13, 40},
        {"640 x 480 in 16 colours", true, 0x0012, 0x03, 80},
        {"mode 13h without a VGA", false, 0x0013, 0x03, 80},
    };
    for (const Case& c : cases) {
        test::TestMachine t(MachineConfig{.vga = c.vga});
        EXPECT_EQ(call(t.machine(), 0x10, 0x0F00).al(), 0x03) << c.name << ": starts in mode 3";
        call(t.machine(), 0x10, c.set);
        Registers r = call(t.machine(), 0x10, 0x0F00);
        EXPECT_EQ(r.al(), c.mode) << c.name;
        EXPECT_EQ(r.ah(), c.columns) << c.name;
        EXPECT_EQ(r.bh(), 0) << c.name;
        EXPECT_EQ(t.display().vga_open(), c.mode == 0x13) << c.name;
    }
}

TEST(BiosVideo, Mode13hClearsDisplayMemoryUnlessBit7IsSet)
{
    test::TestMachine t;
    // The pointer is taken once and used across both mode sets, so display memory must stay at the
    // same place.
    std::uint8_t* vram = t.machine().memory().at(VGA_SEGMENT, 0, 0xFFFF);
    vram[0] = 7;
    // Offset 63999 is the last of the 320 x 200 pixels, so the later checks cover both ends of the
    // cleared area.
    vram[63999] = 8;
    call(t.machine(), 0x10, 0x0093);
    EXPECT_EQ(vram[63999], 8);
    call(t.machine(), 0x10, 0x0013);
    EXPECT_EQ(vram[0], 0);
    EXPECT_EQ(vram[63999], 0);
}

TEST(BiosVideo, TextModeClearsTheTerminalOnlyWhenItIsOne)
{
    test::TestMachine t;
    t.machine().console().set_terminal(true);
    call(t.machine(), 0x10, 0x0003);
    // The sequence sets grey on black before it erases, so that the erased screen takes that
    // colour, and then puts the cursor at the top left.
    EXPECT_EQ(t.machine().console().captured(), "\x1b[0;37;40m\x1b[2J\x1b[H");
    t.machine().console().capture();
    call(t.machine(), 0x10, 0x0003);
    EXPECT_EQ(t.machine().console().captured(), "");
}

TEST(BiosKeyboard, KeysWaitInTheBufferInOrderUpToItsSize)
{
    test::TestMachine t;
    Machine& m = t.machine();
    // AH = 01h looks without taking: with nothing waiting it sets the zero flag and leaves AX as
    // it was passed.
    Registers r = call(m, 0x16, 0x0100);
    EXPECT_TRUE(r.flags & FLAG_ZERO_BIT) << "nothing waits";
    EXPECT_EQ(r.ax, 0x0100);
    // The buffer holds 15 keys. The 16th press returns false and is dropped, and the reads below
    // must still give 1 to 15 in order.
    for (std::uint16_t k = 1; k <= 16; ++k) {
        EXPECT_EQ(t.bios_keyboard().press(k), k <= 15) << "key " << k;
    }
    r = call(m, 0x16, 0x0100);
    EXPECT_FALSE(r.flags & FLAG_ZERO_BIT);
    EXPECT_EQ(r.ax, 1);
    for (std::uint16_t k = 1; k <= 15; ++k) {
        EXPECT_EQ(call(m, 0x16, 0x0000).ax, k);
    }
    t.keyboard().set_shift_state(SHIFT_LEFT | SHIFT_CAPS_LOCK);
    EXPECT_EQ(call(m, 0x16, 0x0200).al(), SHIFT_LEFT | SHIFT_CAPS_LOCK);
    EXPECT_EQ(call(m, 0x16, 0x0500).ax, 0x0500) << "other services change nothing";
}

TEST(BiosKeyboard, WaitingMovesVirtualTimeOnToTheScriptedKey)
{
    test::TestMachine t;
    // No key is waiting at the first read, so the service must move the clock to 2 s and no
    // further; the second read then goes on to 3 s.
    t.keyboard().type(0x1E61, 2 * NS);
    t.keyboard().type_text("B", 3 * NS);
    EXPECT_EQ(call(t.machine(), 0x16, 0x0000).ax, 0x1E61);
    EXPECT_EQ(t.clock().peek_ns(), 2 * NS);
    EXPECT_EQ(call(t.machine(), 0x16, 0x0000).ax, 0x3042);
    EXPECT_EQ(t.clock().peek_ns(), 3 * NS);
}

TEST(BiosKeyboardDeathTest, WaitingForAKeyThatNothingWillTypeStopsTheProgram)
{
    EXPECT_DEATH(
        {
            test::TestMachine t(MachineConfig{.vga = false});
            call(t.machine(), 0x16, 0x0000);
        },
        "waits for a key that nothing will type");
    // In mode 13h there is always another timed event, so the wait must see that none of them can
    // bring a key, not merely run out of events.
    EXPECT_DEATH(
        {
            test::TestMachine t;
            call(t.machine(), 0x10, 0x0013); // retraces due for ever
            call(t.machine(), 0x16, 0x0000);
        },
        "waits for a key that nothing will type");
}

TEST(BiosKeys, ScanCodesAndCharactersAsTheBiosGivesThem)
{
    // A key has its scan code in the high byte and its character in the low byte; 0 means no key.
    // Caps Lock and Shift cancel each other on letters, and Caps Lock leaves digits alone. Alt
    // gives character 0, and some shifted keys change their scan code too: Alt-1 gives 78h in
    // place of 02h.
    struct Case {
        const char* name;
        std::uint16_t key;
        std::uint16_t expected;
    } cases[] = {
        {"a", bios_key_for_char('a'), 0x1E61},
        {"A", bios_key_for_char('A'), 0x1E41},
        {"space", bios_key_for_char(' '), 0x3920},
        {"Enter", bios_key_for_char('\r'), 0x1C0D},
        {"Escape", bios_key_for_char('\x1b'), 0x011B},
        {"Ctrl-C", bios_key_for_char('\x03'), 0x2E03},
        {"question mark", bios_key_for_char('?'), 0x353F},
        {"a character no key types", bios_key_for_char('\x80'), 0},
        {"x with Shift", bios_key_for_scan(0x2D, SHIFT_LEFT), 0x2D58},
        {"x with Caps Lock", bios_key_for_scan(0x2D, SHIFT_CAPS_LOCK), 0x2D58},
        {"x with Caps Lock and Shift", bios_key_for_scan(0x2D, SHIFT_CAPS_LOCK | SHIFT_RIGHT),
         0x2D78},
        {"1 with Caps Lock", bios_key_for_scan(0x02, SHIFT_CAPS_LOCK), 0x0231},
        {"Ctrl-A", bios_key_for_scan(0x1E, SHIFT_CTRL), 0x1E01},
        {"Alt-A", bios_key_for_scan(0x1E, SHIFT_ALT), 0x1E00},
        {"Alt-1", bios_key_for_scan(0x02, SHIFT_ALT), 0x7800},
        {"F1", bios_key_for_scan(SCAN_F1, 0), 0x3B00},
        {"Shift-F10", bios_key_for_scan(SCAN_F1 + 9, SHIFT_LEFT), 0x5D00},
        {"up", bios_key_for_scan(SCAN_UP, 0), 0x4800},
        {"Ctrl-left", bios_key_for_scan(SCAN_LEFT, SHIFT_CTRL), 0x7300},
        {"Shift-Tab", bios_key_for_scan(SCAN_TAB, SHIFT_LEFT), 0x0F00},
        {"Alt-Escape keeps no key", bios_key_for_scan(SCAN_ESCAPE, SHIFT_ALT), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.key, c.expected) << c.name;
    }
}

} // namespace
} // namespace tandemix::platform
