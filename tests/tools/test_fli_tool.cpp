// SPDX-License-Identifier: MIT
// The fli tool as a user runs it: exit status, standard output and error,
// and the PNG files of `fli frames` against ffmpeg's decodes.
#include "tests/anim/interop_samples.h"
#include "tests/support/fli_builder.h"
#include "tests/support/frame_hash.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/fli_run.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace tandemix {
namespace {

using test::Bytes;
using test::FliPacket;

using test::fli;
using test::has;
using test::ToolRun;

// Each test builds FLI bytes in memory or takes a ready sample, hands the file to the tool through
// fli, and judges the exit status and the two output streams that come back in a ToolRun. The
// frames tests share frames_match_reference, which runs the tool, reads every PNG back with
// read_png and compares a hash line for each frame with those from reference_lines. Each test has
// a TempDir of its own, so no input or output passes from one test to another.
std::string good_file()
{
    test::FliFile f;
    // Three records make 2 frames and the ring frame: the last marker closes the loop and is not
    // counted as a frame of its own.
    f.add(test::fli_frame({test::fli_color({{0, {{1, 2, 3}}}}), test::fli_black()}));
    f.add(test::fli_marker(1)).add(test::fli_marker(0));
    return f.bytes();
}

TEST(FliTool, HelpUsageAndErrors)
{
    // Declared before the table, whose argument strings already hold paths inside this folder.
    test::TempDir dir;
    dir.write("good.fli", good_file());
    struct Case {
        const char* name;
        std::string arguments;
        int status;
        const char* out; // expected in standard output ("" for nothing)
        const char* err; // expected in standard error ("" for nothing)
    } cases[] = {
        {"--help lists the commands", "--help", 0, "fli check FILE...", ""},
        {"no command", "", 2, "", "usage: fli"},
        {"unknown command", "dance x", 2, "", "unknown command"},
        {"info --help", "info --help", 0, "ring frame", ""},
        {"frames --help", "frames --help", 0, "(v << 2) | (v >> 4)", ""},
        {"check --help", "check --help", 0, "first", ""},
        {"info without files", "info", 2, "", "no file"},
        {"frames with one argument", "frames " + dir.file("good.fli"), 2, "", "FILE DIR"},
        {"check of a missing file", "check " + dir.file("none.fli"), 1, "", "Can't find file"},
        {"info of a missing file", "info " + dir.file("none.fli"), 1, "", "Can't find file"},
        {"frames of a missing file", "frames " + dir.file("none.fli") + " " + dir.file("out"), 1,
         "", "Can't find file"},
    };
    for (const Case& c : cases) {
        ToolRun r = fli(dir, c.arguments);
        EXPECT_EQ(r.status, c.status) << c.name;
        if (*c.out != '\0') {
            EXPECT_TRUE(has(r.out, c.out)) << c.name << ": " << r.out;
        }
        // An empty err demands a silent standard error, so a help run that also printed a warning
        // would fail.
        if (*c.err != '\0') {
            EXPECT_TRUE(has(r.err, c.err)) << c.name << ": " << r.err;
        } else {
            EXPECT_EQ(r.err, "") << c.name;
        }
    }
}

TEST(FliTool, CheckReportsTheFirstFailureOfEachFile)
{
    test::TempDir dir;
    test::FliFile damaged;
    // Only the second record carries the wrong magic, so the walk must get through frame 1 and
    // name frame 2 in its failure.
    damaged.add(test::fli_marker(1))
        .add(test::fli_frame({}, {.chunks = {}, .size = {}, .magic = 0x1234}))
        .add(test::fli_marker(0));
    test::FliFile no_ring;
    // Two records and no ring frame: the walk reaches for a third record, finds the end of the
    // file and names it as the ring frame.
    no_ring.ring = false;
    no_ring.add(test::fli_marker(1)).add(test::fli_marker(2));
    test::FliFile unfinished;
    // These two values are set in the header by hand, while one record follows it. Status 3 and
    // "frame 1 alone" are expected, not a failure.
    unfinished.frames = 0;
    unfinished.flags = 0;
    unfinished.add(test::fli_marker(1));
    struct Case {
        const char* name;
        std::string bytes;
        int status;
        const char* text; // in standard output on success, standard error on failure
    } cases[] = {
        {"a good file", good_file(), 0, "ok, 2 frames and the ring frame"},
        {"a damaged second frame", damaged.bytes(), 1, "frame 2: File internally damaged"},
        {"no ring frame", no_ring.bytes(), 1, "frame 3 (the ring frame): File too short"},
        {"header frames 0, flags 0", unfinished.bytes(), 3, "frame 1 alone"},
        {"not an FLI file", "hello", 1, "Not correct type of file"},
    };
    for (const Case& c : cases) {
        dir.write("a.fli", c.bytes);
        ToolRun r = fli(dir, "check " + dir.file("a.fli"));
        EXPECT_EQ(r.status, c.status) << c.name;
        // A file that cannot be played is reported on standard error; statuses 0 and 3 both put
        // their verdict on standard output.
        EXPECT_TRUE(has(c.status == 1 ? r.err : r.out, c.text)) << c.name << ": " << r.out << r.err;
    }
    // Several files: each reported, the status is that of the worst.
    dir.write("good.fli", good_file());
    dir.write("bad.fli", damaged.bytes());
    // The damaged file comes first, so the line for good.fli shows that the tool goes on after a
    // failure, and status 1 shows that a later success does not hide it.
    ToolRun r = fli(dir, "check " + dir.file("bad.fli") + " " + dir.file("good.fli"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, "good.fli: ok"));
    EXPECT_TRUE(has(r.err, "bad.fli: frame 2"));
}

TEST(FliTool, InfoListsRecordsChunksAndProblems)
{
    test::TempDir dir;
    test::FliFile odd;
    odd.width = 640;
    odd.ring = false;
    // Nine colours from entry 250 would reach entry 258, past the last entry, 255. The second
    // chunk has a kind that is passed over.
    odd.add(test::fli_frame({test::fli_color({{250, std::vector<test::FliRgb>(9, {1, 1, 1})}}),
                             test::fli_chunk(14, {1, 2})}));
    // The frame header counts 3 chunks but the frame holds 1, and the report must give both
    // numbers.
    odd.add(test::fli_frame({test::fli_lc(199, {{FliPacket::repeat(100, 1, 250)}})},
                            {.chunks = 3, .size = {}}));
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<const char*> lines;
    } cases[] = {
        {"a good file",
         good_file(),
         {"frames 2, 320 x 200, depth 8, flags 3", "speed 5 (69.7 ms a frame)",
          "ring frame: present", "COLOR 1", "BLACK 1", "LC 2", "problems: none",
          "      3r       "}},
        {"a file with problems",
         odd.bytes(),
         {"ring frame: absent", "header gives 640 x 200 x 8", "no ring frame",
          "frame 1: chunk 1 (COLOR): a packet sets entries past 255",
          "frame 1: chunk 2 (other): kind 14 passed over",
          "frame 2: chunk 1 (LC): a packet runs past the image",
          "frame 2: chunks 3 counted, 1 held"}},
    };
    for (const Case& c : cases) {
        dir.write("a.fli", c.bytes);
        ToolRun r = fli(dir, "info " + dir.file("a.fli"));
        // Problems in a file do not make info fail: a report that could be written is a success.
        EXPECT_EQ(r.status, 0) << c.name;
        for (const char* line : c.lines)
            EXPECT_TRUE(has(r.out, line)) << c.name << ": " << line << "\n" << r.out;
    }
}

// An indexed PNG read back: 64,000 indices and the 768 palette bytes.
bool read_png(const std::string& path, std::string& indices, std::string& palette)
{
    // libpng's simplified API needs a zeroed structure with its version set before the first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // Checked before any buffer is filled, because the sizes below fit only a 320 x 200 indexed
    // picture. Leaving here skips the finishing call, which would release libpng's state, so it is
    // freed by hand.
    if (image.width != 320 || image.height != 200 ||
        (image.format & PNG_FORMAT_FLAG_COLORMAP) == 0) {
        png_image_free(&image);
        return false;
    }
    // This format gives one index byte a pixel, 320 x 200 = 64,000, and three bytes a palette
    // entry, 256 x 3 = 768.
    image.format = PNG_FORMAT_RGB_COLORMAP;
    indices.assign(64000, '\0');
    palette.assign(768, '\0');
    bool ok = png_image_finish_read(&image, nullptr, indices.data(), 320, palette.data()) != 0;
    // A shorter palette would leave zeros at the end of the buffer, so the full 256 entries are
    // required.
    return ok && image.colormap_entries == 256;
}

std::vector<std::string> reference_lines(const std::string& name)
{
    // A file that does not open yields no lines, which the caller turns into a failure. Empty
    // lines and those starting with # are dropped, so line i belongs to frame i + 1.
    std::ifstream in(std::string(TANDEMIX_SOURCE_DIR) + "/tests/anim/data/" + name + ".ref");
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#')
            lines.push_back(line);
    }
    return lines;
}

// The ASSERT macros leave only this helper, so after a failed sample the calling loop still goes
// on to the next one.
void frames_match_reference(const test::TempDir& dir, const std::string& file,
                            const std::string& name)
{
    std::string out = dir.file(name);
    ToolRun r = fli(dir, "frames " + file + " " + out);
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
    std::vector<std::string> expected = reference_lines(name);
    ASSERT_FALSE(expected.empty()) << name;
    // The loop below opens just the expected names. Counting the PNG files first is what catches a
    // frame too many.
    std::size_t pngs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(out))
        pngs += entry.path().extension() == ".png";
    EXPECT_EQ(pngs, expected.size()) << name << ": one PNG per frame ffmpeg emits";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        char png[32];
        // Files are numbered from 1 with four digits: i = 0 gives /frame_0001.png.
        std::snprintf(png, sizeof png, "/frame_%04zu.png", i + 1);
        std::string indices, palette;
        ASSERT_TRUE(read_png(out + png, indices, palette)) << name << png;
        // Rebuilt in the form of a reference line: frame number, hash of the indices, hash of the
        // palette, with single spaces between.
        std::ostringstream line;
        line << i + 1 << " "
             << test::fnv1a64_hex(reinterpret_cast<const std::uint8_t*>(indices.data()), 64000)
             << " "
             << test::fnv1a64_hex(reinterpret_cast<const std::uint8_t*>(palette.data()), 768);
        EXPECT_EQ(line.str(), expected[i]) << name << png;
    }
}

TEST(FliTool, FramesOfBuiltSamplesMatchFfmpegFrameForFrame)
{
    test::TempDir dir;
    for (const test::InteropSample& sample : test::interop_samples()) {
        // The sample's name serves three times: with .fli as the input, bare as the output folder,
        // and as the name of the reference file.
        dir.write(sample.name + ".fli", sample.bytes);
        frames_match_reference(dir, dir.file(sample.name + ".fli"), sample.name);
    }
}

TEST(FliTool, FramesOfSharedSamplesMatchFfmpegFrameForFrame)
{
    test::TempDir dir;
    std::string shared = test::shared_dir();
    if (shared.empty()) {
        GTEST_SKIP() << "no shared sample folder (../shared/fli) in this clone";
    }
    for (const auto& entry : std::filesystem::directory_iterator(shared + "/fli")) {
        if (entry.path().extension() == ".fli") {
            // The stem picks the reference, so a shared sample without a .ref file of the same
            // name fails.
            frames_match_reference(dir, entry.path().string(), entry.path().stem().string());
        }
    }
}

} // namespace
} // namespace tandemix
