// SPDX-License-Identifier: MIT
// One truth about a damaged file in every command: fli check (whether the
// player's looping run plays it: 0, 3 or 1), fli frames (every record read,
// the frames before a failure written; 1 within the records the player reads,
// 3 after them), fli render without a voice (the player's animation-only run)
// and with one (the looping run), and the Python module's check and reading
// of frames 1 to N and the ring frame.
#include "tests/anim_flc/flc_builder.h"
#include "tests/support/fli_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/voc_builder.h"
#include "tests/tools/fli_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tandemix {
namespace {

using test::Bytes;
using test::FliPacket;
using test::has;
using test::lines_of;

// Frames 1 to 3 and the ring frame.
test::FliFile good()
{
    test::FliFile f;
    f.add(test::fli_frame({test::fli_color({{0, {{1, 2, 3}}}}), test::fli_black()}));
    f.add(test::fli_marker(1)).add(test::fli_marker(2)).add(test::fli_marker(0));
    return f;
}

test::FliFile counted(std::uint16_t frames)
{
    test::FliFile f = good();
    f.frames = frames;
    return f;
}

// Frame 1 and 40,000 more records: the frames and the ring frame of a count
// of 40,000, which the looping run plays and the animation-only run does not.
test::FliFile every_record_of_40000()
{
    test::FliFile f = good();
    f.records.resize(1);
    f.records.resize(40001, test::fli_frame({}));
    return f;
}

std::string text(const test::FlcBytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

std::vector<test::FlcBytes> flc_records()
{
    return {test::flc_frame({test::flc_chunk(13, {})}), test::flc_marked_frame(1),
            test::flc_marked_frame(2), test::flc_marked_frame(3)};
}

// An FLC file of 3 frames and the ring frame whose header sends the loop
// back into frame 1's record instead of to frame 2's.
std::string flc_frame2_into_frame1()
{
    test::FlcBytes f = test::flc_file(8, 6, flc_records(), 3);
    f[84] = 128 + 4;
    f[85] = f[86] = f[87] = 0;
    return text(f);
}

std::string voice()
{
    constexpr int rate = 10000;
    return test::VocBuilder()
        .sound(test::voc_byte_tc(rate), 0, test::tone_bytes(440, rate, rate))
        .terminator()
        .str();
}

#ifdef TANDEMIX_MODULE_PYTHON
// The module's check() and a reading of frames 1 to N and the ring frame,
// one line each: "0", or "1 " and the FliError's words.
constexpr const char* MODULE_SCRIPT = R"(import sys
import tandemix

path = sys.argv[1]


def outcome(run):
    try:
        run()
        return "0"
    except tandemix.FliError as error:
        return "1 " + str(error)


def read():
    with tandemix.open(path) as clip:
        for frame in clip:
            pass
        clip.ring_frame()


print(outcome(lambda: tandemix.check(path)))
print(outcome(read))
)";
#endif

std::size_t files_in(const std::string& dir)
{
    std::error_code error;
    std::size_t n = 0;
    for (std::filesystem::directory_iterator it(dir, error), end; !error && it != end; ++it)
        ++n;
    return n;
}

TEST(FliStatuses, EveryCommandTellsTheSameTruthOfADamagedFile)
{
    const std::string g = good().bytes();
    const std::size_t two_records = 128 + good().records[0].size() + good().records[1].size();
    test::FliFile no_ring = good();
    no_ring.records.pop_back();
    no_ring.frames = 3;
    test::FliFile after_ring = good();
    after_ring.frames = 3;
    after_ring.add(test::fli_frame({}, {.chunks = {}, .size = {}, .magic = 0x1234}));
    const std::vector<test::FlcBytes> flc = flc_records();

    struct Case {
        const char* name;
        std::string bytes;
        const char* extension;
        int check, frames, render, voiced; // statuses; render without and with a voice
        std::size_t written;               // pictures fli frames leaves in DIR
        int module_check, module_read;     // 0 returns, 1 raises FliError
        std::string check_says, frames_says, render_says; // "": no failure line
        std::string frames_options = "";
    } cases[] = {
        {"a good FLI file", g, "fli", 0, 0, 0, 0, 4, 0, 0, "", "", ""},
        {"cut at a record boundary", g.substr(0, two_records), "fli", 1, 1, 8, 8, 2, 1, 1,
         "frame 3: File too short", "frame 3: File too short", ""},
        {"cut before the ring frame", no_ring.bytes(), "fli", 1, 1, 0, 8, 3, 1, 1,
         "frame 4 (the ring frame): File too short", "frame 4 (the ring frame): File too short",
         ""},
        {"a bare header", g.substr(0, 128), "fli", 1, 1, 8, 8, 0, 1, 1, "frame 1: File too short",
         "frame 1: File too short", ""},
        {"a damaged record after the ring frame", after_ring.bytes(), "fli", 3, 3, 0, 0, 4, 0, 0,
         "", "frame 5 (after the ring frame: the player reads no further): File internally damaged",
         ""},
        {"5 bytes after the ring frame", g + "abcde", "fli", 3, 3, 0, 0, 4, 0, 0, "",
         "frame 5 (after the ring frame: the player reads no further): File too short", ""},
        {"frame count 0", counted(0).bytes(), "fli", 3, 0, 1, 0, 4, 0, 0, "", "",
         "the animation-only run shows nothing: the frame count is 0"},
        {"frame count 32768, records for 3", counted(32768).bytes(), "fli", 1, 1, 1, 8, 4, 1, 1,
         "frame 5: File too short", "frame 5: File too short",
         "the animation-only run shows nothing: the frame count is 32768, which the player "
         "takes as -32768"},
        {"frame count 40000, records for 3", counted(40000).bytes(), "fli", 1, 1, 1, 8, 4, 1, 1,
         "frame 5: File too short", "frame 5: File too short",
         "the animation-only run shows nothing: the frame count is 40000, which the player "
         "takes as -25536"},
        {"frame count 40000, every record", every_record_of_40000().bytes(), "fli", 3, 0, 1, 0, 1,
         0, 0, "", "",
         "the animation-only run shows nothing: the frame count is 40000, which the player "
         "takes as -25536",
         "--first 40001"},
        {"a good FLC file", text(test::flc_file(8, 6, flc, 3)), "flc", 0, 0, 0, 0, 4, 0, 0, "", "",
         ""},
        {"an FLC frame 2 offset into frame 1", flc_frame2_into_frame1(), "flc", 1, 0, 0, 8, 4, 1, 0,
         "frame 2 of the next pass, read from the header's frame 2 offset 132: A frame record is "
         "damaged",
         "", ""},
        {"an FLC file cut at a record boundary", text(test::flc_file(8, 6, {flc[0], flc[1]}, 3)),
         "flc", 1, 1, 8, 8, 2, 1, 1, "frame 3: No frame left", "frame 3: No frame left", ""},
        {"a sound file", voice(), "fli", 1, 1, 8, 8, 0, 1, 1,
         "a Creative Voice File, not an animation", "a Creative Voice File, not an animation", ""},
    };

    test::TempDir dir;
    dir.write("v.voc", voice());
#ifdef TANDEMIX_MODULE_PYTHON
    dir.write("module.py", MODULE_SCRIPT);
#else
    std::printf("the module's column is not run: this build has no Python module\n");
#endif
    for (const Case& c : cases) {
        const std::string file = dir.file(std::string("a.") + c.extension);
        dir.write(std::string("a.") + c.extension, c.bytes);
        std::filesystem::remove_all(dir.file("frames"));
        std::filesystem::remove(dir.file("out.gif"));
        std::filesystem::remove(dir.file("out.wav"));

        test::ToolRun check = test::fli(dir, "check " + file);
        EXPECT_EQ(check.status, c.check) << c.name << ": " << check.out << check.err;
        if (c.check == 1) {
            EXPECT_TRUE(has(check.err.substr(0, check.err.find('\n')),
                            "fli check: " + file + ": " + c.check_says))
                << c.name << ": " << check.err;
        } else {
            EXPECT_TRUE(has(check.out, file + (c.check == 0 ? ": ok, " : ": plays, ")))
                << c.name << ": " << check.out;
        }

        test::ToolRun frames =
            test::fli(dir, "frames " + c.frames_options + " " + file + " " + dir.file("frames"));
        EXPECT_EQ(frames.status, c.frames) << c.name << ": " << frames.out << frames.err;
        EXPECT_EQ(files_in(dir.file("frames")), c.written) << c.name << ": " << frames.out;
        if (c.frames != 0) {
            EXPECT_TRUE(has(frames.err, "fli frames: " + file + ": " + c.frames_says + "\n"))
                << c.name << ": " << frames.err;
        } else {
            EXPECT_EQ(frames.err, "") << c.name;
        }

        // The animation-only run: what the check and the render say of it agree.
        test::ToolRun render = test::fli(dir, "render " + file + " " + dir.file("out.gif"));
        EXPECT_EQ(render.status, c.render) << c.name << ": " << render.out << render.err;
        EXPECT_EQ(std::filesystem::exists(dir.file("out.gif")), c.render == 0) << c.name;
        if (!c.render_says.empty()) {
            EXPECT_TRUE(has(render.err, "fli render: " + file + ": " + c.render_says))
                << c.name << ": " << render.err;
            EXPECT_TRUE(has(c.check == 1 ? check.err : check.out, "\n  " + c.render_says + "\n"))
                << c.name << ": " << check.out << check.err;
        }

        // The looping run, while the voice plays.
        test::ToolRun voiced =
            test::fli(dir, "render " + file + " " + dir.file("v.voc") + " " + dir.file("out.wav"));
        EXPECT_EQ(voiced.status, c.voiced) << c.name << ": " << voiced.out << voiced.err;
        EXPECT_EQ(std::filesystem::exists(dir.file("out.wav")), c.voiced == 0) << c.name;

#ifdef TANDEMIX_MODULE_PYTHON
        int python = 0;
        std::vector<std::string> module = lines_of(test::shell(
            dir, std::string(TANDEMIX_MODULE_PYTHON) + " " + dir.file("module.py") + " " + file,
            &python));
        ASSERT_EQ(python, 0) << c.name << ": " << dir.read("shell.err");
        ASSERT_EQ(module.size(), 2u) << c.name;
        EXPECT_EQ(module[0].substr(0, 1), std::to_string(c.module_check))
            << c.name << ": check(): " << module[0];
        EXPECT_EQ(module[1].substr(0, 1), std::to_string(c.module_read))
            << c.name << ": reading: " << module[1];
        if (c.module_check == 1 && c.check == 1) {
            // The same frame fails in both (an FLC file's words are the FLI library's in the
            // module's error).
            const std::size_t words = c.check_says.rfind(": ");
            EXPECT_TRUE(has(module[0], c.check_says.substr(0, words)))
                << c.name << ": " << module[0];
        }
#endif
    }
}

} // namespace
} // namespace tandemix
