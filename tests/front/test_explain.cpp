// SPDX-License-Identifier: MIT
// The player's host side: the requests it answers itself and the line it adds
// on standard error when a run fails, from the status and the files named.
#include "front/explain.h"
#include "front/player.h"
#include "tests/support/fli_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/voc_builder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tandemix {
namespace {

// Checks the text the host adds when a run fails and the few requests it answers without a run.
// Small FLI and VOC files are built in memory, some of them damaged at chosen bytes, and written
// to a temporary folder. explain_failure gets just an exit status and the file names, so what it
// says about a file must come from looking at that file again; no player run takes place here. The
// last test changes the process's working directory and has to put it back.
constexpr std::uint8_t TC_10KHZ = 156;

std::string two_frames()
{
    test::FliFile f;
    f.add(test::fli_frame({test::fli_black()}));
    f.add(test::fli_frame({test::fli_black()}));
    f.add(test::fli_frame({test::fli_black()})); // the ring frame
    return f.bytes();
}

// 133 bytes in all: a 26-byte header, a 4-byte block head, the time constant and pack bytes, 100
// samples and the terminator. The case of a first block past the end quotes that total, so a new
// length here changes its expected line. Time constant 156 gives 1,000,000 / (256 - 156) = 10,000
// samples a second.
std::string good_voice()
{
    return test::VocBuilder().sound(TC_10KHZ, 0, test::Bytes(100, 0x80)).terminator().str();
}

// Replaces every ANIM and VOICE in `text` with the names.
std::string named(std::string text, const std::string& anim, const std::string& voice)
{
    // The match is case-sensitive, so "animation" and "Voice File" in the expected lines stay as
    // they are.
    for (auto [word, name] : {std::pair{std::string("ANIM"), anim}, {"VOICE", voice}}) {
        for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
            text.replace(at, word.size(), name);
            // Goes on behind the inserted name; a path that itself contained the word would
            // otherwise be found again without end.
            at += name.size();
        }
    }
    return text;
}

TEST(Explain, FailedRunsSayWhyInTheHostsTerms)
{
    using File = std::optional<std::string>; // nullopt: no such file
    // The length 4 is passed because the size field holds zero bytes, at which a plain C string
    // would end.
    std::string wave = "RIFF" + std::string("\x24\0\0\0", 4) + "WAVEfmt " + std::string(28, '\0');
    std::string past_end = good_voice();
    past_end[0x14] = static_cast<char>(0xA0); // the first block at 4000
    past_end[0x15] = static_cast<char>(0x0F);
    // The header is whole apart from its check word, which earns a more exact line than the 100
    // letters of the "not a voice" case.
    std::string bad_check =
        test::VocBuilder().check_word(0x1234).sound(TC_10KHZ, 0, test::Bytes(50, 1)).str();
    std::string pack_6 = test::VocBuilder().sound(TC_10KHZ, 6, test::Bytes(100, 1)).str();
    // Block 8 overrides the pack of the sound block behind it: that block says pack 0, yet the
    // expected line names pack 5.
    std::string pack_6_extended = test::VocBuilder()
                                      .extended(0x8000, 5, 0)
                                      .sound(TC_10KHZ, 0, test::Bytes(100, 1))
                                      .terminator()
                                      .str();
    std::string flc = two_frames();
    // The magic is stored low byte first at offset 4, so this one byte turns AF11h into AF12h.
    flc[4] = 0x12; // magic AF12h
    test::FliFile no_ring;
    // A count of 2 calls for a third frame, the ring frame, but the file stops after the second.
    no_ring.frames = 2;
    no_ring.add(test::fli_frame({test::fli_black()}));
    no_ring.add(test::fli_frame({test::fli_black()}));
    // No count is set, so the second of these two frames is the ring frame; the 3 bytes taken off
    // the end below are missing from it.
    test::FliFile cut;
    cut.add(test::fli_frame({test::fli_black()}));
    cut.add(test::fli_frame({test::fli_black()}));
    test::FliFrameFields huge;
    huge.size = 0x20000;
    test::FliFile oversized;
    // With a count of 3, frame 2 is an ordinary frame, so its line lacks the words "(the ring
    // frame)".
    oversized.frames = 3;
    oversized.add(test::fli_frame({test::fli_black()}));
    oversized.add(test::fli_frame({test::fli_black()}, huge));
    std::string cut_bytes = cut.bytes();
    cut_bytes.resize(cut_bytes.size() - 3);

    // A missing file is nullopt and an empty one is "", and the two get different lines. An empty
    // `line` means that nothing is to be said; a null one means that just the opening words are
    // compared.
    struct Case {
        const char* name;
        int status;
        File anim, voice;
        const char* line;
    } cases[] = {
        {"played", EXIT_PLAYED, two_frames(), good_voice(), ""},
        {"usage", EXIT_USAGE, std::nullopt, std::nullopt, ""},
        {"no card", EXIT_NO_CARD, two_frames(), good_voice(),
         "tandemix: no audio device can be opened"},
        {"driver", EXIT_DRIVER_ERROR, two_frames(), good_voice(),
         "tandemix: the voice driver cannot start: too little memory for its 64 KB buffer"},
        {"missing voice", EXIT_SOUND_NOT_OPENED, two_frames(), std::nullopt,
         "tandemix: VOICE: No such file or directory; the voice could not be opened"},
        {"wave", EXIT_VOICE_ERROR, two_frames(), wave,
         "tandemix: VOICE: a WAVE file, not a Creative Voice File"},
        {"animation as the voice", EXIT_VOICE_ERROR, two_frames(), two_frames(),
         "tandemix: VOICE: an FLI animation, not a Creative Voice File"},
        {"FLC as the voice", EXIT_VOICE_ERROR, two_frames(), flc,
         "tandemix: VOICE: an FLC animation, not a Creative Voice File"},
        {"swapped", EXIT_VOICE_ERROR, good_voice(), two_frames(),
         "tandemix: the names are swapped: ANIM is a Creative Voice File and VOICE an "
         "animation; the animation comes first"},
        {"bad check word", EXIT_VOICE_ERROR, two_frames(), bad_check,
         "tandemix: VOICE: not a Creative Voice File: its header's check word is wrong"},
        {"not a voice", EXIT_VOICE_ERROR, two_frames(), std::string(100, 't'),
         "tandemix: VOICE: not a Creative Voice File"},
        {"empty voice", EXIT_VOICE_ERROR, two_frames(), "",
         "tandemix: VOICE: the file is empty; it holds no voice"},
        {"voice under 32 bytes", EXIT_VOICE_ERROR, two_frames(), good_voice().substr(0, 31),
         "tandemix: VOICE: 31 bytes, too short to hold a voice"},
        {"first block past the end", EXIT_VOICE_ERROR, two_frames(), past_end,
         "tandemix: VOICE: its first block (at byte 4000) lies past its end (133 bytes); it "
         "holds no voice"},
        {"pack the card cannot play", EXIT_VOICE_ERROR, two_frames(), pack_6,
         "tandemix: VOICE: its sound is in pack 6, which the card cannot play"},
        {"pack of block 8", EXIT_VOICE_ERROR, two_frames(), pack_6_extended,
         "tandemix: VOICE: its sound is in pack 5, which the card cannot play"},
        {"no sound", EXIT_VOICE_ERROR, two_frames(),
         test::VocBuilder().marker(3).terminator().str(),
         "tandemix: VOICE: it holds no sound that plays"},
        {"no display", EXIT_NO_VGA, two_frames(), good_voice(), nullptr},
        {"missing animation", EXIT_PLAYBACK_FAILED, std::nullopt, good_voice(),
         "tandemix: ANIM: No such file or directory"},
        {"voice as the animation", EXIT_PLAYBACK_FAILED, good_voice(), good_voice(),
         "tandemix: ANIM: a Creative Voice File, not an FLI animation"},
        {"wave as the animation", EXIT_PLAYBACK_FAILED, wave, good_voice(),
         "tandemix: ANIM: a WAVE file, not an FLI animation"},
        {"FLC", EXIT_PLAYBACK_FAILED, flc, good_voice(),
         "tandemix: ANIM: an FLC animation; only FLI animations (320 x 200) play"},
        {"short header", EXIT_PLAYBACK_FAILED, two_frames().substr(0, 100), good_voice(),
         "tandemix: ANIM: 100 bytes, too short for an FLI header"},
        {"empty animation", EXIT_PLAYBACK_FAILED, "", good_voice(),
         "tandemix: ANIM: the file is empty, not an FLI animation"},
        {"no ring frame", EXIT_PLAYBACK_FAILED, no_ring.bytes(), good_voice(),
         "tandemix: ANIM: the file ends before frame 3 (the ring frame)"},
        {"cut in its ring frame", EXIT_PLAYBACK_FAILED, cut_bytes, good_voice(),
         "tandemix: ANIM: the file ends within frame 2 (the ring frame)"},
        {"a frame beyond any size", EXIT_PLAYBACK_FAILED, oversized.bytes(), good_voice(),
         "tandemix: ANIM: the file is damaged at frame 2: its size of 131072 bytes is beyond "
         "any frame (at most 65551)"},
        {"animation of only an animation run", EXIT_PLAYBACK_FAILED, std::nullopt, std::nullopt,
         "tandemix: ANIM: No such file or directory"},
    };
    for (const Case& c : cases) {
        // A fresh folder for each case, so a file left by an earlier case cannot turn up where one
        // should be missing.
        test::TempDir dir;
        std::string anim = dir.file("a.fli");
        std::string voice = dir.file("v.voc");
        if (c.anim) {
            dir.write("a.fli", *c.anim);
        }
        if (c.voice) {
            dir.write("v.voc", *c.voice);
        }
        std::vector<std::string> arguments{anim};
        // Leaves the voice name out in one situation: a playback failure with neither file
        // present, which is a run given an animation only. The usage case has no files either but
        // still passes both names.
        if (c.voice || c.status != EXIT_PLAYBACK_FAILED || c.anim) {
            arguments.push_back(voice);
        }
        std::string line = explain_failure(c.status, arguments);
        if (c.line == nullptr) {
            EXPECT_EQ(line.rfind("tandemix: no window can be shown", 0), 0u) << c.name;
        } else {
            EXPECT_EQ(line, named(c.line, anim, voice)) << c.name;
        }
    }
}

TEST(Explain, FilesThatAreNoRegularFilesAndNamesTooLong)
{
    test::TempDir dir;
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so the kind
    // of file has to be found out without such an open or the test hangs.
    std::string fifo = dir.file("fifo.voc");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("folder.voc"));
    std::string folder = dir.file("folder.voc");
    // Shown as its first 40 characters and the full count, folder included, which keeps the
    // message short.
    std::string long_name = dir.path() + "/" + std::string(70000, 'v');
    struct Case {
        std::string voice;
        std::string line;
    } cases[] = {
        {fifo, "tandemix: " + fifo + ": a FIFO, not a regular file; the voice could not be opened"},
        {folder, "tandemix: " + folder + ": Is a directory; the voice could not be opened"},
        {long_name, "tandemix: " + long_name.substr(0, 40) + "... (" +
                        std::to_string(long_name.size()) +
                        " characters): File name too long; the voice could not be opened"},
    };
    // The file a.fli is never written, yet the lines speak of the voice alone: the status decides
    // which name is examined.
    for (const Case& c : cases) {
        EXPECT_EQ(explain_failure(EXIT_SOUND_NOT_OPENED, {dir.file("a.fli"), c.voice}), c.line);
    }
    // One character below the limit is still shown whole.
    EXPECT_EQ(shown_name(std::string(NAME_LIMIT - 1, 'n')), std::string(NAME_LIMIT - 1, 'n'));
}

// A request counts if it is the single argument, is spelled exactly and names no existing file.
// Everything else is a normal run, an empty argument list included.
TEST(Explain, HelpAndVersionOnlyAloneAndOnlyWithoutAFileOfThatName)
{
    test::TempDir dir;
    struct Case {
        std::vector<std::string> arguments;
        HostRequest request;
    } cases[] = {
        {{"--help"}, HostRequest::HELP},         {{"-h"}, HostRequest::HELP},
        {{"--version"}, HostRequest::VERSION},   {{}, HostRequest::RUN},
        {{"--help", "x.voc"}, HostRequest::RUN}, {{"a.fli", "--help"}, HostRequest::RUN},
        {{"-help"}, HostRequest::RUN},           {{"--HELP"}, HostRequest::RUN},
    };
    std::string here = std::filesystem::current_path();
    // The request words are looked up as file names relative to the working directory, so the
    // first loop needs an empty folder there.
    std::filesystem::current_path(dir.path());
    for (const Case& c : cases) {
        EXPECT_EQ(host_request(c.arguments), c.request)
            << (c.arguments.empty() ? "" : c.arguments[0]);
    }
    for (const char* name : {"--help", "-h", "--version"}) {
        // An empty file is enough, since its existence alone turns the request back into a run.
        dir.write(name, "");
        EXPECT_EQ(host_request({name}), HostRequest::RUN) << name;
    }
    // Goes back before `dir` is destroyed, so the process does not stay in a removed folder. The
    // checks above are EXPECTs, which carry on after a failure, so this line is still reached.
    std::filesystem::current_path(here);
    EXPECT_EQ(version_line().rfind("tandemix ", 0), 0u);
    EXPECT_NE(version_line(), "tandemix unknown");
}

} // namespace
} // namespace tandemix
