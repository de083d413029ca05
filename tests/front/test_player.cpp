// SPDX-License-Identifier: MIT
// Whole player runs in virtual time: the real run on a machine with a virtual
// display, a capturing sound device and files in a temporary folder.
#include "front/explain.h"
#include "front/player.h"
#include "platform/machine/shutdown.h"
#include "platform/sound/sound_card.h"
#include "platform/sound/voice_driver.h"
#include "platform/virtual/capture_audio.h"
#include "sys/screen.h"
#include "tests/support/fli_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"
#include "tests/support/voc_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tandemix {
namespace {

using test::Bytes;

// Runs the complete player inside the test process and judges it by its effects: console text,
// pictures and their times, display mode changes, samples sent to the device and the exit status.
// A test calls boot first, which builds the machine and its sound card, then calls run with the
// files it wrote and reads the results; another boot discards the machine with all it captured.
// Time is the machine's virtual clock, so durations follow from the voice's time constant and the
// animation's speed. Frames of one fill colour and samples in a ramp make order and completeness
// visible.
constexpr std::uint64_t MS = 1'000'000;
constexpr const char* CREDITS_END = "Starting...\n";
constexpr std::uint8_t TC_10KHZ = 156;

// An animation of `frames` frames, frame i filled with colour i + 1, and its
// ring frame back to frame 1.
std::string animation(int frames, std::int16_t speed)
{
    // The file gets one frame more than asked for. For animation(4, 1) the fills are 1, 2, 3, 4
    // and 1 again in the ring frame, so a new pass carries on with frame 2. Up to 255 frames the
    // fills are distinct and never 0, which is left to mean a picture that is no frame.
    test::FliFile file;
    file.speed = speed;
    Bytes palette(768);
    for (int i = 0; i < 768; ++i) {
        // Keeps the values within 0 to 63, the range of the VGA's 6-bit colour components.
        palette[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i % 64);
    }
    test::FliImage previous = test::fli_image(1);
    // The first frame carries the whole palette and image. Those behind it carry just the
    // difference from the frame before, so they come out right only when played in order.
    file.add(test::fli_frame({test::fli_color_all(palette), test::fli_brun_image(previous)}));
    for (int i = 1; i < frames; ++i) {
        test::FliImage next = test::fli_image(static_cast<std::uint8_t>(i + 1));
        file.add(test::fli_frame({test::fli_lc_diff(previous, next)}));
        previous = next;
    }
    file.add(test::fli_frame({test::fli_lc_diff(previous, test::fli_image(1))}));
    return file.bytes();
}

// 8-bit samples at 10 kHz: `ms` milliseconds of a ramp.
Bytes samples(int ms)
{
    // Ten samples a millisecond: samples(400) is 4,000 bytes.
    Bytes data(static_cast<std::size_t>(ms * 10));
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Runs from 40h to 7Fh and starts over every 64 samples, so neighbours differ and a lost
        // or swapped sample shows in a comparison.
        data[i] = static_cast<std::uint8_t>(0x40 + i % 64);
    }
    return data;
}

// Fixture for one or more runs in a test. The machine lasts until the next boot or the end of the
// test, while the temporary folder belongs to the test, so files written before a new boot can be
// used after it.
class Player : public ::testing::Test {
protected:
    // Starts from a new machine with an empty record. `config` takes hardware or memory away;
    // `audio_device` false leaves the card in place but gives it a host device that cannot be
    // opened, which the player reports like an absent card.
    void boot(platform::MachineConfig config = {}, bool audio_device = true)
    {
        t.reset(); // its scope ends before the next machine's begins
        t = std::make_unique<test::TestMachine>(config);
        auto capture = std::make_unique<platform::CaptureAudio>(audio_device);
        // Taken before the move, which leaves `capture` null. The device is handed over there, so
        // this pointer is good only as long as the machine of this boot.
        audio = capture.get();
        platform::install_sound_card(t->machine(), std::move(capture));
        // Each reading moves the clock on, so a loop that waits for a time comes to an end; 50
        // readings make a millisecond.
        t->clock().set_step(20'000); // 20 us per clock reading
    }

    std::string file(const std::string& name, const std::string& bytes)
    {
        dir.write(name, bytes);
        return dir.file(name);
    }

    // No machine is passed: the run works on the one booted last, so boot has to come first.
    int run(std::vector<std::string> args) { return tandemix_run(std::move(args)); }

    std::string output() { return t->machine().console().captured(); }

    // What the run printed after the credit screen, which must come first.
    std::string after_credits()
    {
        std::string out = output();
        auto end = out.find(CREDITS_END);
        EXPECT_EQ(out.rfind("\n\n\n\t   TANDEMIX", 0), 0u) << out;
        // A missing credit screen gives a text of its own, because an empty string would pass as
        // "nothing printed" in the tests that expect exactly that.
        return end == std::string::npos ? "<no credit screen>"
                                        : out.substr(end + std::strlen(CREDITS_END));
    }

    // The fill colour of every picture shown, in order, after the empty
    // display that mode 13h starts with (0 for a picture that is no frame).
    std::vector<int> frames_shown()
    {
        std::vector<int> shown;
        const auto& pictures = t->display().pictures();
        for (std::size_t index : t->display().sequence()) {
            // One pixel is enough to tell the frame, since those made by animation() have a single
            // colour all over.
            int fill = pictures[index].pixel(0, 0);
            // Zeros are dropped just until the first frame; a later one is kept and so spoils the
            // comparison with the expected frames.
            if (!shown.empty() || fill != 0) {
                shown.push_back(fill);
            }
        }
        return shown;
    }

    // Asked after failed runs as well as good ones: each way out has to close the DOS files, free
    // the DOS memory and close the audio device.
    bool everything_released()
    {
        return t->dos().open_files() == 0 && t->machine().dos_memory().blocks_in_use() == 0 &&
               !audio->is_open();
    }

    std::unique_ptr<test::TestMachine> t;
    platform::CaptureAudio* audio = nullptr;
    test::TempDir dir;
};

TEST_F(Player, NoArgumentPrintsOnlyTheUsageTextAndTouchesNothing)
{
    boot();
    EXPECT_EQ(run({}), EXIT_USAGE);
    std::string out = output();
    EXPECT_EQ(out.rfind("TANDEMIX", 0), 0u);
    EXPECT_NE(out.find("TANDEMIX will play a FLI file and Sound File until end of Sound files\n\n"),
              std::string::npos);
    // The blanks before the line ends are part of the expected text.
    EXPECT_TRUE(out.ends_with("Example usage: TANDEMIX space.fli tune.snd \n \n"));
    EXPECT_TRUE(t->display().mode_changes().empty());
    EXPECT_EQ(t->machine().memory().read16(platform::linear_address(
                  platform::sb_base_port_word().segment, platform::sb_base_port_word().offset)),
              0); // the card was never addressed
    EXPECT_TRUE(audio->sessions().empty());
}

TEST_F(Player, UsageLinesHaveTheirWidths)
{
    boot();
    run({});
    std::vector<std::string> lines;
    std::string out = output();
    // Splits at line ends and keeps empty lines. It needs text that ends in a newline, as the
    // usage text does: the last find then succeeds and `at` lands on out.size().
    for (std::size_t at = 0; at < out.size();) {
        std::size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(lines[1].size(), 50u);
    EXPECT_EQ(lines[2].size(), 50u);
    EXPECT_EQ(lines[3], std::string(50, ' '));
    EXPECT_EQ(lines[5], std::string(43, ' '));
    EXPECT_EQ(lines[6], std::string(42, ' '));
    EXPECT_EQ(lines[7], "");
}

// These faults are found before the display is switched, so no mode change may be recorded, and
// whatever was taken up to then must be given back. Only the program's own output is compared
// here, not the host's line for standard error.
TEST_F(Player, FailureLinesFollowTheCreditScreen)
{
    struct Case {
        const char* name;
        platform::MachineConfig config;
        bool audio_device;
        std::string voice;    // voice file contents; "" for a missing file
        std::string expected; // printed after the credit screen
        int status;
        bool mode_13h_tried;
    };
    std::string good_voice = test::VocBuilder().sound(TC_10KHZ, 0, samples(100)).terminator().str();
    std::string bad_header =
        test::VocBuilder().check_word(0x1234).sound(TC_10KHZ, 0, samples(10)).str();
    // The memory case leaves too little for the driver's 64 KB buffer, which shows as driver error
    // 1 with DOS error 8, insufficient memory. A missing sound file prints nothing after the
    // credits; its status alone tells.
    Case cases[] = {
        {"no card",
         {.sound_card = false},
         true,
         good_voice,
         "Sound Blaster card not found\n",
         EXIT_NO_CARD,
         false},
        {"no audio device",
         {},
         false,
         good_voice,
         "Sound Blaster card not found\n",
         EXIT_NO_CARD,
         false},
        {"no interrupt",
         {.card_interrupt = false},
         true,
         good_voice,
         "Interrupt error\n",
         EXIT_NO_INTERRUPT,
         false},
        {"no DOS memory for the driver",
         {.conventional_bytes = 0x20500 + 32 * 1024},
         true,
         good_voice,
         "Driver error =  1\nDOS error =  8\n",
         EXIT_DRIVER_ERROR,
         false},
        {"missing sound file", {}, true, "", "", EXIT_SOUND_NOT_OPENED, false},
        {"bad voice header",
         {},
         true,
         bad_header,
         "Open VOICE file error\n",
         EXIT_VOICE_ERROR,
         false},
        {"no VGA",
         {.vga = false},
         true,
         good_voice,
         "Not a vga/mcga display\n",
         EXIT_NO_VGA,
         false},
    };
    for (const Case& c : cases) {
        boot(c.config, c.audio_device);
        std::string anim = file("a.fli", animation(2, 1));
        // This file is never written; the path stays in use when the case has no voice contents.
        std::string voice = dir.file("missing.voc");
        if (!c.voice.empty()) {
            voice = file("v.voc", c.voice);
        }
        EXPECT_EQ(run({anim, voice}), c.status) << c.name;
        std::string expected = c.expected;
        // The path is known only at run time, so it takes the place of the word in the table here.
        if (auto at = expected.find("VOICE"); at != std::string::npos) {
            expected.replace(at, 5, voice);
        }
        EXPECT_EQ(after_credits(), expected) << c.name;
        EXPECT_TRUE(t->display().mode_changes().empty()) << c.name;
        EXPECT_TRUE(everything_released()) << c.name;
        EXPECT_EQ(scr_get_mode(), MODE_TEXT) << c.name;
    }
}

TEST_F(Player, VoiceLongerThanTheAnimationPlaysItAgainAndAgain)
{
    boot();
    // Four frames of about 14 ms: a pass lasts about 56 ms, the voice 400 ms.
    std::string anim = file("a.fli", animation(4, 1));
    std::string voice =
        file("v.voc", test::VocBuilder().sound(TC_10KHZ, 0, samples(400)).terminator().str());
    EXPECT_EQ(run({anim, voice, "ignored third argument"}), EXIT_PLAYED);
    EXPECT_EQ(after_credits(), "");
    std::vector<int> shown = frames_shown();
    // 400 ms at about 56 ms a pass is some seven passes, or 28 frames; 16 asks for four passes.
    ASSERT_GE(shown.size(), 16u);
    // Frame 1, then 2, 3, 4 and the ring frame (frame 1 again) in every pass.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i], static_cast<int>(i % 4) + 1) << i;
    }
    // Every sample reached the device, in order.
    EXPECT_EQ(audio->all_bytes(), samples(400));
    EXPECT_TRUE(everything_released());
    auto changes = t->display().mode_changes();
    // One change into mode 13h and one back to text.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_FALSE(changes[1].vga);
    // The animation stops at the first poll after the last sample played.
    EXPECT_GE(changes[1].time_ns, audio->sessions().back().first_frame_ns + 400 * MS);
    EXPECT_LT(changes[1].time_ns, audio->sessions().back().first_frame_ns + 403 * MS);
}

TEST_F(Player, VoiceShorterThanTheAnimationStopsItInMidPass)
{
    boot();
    // Four frames of about 280 ms each; the voice lasts 500 ms.
    std::string anim = file("a.fli", animation(4, 20));
    std::string voice =
        file("v.voc", test::VocBuilder().sound(TC_10KHZ, 0, samples(500)).terminator().str());
    EXPECT_EQ(run({anim, voice}), EXIT_PLAYED);
    // Frame 1 stands until about 280 ms and frame 2 would stand until 560 ms; the voice ends at
    // 500 ms, so frame 3 is never shown.
    EXPECT_EQ(frames_shown(), (std::vector<int>{1, 2}));
    EXPECT_EQ(scr_get_mode(), MODE_TEXT);
    EXPECT_TRUE(everything_released());
}

TEST_F(Player, EndlessRepeatPlaysUntilTheVoiceIsStopped)
{
    boot();
    std::string anim = file("a.fli", animation(3, 1));
    // A repeat count of FFFFh means without end, so this run cannot finish by itself. The stop has
    // to be scheduled before run is called, since run returns only once the voice has ended.
    std::string voice = file("v.voc", test::VocBuilder()
                                          .repeat(0xFFFF)
                                          .sound(TC_10KHZ, 0, samples(30))
                                          .repeat_end()
                                          .terminator()
                                          .str());
    // The test stops the machine's voice after two seconds, many passes on.
    t->machine().events().schedule(2000 * MS, [](std::uint64_t) { platform::voice_driver_stop(); });
    EXPECT_EQ(run({anim, voice}), EXIT_PLAYED);
    // At about 14 ms a frame, two seconds hold some 143 frames; the bound asks for 120, which is
    // forty passes of three.
    EXPECT_GE(frames_shown().size(), 3u * 40u);
    // Two seconds at 10,000 samples a second, less a tenth as slack: 18,000 bytes, or 60 rounds of
    // the 300-byte sound.
    EXPECT_GE(audio->all_bytes().size(), 2u * 10000u * 9u / 10u);
    EXPECT_TRUE(everything_released());
}

TEST_F(Player, MarkerOfValueZeroEndsTheAnimationAndTheVoiceIsStoppedBeforeItsFileCloses)
{
    boot();
    std::string anim = file("a.fli", animation(3, 1));
    std::string voice = file("v.voc", test::VocBuilder()
                                          .sound(TC_10KHZ, 0, samples(100))
                                          .marker(0)
                                          .sound(TC_10KHZ, 0, samples(2000))
                                          .terminator()
                                          .str());
    EXPECT_EQ(run({anim, voice}), EXIT_PLAYED);
    // The whole voice would be 21,000 samples and last over two seconds. Fewer samples here and a
    // clock below one second at the end show that the run did not wait for the sound behind the
    // marker.
    EXPECT_LT(audio->all_bytes().size(), samples(2100).size());
    EXPECT_TRUE(everything_released());
    EXPECT_LT(t->clock().peek_ns(), 1000 * MS);
}

TEST_F(Player, VoiceFileThatStartsNoVoiceShowsNoFrameAndEndsWithStatus6)
{
    struct Case {
        const char* name;
        std::string voice;
    };
    std::string past_end = test::VocBuilder().sound(TC_10KHZ, 0, samples(10)).terminator().str();
    // Stored low byte first: 4000 is 0FA0h, so A0h and then 0Fh.
    past_end[0x14] = static_cast<char>(4000 & 0xFF); // the first block's offset
    past_end[0x15] = static_cast<char>(4000 >> 8);
    // Here "" is a file that exists and is empty, unlike the table of failure lines, where it
    // means no file. The 31-byte case is the bare 26-byte header and 5 more, one short of 32. The
    // terminator case has 26 + 1 + 8 = 35 bytes, so it is long enough and fails for want of sound.
    Case cases[] = {
        {"empty", ""},
        {"under 32 bytes", std::string(20, 'x')},
        {"a header of 31 bytes", test::VocBuilder().str() + std::string(5, '\0')},
        {"first block past its end", past_end},
        {"only a terminator", test::VocBuilder().terminator().str() + std::string(8, '\0')},
        {"sound only in a pack the card cannot play",
         test::VocBuilder().sound(TC_10KHZ, 6, samples(50)).terminator().str()},
    };
    for (const Case& c : cases) {
        boot();
        std::string anim = file("a.fli", animation(3, 1));
        std::string voice = file("v.voc", c.voice);
        EXPECT_EQ(run({anim, voice}), EXIT_VOICE_ERROR) << c.name;
        EXPECT_EQ(after_credits(), "") << c.name; // the program's own lines: none
        auto changes = t->display().mode_changes();
        // Unlike a bad header, these voices fail when mode 13h is already on, so the display has
        // to be switched back as well.
        ASSERT_EQ(changes.size(), 2u) << c.name;
        EXPECT_TRUE(changes[0].vga) << c.name;
        EXPECT_FALSE(changes[1].vga) << c.name;
        // frames_shown leaves out leading zeros, so this body runs only if a picture with a
        // non-zero fill was shown.
        for (int shown : frames_shown()) {
            EXPECT_EQ(shown, 0) << c.name; // at most an empty display, never a frame
        }
        EXPECT_TRUE(audio->all_bytes().empty()) << c.name;
        EXPECT_TRUE(everything_released()) << c.name;
    }
}

TEST_F(Player, FailedPlaybackIsReportedOnTheRestoredTextDisplay)
{
    struct Case {
        const char* name;
        bool exists;
        std::string bytes;
        std::string expected;
        std::string explained; // the host's line for standard error, after the name
    };
    // The first frame is good and the second, which is the ring frame, has the wrong magic number,
    // so the fault lies behind a frame that can be played.
    test::FliFile damaged;
    damaged.add(test::fli_frame({test::fli_brun_image(test::fli_image(1))}));
    test::FliFrameFields broken;
    broken.magic = 0x1234;
    damaged.add(test::fli_frame({}, broken));
    // A frame whose size is beyond any frame: the library says "Out of memory".
    test::FliFile oversized;
    oversized.add(test::fli_frame({test::fli_brun_image(test::fli_image(1))}));
    oversized.add(test::fli_frame({test::fli_black()}));
    test::FliFrameFields huge;
    huge.size = 70000;
    // The third of three frames, so the ring frame; 70,000 bytes is above the 65,551 named in the
    // expected line.
    oversized.add(test::fli_frame({test::fli_black()}, huge));
    Case cases[] = {
        {"missing animation", false, "", "Can't find file\n", ": No such file or directory"},
        {"not an animation", true, std::string(200, 'z'), "Not correct type of file\n",
         ": not an FLI animation"},
        {"damaged second frame", true, damaged.bytes(), "File internally damaged\n",
         ": the file is damaged at frame 2 (the ring frame): its header's magic number is 1234h, "
         "not F1FAh"},
        {"frame size beyond any frame", true, oversized.bytes(), "Out of memory\n",
         ": the file is damaged at frame 3 (the ring frame): its size of 70000 bytes is beyond "
         "any frame (at most 65551)"},
    };
    for (const Case& c : cases) {
        boot();
        std::string anim = c.exists ? file("a.fli", c.bytes) : dir.file("missing.fli");
        std::string voice =
            file("v.voc", test::VocBuilder().sound(TC_10KHZ, 0, samples(2000)).terminator().str());
        EXPECT_EQ(run({anim, voice}), EXIT_PLAYBACK_FAILED) << c.name;
        EXPECT_EQ(after_credits(), c.expected) << c.name;
        // Called after the run with nothing but the status and the names, so it has to find the
        // cause in the file again and name it more closely than the program's own message does.
        EXPECT_EQ(explain_failure(EXIT_PLAYBACK_FAILED, {anim, voice}),
                  "tandemix: " + anim + c.explained)
            << c.name;
        auto changes = t->display().mode_changes();
        ASSERT_EQ(changes.size(), 2u) << c.name;
        EXPECT_FALSE(changes[1].vga) << c.name;
        EXPECT_TRUE(everything_released()) << c.name;
        EXPECT_LT(t->clock().peek_ns(), 1000 * MS) << c.name; // the voice did not hold the run
    }
}

TEST_F(Player, NamesOf63CharactersAndLongerAreUsedWhole)
{
    for (std::size_t length : {std::size_t{63}, std::size_t{64}, std::size_t{200}}) {
        boot();
        std::string prefix = dir.path() + "/";
        // Leaves at least one letter for the name and keeps the unsigned subtractions below from
        // wrapping. With a prefix of 21 characters, a length of 63 gives 38 letters and the
        // extension.
        ASSERT_LT(prefix.size() + 4, length);
        std::string anim =
            file(std::string(length - prefix.size() - 4, 'a') + ".fli", animation(2, 1));
        std::string voice =
            file(std::string(length - prefix.size() - 4, 'v') + ".voc",
                 test::VocBuilder().sound(TC_10KHZ, 0, samples(50)).terminator().str());
        ASSERT_EQ(anim.size(), length);
        EXPECT_EQ(run({anim, voice}), EXIT_PLAYED) << length;
        // Compares the names the player holds after the run, so one that was cut or altered on its
        // way shows here.
        EXPECT_EQ(far_text(anim_name()), anim);
        EXPECT_EQ(far_text(sound_name()), voice);
        EXPECT_FALSE(frames_shown().empty()) << length;
    }
}

TEST_F(Player, ARunEndedBySignalLeavesNothingForTheNextRun)
{
    // The first run's ending throws to the test instead of ending the process.
    struct Ended {
        int status;
    };
    boot();
    t->machine().shutdown().set_ending([](int status) { throw Ended{status}; });
    std::string anim = file("a.fli", animation(4, 1));
    std::string long_voice =
        file("long.voc", test::VocBuilder().sound(TC_10KHZ, 0, samples(2000)).terminator().str());
    // SIGTERM in mid-voice, while the driver holds the signals.
    t->machine().events().schedule(300 * MS, [](std::uint64_t) { std::raise(SIGTERM); });
    // Stays -1 if run returns normally, which the check behind it then reports. The expected value
    // is 143, since SIGTERM is 15.
    int ended = -1;
    try {
        run({anim, long_voice});
    } catch (const Ended& e) {
        ended = e.status;
    }
    EXPECT_EQ(ended, 128 + SIGTERM);
    EXPECT_LT(t->clock().peek_ns(), 400 * MS) << "ended at the next platform call";
    // Over twenty frames of 14 ms fit into the 300 ms before the signal, so more than one pass was
    // on screen by then.
    EXPECT_GT(frames_shown().size(), 4u);

    boot(); // the first machine and its run are gone
    for (int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
        struct sigaction now {};
        // With a null new action sigaction changes nothing and just reports the current handler.
        sigaction(number, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << "signal " << number << " given back";
    }
    std::string short_voice =
        file("short.voc", test::VocBuilder().sound(TC_10KHZ, 0, samples(200)).terminator().str());
    // Plays the animation written before the second boot. All samples and the frames from 1
    // onwards must arrive as in any first run, so no voice, frame or signal state may be left
    // over.
    EXPECT_EQ(run({anim, short_voice}), EXIT_PLAYED);
    EXPECT_EQ(after_credits(), "");
    EXPECT_EQ(audio->all_bytes(), samples(200));
    std::vector<int> shown = frames_shown();
    // 200 ms holds some 14 frames; 8 are two full passes.
    ASSERT_GE(shown.size(), 8u);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i], static_cast<int>(i % 4) + 1) << i;
    }
    EXPECT_TRUE(everything_released());
}

TEST_F(Player, OnlyAnAnimationNameShowsEveryFrameOnceForItsPeriodSilently)
{
    for (std::int16_t speed : {std::int16_t{0}, std::int16_t{1}, std::int16_t{5}}) {
        boot();
        std::string anim = file("a.fli", animation(4, speed));
        EXPECT_EQ(run({anim}), EXIT_PLAYED) << speed;
        EXPECT_EQ(after_credits(), "") << speed;
        // At speed 0 frames follow within one retrace, so only the last one
        // is sure to be shown.
        std::vector<int> shown = frames_shown();
        if (speed == 0) {
            EXPECT_EQ(shown.empty() ? 0 : shown.back(), 4);
        } else {
            // A silent run makes a single pass and leaves the ring frame out, so no 1 follows the
            // 4.
            EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4})) << speed;
        }
        // Retraces that showed each frame: the last one as many as the
        // others of the same period, and at least one.
        std::vector<std::uint64_t> retraces;
        // Each run is a stretch of retraces with the same picture, and its count tells how long
        // the frame stood. Pictures with fill 0 are no frames and are skipped.
        for (const auto& r : t->display().runs()) {
            int fill = t->display().pictures()[r.picture].pixel(0, 0);
            if (fill != 0) {
                retraces.push_back(r.count);
            }
        }
        ASSERT_EQ(retraces.size(), shown.size()) << speed;
        if (retraces.empty()) {
            continue;
        }
        // The last frame is kept out of the minimum because it is the one being judged. A single
        // frame has nothing to be compared with, so 1 is used.
        std::uint64_t fewest =
            retraces.size() < 2 ? 1 : *std::min_element(retraces.begin(), retraces.end() - 1);
        EXPECT_GE(retraces.back(), std::max<std::uint64_t>(fewest, 1)) << speed;
        // Mode 3 comes back once the last frame has had its period on screen.
        auto last = t->display().first_shown_ns(t->display().runs().back().picture);
        auto changes = t->display().mode_changes();
        ASSERT_EQ(changes.size(), 2u) << speed;
        ASSERT_TRUE(last.has_value()) << speed;
        // Speed 1 is 65 * 65536 / (256 * 1,193,182) seconds, about 13.95 ms, and speed 5 about
        // 69.7 ms. Multiplying first keeps the fraction, and the product fits in 64 bits at these
        // speeds.
        std::uint64_t period_ns = static_cast<std::uint64_t>(speed) * 65 * 65536 *
                                  1'000'000'000ull / (256ull * 1'193'182);
        std::uint64_t retrace_ns = 1'000'000'000ull * 100 / 7009; // about 70.09 Hz
        // One retrace of about 14.3 ms is allowed, because the times on screen go in whole
        // retraces. At speed 5 the last frame must therefore stand for at least about 55.5 ms.
        EXPECT_GE(changes[1].time_ns - *last + retrace_ns, period_ns) << speed;
        EXPECT_TRUE(audio->sessions().empty());
        EXPECT_EQ(t->machine().memory().read16(platform::linear_address(
                      platform::sb_base_port_word().segment, platform::sb_base_port_word().offset)),
                  0);
        EXPECT_EQ(scr_get_mode(), MODE_TEXT);
    }
}

// Names longer than the host's path limit are refused before any buffer is
// sized for them; the run goes on as for a file that does not exist.
TEST_F(Player, NamesBeyondThePathLimitAreRefusedAsMissingFiles)
{
    // The lengths in the table are chosen around this value, so a new limit needs new cases.
    ASSERT_EQ(NAME_LIMIT, 4096u);
    struct Case {
        const char* name;
        std::size_t anim_length, voice_length; // 0: a real file
        std::string expected;
        int status;
    };
    // A name of 4,096 characters is already refused; 4,095 is the longest that passes. With both
    // names too long it is the voice that ends the run, as the status of the last case shows.
    Case cases[] = {
        {"animation of 4,096", 4096, 0, "Can't find file\n", EXIT_PLAYBACK_FAILED},
        {"animation of 4,097", 4097, 0, "Can't find file\n", EXIT_PLAYBACK_FAILED},
        {"animation of 65,520", 65520, 0, "Can't find file\n", EXIT_PLAYBACK_FAILED},
        {"animation of 70,000", 70000, 0, "Can't find file\n", EXIT_PLAYBACK_FAILED},
        {"voice of 4,096", 0, 4096, "", EXIT_SOUND_NOT_OPENED},
        {"voice of 4,097", 0, 4097, "", EXIT_SOUND_NOT_OPENED},
        {"voice of 65,520", 0, 65520, "", EXIT_SOUND_NOT_OPENED},
        {"voice of 70,000", 0, 70000, "", EXIT_SOUND_NOT_OPENED},
        {"two of 33,000", 33000, 33000, "", EXIT_SOUND_NOT_OPENED},
    };
    for (const Case& c : cases) {
        boot();
        // Names of exactly the length, in the test's folder.
        std::string folder = dir.path() + "/";
        std::string anim = c.anim_length == 0
                               ? file("a.fli", animation(2, 1))
                               : folder + std::string(c.anim_length - folder.size(), 'a');
        std::string voice =
            c.voice_length == 0
                ? file("v.voc",
                       test::VocBuilder().sound(TC_10KHZ, 0, samples(2000)).terminator().str())
                : folder + std::string(c.voice_length - folder.size(), 'v');
        EXPECT_EQ(run({anim, voice}), c.status) << c.name;
        EXPECT_EQ(after_credits(), c.expected) << c.name;
        // A refused name is left empty, not cut to fit. When both are too long, the animation's is
        // the one looked at here.
        EXPECT_EQ(far_text(c.anim_length == 0 ? sound_name() : anim_name()), "") << c.name;
        EXPECT_TRUE(everything_released()) << c.name;
        EXPECT_EQ(scr_get_mode(), MODE_TEXT) << c.name;
        // The name the explanation is about: the animation's if playback failed over it, otherwise
        // the voice's, which includes the case of two long names.
        std::string refused = c.anim_length != 0 && c.status == EXIT_PLAYBACK_FAILED ? anim : voice;
        std::string line = explain_failure(c.status, {anim, voice});
        EXPECT_NE(line.find(": File name too long"), std::string::npos) << c.name << line;
        EXPECT_NE(line.find("(" + std::to_string(refused.size()) + " characters)"),
                  std::string::npos)
            << c.name << line;
        // Room for the fixed words and a shortened name, but not for one of thousands of
        // characters.
        EXPECT_LT(line.size(), 200u) << c.name;
    }
}

// The longest name the host opens, 4,095 characters, is used whole.
TEST_F(Player, NameAtThePathLimitIsUsedWhole)
{
    boot();
    std::string path = dir.path();
    // One part of a path is usually limited to 255 bytes, so the length is reached by nesting
    // folders of 200 letters. Each round adds 201 characters and the last one starts below 3,885,
    // so the path ends up between 3,885 and 4,085.
    while (path.size() < NAME_LIMIT - 1 - 210) {
        path += "/" + std::string(200, 'd');
        std::filesystem::create_directory(path);
    }
    // The slash and the extension take 5 characters, which leaves 5 to 205 letters to arrive at
    // exactly 4,095.
    path += "/" + std::string(NAME_LIMIT - 1 - path.size() - 5, 'a') + ".fli";
    ASSERT_EQ(path.size(), NAME_LIMIT - 1);
    {
        std::string bytes = animation(2, 1);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        // Closed before the run, so that buffered bytes are in the file when the player opens it.
        std::fclose(f);
    }
    std::string voice =
        file("v.voc", test::VocBuilder().sound(TC_10KHZ, 0, samples(100)).terminator().str());
    EXPECT_EQ(run({path, voice}), EXIT_PLAYED);
    EXPECT_EQ(after_credits(), "");
    EXPECT_EQ(far_text(anim_name()), path);
    EXPECT_FALSE(frames_shown().empty());
}

} // namespace
} // namespace tandemix
