// SPDX-License-Identifier: MIT
// The kit as the front end sees it: the card functions, the driver's error
// numbers with their DOS codes, what init and terminate hold and give back,
// and the signals while the driver is installed.
#include "tests/platform/sound/voice_player.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>

namespace tandemix::test {
namespace {

using platform::DosFault;

// In a VOC file time constant 131 means 1,000,000 / (256 - 131) = 8,000 Hz, so the default 800
// frames last 100 ms and the 80,000 that some tests ask for last 10 seconds.
Bytes small_voice(std::size_t frames = 800)
{
    return VocBuilder().sound(131, 0, noise_bytes(frames, 1)).terminator().bytes();
}

std::uint16_t vector_word(platform::Machine& m, std::uint8_t number)
{
    // An interrupt vector is four bytes, offset first and then segment, and this reads the
    // segment. For vector 0Fh that is the word at 15 * 4 + 2 = 62. The tests take zero to mean
    // that nothing is installed.
    return m.memory().read16(number * 4u + 2u);
}

TEST(CardTest, AnswersOnlyWithACardADeviceAndTheRightPort)
{
    struct Case {
        const char* name;
        platform::MachineConfig config;
        bool host_device;
        std::uint16_t base_port;
        std::uint16_t check;
        std::uint16_t line;
    } cases[] = {
        {"card at 220h", {}, true, 0x220, platform::CARD_DIGITAL_SOUND, 7},
        {"no card", {.sound_card = false}, true, 0x220, 0, 0},
        {"no host device", {}, false, 0x220, 0, 0},
        {"another base port", {}, true, 0x240, 0, 0},
        {"card without interrupt",
         {.card_interrupt = false},
         true,
         0x220,
         platform::CARD_DIGITAL_SOUND,
         0},
    };
    for (const Case& c : cases) {
        VoicePlayer p(c.config, c.host_device);
        platform::SegOff base = platform::sb_base_port_word();
        platform::SegOff irq = platform::sb_irq_line_word();
        auto& memory = p.t.machine().memory();
        memory.write16(platform::linear_address(base.segment, base.offset), c.base_port);
        // A value that is no expected answer, so the search must write the word itself, with 0
        // when it finds no line.
        memory.write16(platform::linear_address(irq.segment, irq.offset), 0x1234);
        EXPECT_EQ(platform::card_check(), c.check) << c.name;
        EXPECT_EQ(platform::card_find_interrupt(), c.line) << c.name;
        EXPECT_EQ(memory.read16(platform::linear_address(irq.segment, irq.offset)), c.line)
            << c.name;
        // The search has to try lines out to find the card's. Whatever it installed on them must
        // be gone again, also when it failed.
        for (int line : {2, 3, 5, 7}) {
            EXPECT_EQ(
                vector_word(p.t.machine(), platform::irq_vector(static_cast<std::uint16_t>(line))),
                0)
                << c.name << ": line " << line << " left installed";
        }
    }
}

TEST(KitTest, ScanAndDriverPutBackTheVectorsTheyFound)
{
    VoicePlayer p;
    int theirs = 0;
    for (std::uint16_t line : {std::uint16_t{5}, std::uint16_t{7}}) {
        p.t.machine().set_vector(platform::irq_vector(line),
                                 [&theirs](platform::Registers&) { ++theirs; });
    }
    ASSERT_EQ(p.bring_up(), 0); // the scan, then the driver on line 7
    platform::voice_driver_terminate();
    for (std::uint16_t line : {std::uint16_t{5}, std::uint16_t{7}}) {
        platform::Registers r;
        // Each vector is called once, so the count is 2 only if both handlers are back in place. A
        // handler left behind by the scan or the driver would take the call instead.
        p.t.machine().interrupt(platform::irq_vector(line), r);
    }
    EXPECT_EQ(theirs, 2);
}

TEST(DriverTest, InitTakesItsBufferAndTerminateGivesEverythingBack)
{
    VoicePlayer p;
    std::int16_t handle = p.open(small_voice(80000));
    auto& dos_memory = p.t.machine().dos_memory();
    // Counted once the file is open and just before the driver comes up, so that the difference is
    // what bringing it up took.
    std::uint32_t free_before = dos_memory.free_paragraphs();
    ASSERT_EQ(p.bring_up(), 0);
    EXPECT_EQ(free_before - dos_memory.free_paragraphs(), 4096u) << "64 KB in paragraphs";
    EXPECT_NE(vector_word(p.t.machine(), platform::irq_vector(7)), 0);
    // The speaker is switched on so that terminate has something to switch off.
    platform::voice_driver_speaker(1);
    EXPECT_TRUE(p.audio->speaker());
    // The voice lasts 10 seconds and no time is run after the start, so terminate meets a voice
    // that is still playing and has to end it.
    ASSERT_EQ(platform::voice_driver_play_handle(handle), 0);
    platform::voice_driver_terminate();
    EXPECT_EQ(p.status(), 0);
    EXPECT_FALSE(p.audio->speaker());
    EXPECT_FALSE(p.audio->is_open());
    EXPECT_EQ(dos_memory.free_paragraphs(), free_before);
    EXPECT_EQ(vector_word(p.t.machine(), platform::irq_vector(7)), 0);
}

TEST(DriverTest, InitFailsWithTheDosCodeWhenMemoryIsShort)
{
    // DOS memory starts at 20500h: leave it 32 KB.
    VoicePlayer p({.conventional_bytes = 0x20500 + 0x8000});
    EXPECT_EQ(p.bring_up(), 1);
    EXPECT_EQ(platform::voice_driver_error(), 1);
    // DOS error 8 is "insufficient memory". The driver's own number says which step failed, the
    // DOS code why.
    EXPECT_EQ(platform::voice_driver_dos_error(), 8);
    EXPECT_EQ(vector_word(p.t.machine(), platform::irq_vector(7)), 0) << "nothing installed";
    // A failed init must not keep the signals held, since the program goes on without the driver.
    struct sigaction now {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << "Ctrl-C still ends the program";
}

TEST(DriverTest, PlayAnswersWithErrorNumbersAndDosCodes)
{
    Bytes valid = small_voice();
    Bytes wrong_identifier = valid;
    // One letter in the wrong case is enough for the file to be refused.
    wrong_identifier[0] = 'c';
    // A VOC check word is the version's complement plus 1234h. For version 0114h that is 111Fh,
    // while the 1129h in the second row belongs to 010Ah. The last three rows are all under 32
    // bytes: they count as success with no voice, and the file of another kind shows that its
    // identifier is not held against it.
    struct Case {
        const char* name;
        Bytes file;
        std::optional<DosFault> fault;
        std::uint16_t result;
        std::uint16_t dos_error;
        bool voice;
    } cases[] = {
        {"valid voice", valid, {}, 0, 0, true},
        {"check word does not match the version",
         VocBuilder(0x0114).check_word(0x1129).sound(131, 0, {1, 2}).terminator().bytes(),
         {},
         7,
         0,
         false},
        {"not a voice file", wrong_identifier, {}, 7, 0, false},
        {"first block inside the header",
         VocBuilder().header_size(20).sound(131, 0, noise_bytes(40, 2)).terminator().bytes(),
         {},
         7,
         0,
         false},
        {"read fails", valid, DosFault{.function = 0x3F, .error = 5}, 3, 5, false},
        {"read fails on a bad handle", valid, DosFault{.function = 0x3F, .error = 6}, 3, 6, false},
        {"seek to the first byte fails", valid, DosFault{.function = 0x42, .error = 25}, 5, 25,
         false},
        {"31 bytes", Bytes(valid.begin(), valid.begin() + 31), {}, 0, 0, false},
        {"header and terminator only", VocBuilder().terminator().bytes(), {}, 0, 0, false},
        {"a file of another kind under 32 bytes", Bytes(20, 'x'), {}, 0, 0, false},
    };
    for (const Case& c : cases) {
        VoicePlayer p;
        ASSERT_EQ(p.bring_up(), 0) << c.name;
        std::int16_t handle = p.open(c.file);
        // Injected after the file is open, so the fault meets the driver's own calls.
        if (c.fault) {
            p.t.dos().inject(*c.fault);
        }
        // 5555h is neither "playing" (FFFFh) nor "ended" (0), so the check below passes only if
        // the call wrote the status word, also where it failed.
        p.t.machine().memory().write16(
            platform::linear_address(p.status_word.segment, p.status_word.offset), 0x5555);
        EXPECT_EQ(platform::voice_driver_play_handle(handle), c.result) << c.name;
        // The error numbers are compared only after a failure; the table makes no claim about what
        // they hold after a success.
        if (c.result != 0) {
            EXPECT_EQ(platform::voice_driver_error(), c.result) << c.name;
            EXPECT_EQ(platform::voice_driver_dos_error(), c.dos_error) << c.name;
        }
        EXPECT_EQ(p.status(), c.voice ? 0xFFFF : 0) << c.name;
        EXPECT_EQ(p.audio->sessions().empty(), !c.voice) << c.name;
        platform::voice_driver_terminate();
    }
}

TEST(DriverTest, AHandleThatIsNotOpenFailsTheSeekWithItsCode)
{
    VoicePlayer p;
    ASSERT_EQ(p.bring_up(), 0);
    // Nothing has opened handle 12, so the driver's first seek fails: 5 is the driver's number for
    // a seek, 6 the DOS code for an invalid handle.
    EXPECT_EQ(platform::voice_driver_play_handle(12), 5);
    EXPECT_EQ(platform::voice_driver_dos_error(), 6);
}

TEST(DriverTest, ASecondVoiceWhileOnePlaysIsRefused)
{
    VoicePlayer p;
    ASSERT_EQ(p.bring_up(), 0);
    ASSERT_EQ(p.play(small_voice()), 0);
    // The refusal must leave the first voice alone, which then runs to its end and frees the
    // driver.
    EXPECT_EQ(p.play(small_voice()), 2);
    EXPECT_EQ(platform::voice_driver_error(), 2);
    p.run_to_end();
    EXPECT_EQ(p.play(small_voice()), 0) << "free again once the voice has ended";
}

TEST(DriverTest, FailuresWhilePlayingEndTheVoiceAndAreReported)
{
    // A voice longer than one read of half the buffer, so that reads and the
    // repeat's seek back happen at interrupt time; the fault hits the first
    // such call after the start.
    Bytes body = noise_bytes(100'000, 3);
    struct Case {
        const char* name;
        Bytes file;
        DosFault fault;
        std::uint16_t error;
        std::uint16_t dos_error;
    } cases[] = {
        {"a later read fails", VocBuilder().sound(131, 0, body).terminator().bytes(),
         DosFault{.function = 0x3F, .error = 5}, 3, 5},
        {"the seek back of a repeat fails",
         VocBuilder().repeat(3).sound(131, 0, body).repeat_end().terminator().bytes(),
         DosFault{.function = 0x42, .error = 25}, 5, 25},
    };
    for (const Case& c : cases) {
        VoicePlayer p;
        ASSERT_EQ(p.bring_up(), 0) << c.name;
        std::int16_t handle = p.open(c.file);
        ASSERT_EQ(platform::voice_driver_play_handle(handle), 0) << c.name;
        // Injected only after the start has succeeded, or the fault would hit the start's own seek
        // and read.
        p.t.dos().inject(c.fault);
        std::uint64_t end = p.run_to_end(60'000 * MS);
        EXPECT_EQ(p.status(), 0) << c.name;
        // One pass of the sound takes 100,000 / 8,000 = 12.5 seconds. Three passes alone would
        // take 37.5, so staying under 30 shows that the failed repeat did not go on.
        EXPECT_LT(end, 30'000 * MS) << c.name;
        EXPECT_EQ(platform::voice_driver_error(), c.error) << c.name;
        EXPECT_EQ(platform::voice_driver_dos_error(), c.dos_error) << c.name;
        EXPECT_EQ(p.audio->underruns(), 0u) << c.name << ": what was read still plays out";
    }
}

TEST(SignalTest, CtrlCAndCtrlBreakHaveNoEffectWhileTheDriverIsInstalled)
{
    VoicePlayer p;
    ASSERT_EQ(p.bring_up(), 0);
    // At their defaults either of these signals would kill the test process, so getting past both
    // lines is part of the check.
    std::raise(SIGINT);
    std::raise(SIGQUIT);
    // Gives the machine a chance to act on a pending end; there must be none.
    p.t.machine().deliver_events();
    platform::voice_driver_terminate();
    for (int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
        struct sigaction now {};
        sigaction(number, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << "signal " << number << " given back";
    }
}

TEST(SignalDeathTest, TermAndHangupEndTheProgramWithTheirOwnStatus)
{
    // In this style the child process starts the test program afresh and runs up to the death
    // test, instead of going on from a fork of the current state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int number : {SIGTERM, SIGHUP}) {
        EXPECT_EXIT(
            {
                VoicePlayer p;
                if (p.bring_up() != 0 || p.play(small_voice(80000)) != 0) {
                    // 1 for a failed setup and 2 for a signal without effect both differ from the
                    // expected 128 + number, so neither can pass for the right end. _Exit leaves
                    // without running destructors.
                    std::_Exit(1);
                }
                std::raise(number);
                p.run_to(10 * MS); // ends at the next platform call
                std::_Exit(2);
            },
            ::testing::ExitedWithCode(128 + number), "")
            << "signal " << number;
    }
}

} // namespace
} // namespace tandemix::test
