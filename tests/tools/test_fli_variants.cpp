// SPDX-License-Identifier: MIT
// The FLC corpus (tests/anim_flc/corpus) through the tools: `fli frames`
// writes every frame record of each variant as its checksums say (rgb24,
// as ffmpeg decodes the file), deep files as RGB pictures and 8-bit ones as
// indexed, and --stamp the postage stamp; the damaged files read as far as
// they hold, the same way in info, check, frames and the C++ API (the
// module's column: tests/python/test_variants.py and tests/api/truth_test.cpp).
#include "anim_flc/flc.h"
#include "tandemix/flc.hpp"
#include "tests/anim_flc/md5.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/fli_run.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <regex>
#include <string>
#include <vector>

namespace tandemix {
namespace {

namespace fs = std::filesystem;
using test::fli;
using test::has;
using test::lines_of;
using test::ToolRun;

// The tests run fli on the files of this folder and compare the result with checksums kept beside
// them or with tables written here. For a whole variant, kept_of reads the expected MD5s, read_rgb
// turns each PNG written by the tool into plain RGB bytes, and md5_of hashes those, so indexed and
// deep pictures are compared in one form. For the damaged files api_read adds what the C++ API
// makes of the same path, and the tools must agree with it.
const std::string CORPUS = std::string(TANDEMIX_SOURCE_DIR) + "/tests/anim_flc/corpus";

// What NAME.framemd5 keeps: the quirks, each record's rgb24 MD5, the stamp's.
struct Kept {
    std::string quirks;
    std::vector<std::string> frames;
    std::string stamp_size, stamp_md5; // "" where the file has none
};

Kept kept_of(const std::string& name)
{
    // A missing checksum file gives an empty Kept, which the test refuses before it runs the tool.
    std::ifstream in(CORPUS + "/" + name + ".framemd5");
    Kept k;
    // A frame's line goes on after the checksum, so this pattern is only searched for from the
    // start; the stamp's pattern must fit its whole line.
    const std::regex frame(R"(^\d+, \d+, ([0-9a-f]{32}), )");
    const std::regex stamp(R"(^stamp (\d+ x \d+), ([0-9a-f]{32})$)");
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("quirks", 0) == 0) {
            // Everything after the six letters is kept, spaces included, because the test looks
            // for " deep" with its leading space.
            k.quirks = line.substr(6);
        } else if (std::regex_search(line, m, frame)) {
            // The order of the lines is the order of the records: entry 0 belongs to
            // frame_0001.png.
            k.frames.push_back(m[1]);
        } else if (std::regex_match(line, m, stamp)) {
            k.stamp_size = m[1];
            k.stamp_md5 = m[2];
        }
    }
    return k;
}

// A picture read back as 8-bit RGB, with its size and whether it is indexed.
struct Picture {
    bool read = false;
    bool indexed = false;
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};

Picture read_rgb(const std::string& path)
{
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return p;
    }
    // Must be read before the format is overwritten below, since that line asks libpng to convert
    // and the file's own kind is lost from the structure.
    p.indexed = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    image.format = PNG_FORMAT_RGB;
    p.width = image.width;
    p.height = image.height;
    // The size is worked out from the format just set, so it comes after it: three bytes a pixel,
    // such as 16 x 8 x 3 = 384.
    p.rgb.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 lets libpng pack the rows without gaps, as the checksums need. The picture
    // counts as read only if this last step succeeds.
    p.read = png_image_finish_read(&image, nullptr, p.rgb.data(), 0, nullptr) != 0;
    return p;
}

std::string md5_of(const Picture& p)
{
    return test::md5_hex(p.rgb.data(), p.rgb.size());
}

// The words of a command line, joined by spaces.
std::string words(std::initializer_list<std::string> parts)
{
    std::string line;
    for (const std::string& p : parts) {
        // The space goes in front of every part but the first, so "frames", "a" and "b" give
        // "frames a b".
        line += line.empty() ? "" : " ";
        line += p;
    }
    return line;
}

std::vector<std::string> corpus_files()
{
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(CORPUS)) {
        const std::string ext = e.path().extension().string();
        // The filter leaves out the checksum files, which lie in the same folder.
        if (ext == ".flc" || ext == ".fli" || ext == ".dat") {
            names.push_back(e.path().filename().string());
        }
    }
    // A folder is listed in no fixed order; sorting makes every run go through the files alike.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FliVariants, FramesWritesEveryRecordOfEachVariantAsItsChecksumsSay)
{
    test::TempDir dir;
    const std::vector<std::string> names = corpus_files();
    // A lower bound, so that an empty or half-filled corpus cannot pass unnoticed.
    ASSERT_GE(names.size(), 20u);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string path = (fs::path(CORPUS) / name).string();
        const Kept kept = kept_of(name);
        ASSERT_FALSE(kept.frames.empty());
        // The name keeps its extension, so f5fa_frames.flc and f5fa_frames.fli get folders of
        // their own.
        const std::string out = dir.file("frames-" + name);
        ToolRun run = fli(dir, words({"frames", path, out}));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(has(run.out, std::to_string(kept.frames.size()) + " frame")) << run.out;
        const bool deep = has(kept.quirks, " deep");
        for (std::size_t i = 0; i < kept.frames.size(); ++i) {
            char file[32];
            std::snprintf(file, sizeof file, "/frame_%04zu.png", i + 1);
            const Picture p = read_rgb(out + file);
            ASSERT_TRUE(p.read) << file;
            // Deep files must come out as RGB pictures and all others as indexed ones. The
            // checksum alone would not show it, as both are read back as RGB.
            EXPECT_EQ(p.indexed, !deep) << file;
            EXPECT_EQ(md5_of(p), kept.frames[i]) << file;
        }
        // The name after the last expected one must not exist: with 4 records, frame_0005.png
        // would be one too many.
        char after[32];
        std::snprintf(after, sizeof after, "/frame_%04zu.png", kept.frames.size() + 1);
        EXPECT_FALSE(fs::exists(out + after));

        const std::string stamp = dir.file("stamp-" + name + ".png");
        ToolRun thumb = fli(dir, words({"frames --stamp", path, stamp}));
        // A file without a stamp fails with status 1, and no picture may be left behind.
        if (kept.stamp_md5.empty()) {
            EXPECT_EQ(thumb.status, 1);
            EXPECT_TRUE(has(thumb.err, "frame 1 holds no postage stamp")) << thumb.err;
            EXPECT_FALSE(fs::exists(stamp));
        } else {
            EXPECT_EQ(thumb.status, 0) << thumb.err;
            const Picture p = read_rgb(stamp);
            ASSERT_TRUE(p.read);
            EXPECT_TRUE(p.indexed);
            EXPECT_EQ(std::to_string(p.width) + " x " + std::to_string(p.height), kept.stamp_size);
            EXPECT_EQ(md5_of(p), kept.stamp_md5);
            EXPECT_TRUE(has(thumb.out, "the postage stamp, " + kept.stamp_size)) << thumb.out;
        }
    }
    // --stamp writes one picture: the frames' options go with a folder.
    ToolRun both = fli(dir, "frames --stamp --first 2 " + CORPUS + "/stamp_brun.flc x.png");
    // Options that do not go together are wrong usage, so the status is 2 and not the 1 of a file
    // without a stamp.
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(has(both.err, "--stamp takes FILE OUT.png alone")) << both.err;
}

// The FlcReader's frames of a file: their count and the size of the first.
struct ApiRead {
    int frames = 0;
    int width = 0, height = 0;
    std::vector<std::string> quirks;
    std::string check;
};

ApiRead api_read(const std::string& path)
{
    ApiRead r;
    FlcReader reader(path);
    for (const FlcFrame& f : reader) {
        // The count goes up with every frame, but only the first one, met at count 0, sets the
        // size.
        if (r.frames++ == 0) {
            r.width = f.width();
            r.height = f.height();
        }
    }
    // These are the API's functions on the path, apart from the pass above, so both views of the
    // file are collected.
    r.quirks = info(path).quirks;
    r.check = check(path).summary();
    return r;
}

TEST(FliVariants, DamagedFilesReadAsFarAsTheyHoldTheSameWayInEveryTool)
{
    // Pictures and played differ where records follow the ring frame: with 2 frames, the ring
    // frame and 8 more, the frames command writes 11 pictures while the API's pass ends after 3. A
    // side of 0 in the header is filled from the first record, or with 640 x 480 if that gives no
    // size.
    struct Case {
        const char* name;
        const char* problem; // in info and check
        const char* verdict; // check's line after the name
        int pictures;        // written by frames, every record
        int played;          // the API's pass
        int width, height;
        const char* quirk;
    } cases[] = {
        {"damaged_one_byte_short.flc",
         "frame 4: size 106 runs past the file's end; 105 bytes decoded",
         "plays, FLC, 4 frames, no ring frame; player: no (FLC), reader: yes; 4 problems", 4, 4, 16,
         8, "cut"},
        {"damaged_count_below_records.flc", "8 frame records after the ring frame, never played",
         "plays, FLC, 2 frames and the ring frame; player: no (FLC), reader: yes; 1 problem", 11, 3,
         16, 8, "extra-records"},
        {"damaged_size_zero.flc", "header size 0, file 2020 bytes",
         "plays, FLC, 4 frames, no ring frame; player: no (FLC), reader: yes; 2 problems", 4, 4, 16,
         8, "size-0"},
        {"damaged_width_zero.flc", "size 0 x 8 in the header: 16 x 8 taken from frame 1's record",
         "plays, FLC, 4 frames, no ring frame; player: no (FLC), reader: yes; 2 problems", 4, 4, 16,
         8, "guess-sides"},
        {"damaged_sides_zero.flc",
         "size 0 x 0 in the header: 640 x 480 taken, as frame 1's record gives no size",
         "plays, FLC, 2 frames, no ring frame; player: no (FLC), reader: yes; 2 problems", 2, 2,
         640, 480, "guess-sides"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = CORPUS + "/" + c.name;
        ToolRun info_run = fli(dir, "info " + path);
        EXPECT_EQ(info_run.status, 0) << info_run.err;
        // The line breaks and the indent pin down the whole line, so a longer message that merely
        // contains the text does not count.
        EXPECT_TRUE(has(info_run.out, "\n    " + std::string(c.problem) + "\n")) << info_run.out;
        ToolRun check_run = fli(dir, "check " + path);
        // Each of these files breaks the format and can still be read, which is what status 3
        // says.
        EXPECT_EQ(check_run.status, 3) << check_run.err;
        // The colon at the end leads to the problem lines. The API's summary, compared below, has
        // the same words without the path and that colon.
        EXPECT_EQ(lines_of(check_run.out).at(0), path + ": " + c.verdict + ":");
        EXPECT_TRUE(has(check_run.out, "\n  " + std::string(c.problem) + "\n")) << check_run.out;
        const std::string out = dir.file(std::string("frames-") + c.name);
        ToolRun frames = fli(dir, words({"frames", path, out}));
        EXPECT_EQ(frames.status, 0) << frames.err;
        EXPECT_TRUE(has(frames.out, ": " + std::to_string(c.pictures) + " frames written"))
            << frames.out;
        const Picture first = read_rgb(out + "/frame_0001.png");
        // The size of the written picture shows which sides were taken when the header gives none.
        EXPECT_EQ(first.width, static_cast<std::uint32_t>(c.width));
        EXPECT_EQ(first.height, static_cast<std::uint32_t>(c.height));
        const ApiRead api = api_read(path);
        EXPECT_EQ(api.frames, c.played);
        EXPECT_EQ(api.width, c.width);
        EXPECT_EQ(api.height, c.height);
        // The reader may list further quirks; the one named in the table has to be among them.
        EXPECT_NE(std::find(api.quirks.begin(), api.quirks.end(), c.quirk), api.quirks.end());
        EXPECT_EQ(api.check, c.verdict);
    }
}

TEST(FliVariants, InfoNamesWhatEachVariantHolds)
{
    // A file may appear more than once, with one line looked for in each entry.
    struct Case {
        const char* name;
        const char* line; // under "variant:"
    } cases[] = {
        {"depth16_af12.flc", "pixels RGB555 (15 bits: red, green, blue of 5 bits); a guess: depth "
                             "16 under magic 0xAF12 is read as 5-5-5 (Autodesk FLX), not 5-6-5"},
        {"depth16_af44.flc", "pixels RGB565 (16 bits: 5-6-5)"},
        {"depth24_af12.flc", "pixels BGR24 (24 bits: blue, green, red)"},
        {"depth15_af44.flc", "magic 0xAF44 (an FLC of deep pixels)"},
        {"depth0.flc", "depth 0, read as 8"},
        {"magic_carpet.dat",
         "the 12-byte header of Magic Carpet: depth 8, 6-bit palettes, 5/70 s a frame"},
        {"tftd_sound.flc",
         "sound: 3 records, 22050 Hz, 8-bit mono, 0.200 s; a frame lasts a block of 1470 samples"},
        {"frame_delays.flc", "delays of their own: frame 2 100 ms, frame 4 250 ms"},
        {"frame_delays.flc",
         "sizes of their own (not used; the picture keeps the header's): frame 4 32 x 16"},
        {"header_extra.flc", "header bytes 88-127: 1c 00 00 00 00 00 00 00 08 00 01 00 00 00 00 00 "
                             "f0 00 f0 00 00 00 ff 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                             "00 00"},
        {"header_extra.flc",
         "10 frame records for frames 2 and the ring frame: 7 beyond them, read"},
        {"unknown_kinds.flc", "chunk kinds passed over: 20, 22"},
        {"unknown_kinds.flc", "1 other record (prefix, segment table) passed over"},
        {"stamp_brun.flc", "a postage stamp in frame 1 (fli frames --stamp)"},
        {"f5fa_frames.flc", "3 frame records of magic 0xF5FA, read as frames"},
        // An FLI file: the player's walk, the reader's variant beside it.
        {"f5fa_frames.fli", "2 frame records of magic 0xF5FA, read as frames"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToolRun run = fli(dir, "info --summary " + CORPUS + "/" + c.name);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(has(run.out, "\n    " + std::string(c.line) + "\n")) << run.out;
    }
    // The opposite case: a file with nothing to name must say "none" and not leave the heading
    // empty.
    ToolRun plain = fli(dir, "info --summary " + CORPUS + "/wide_5000.flc");
    EXPECT_TRUE(has(plain.out, "\n  variant: none\n")) << plain.out;
    // The FLI file that the player refuses at frame 2 and the reader reads.
    ToolRun check_run = fli(dir, "check " + CORPUS + "/f5fa_frames.fli");
    // The status follows the player, which stops at frame 2, although the same line says that the
    // reader can read the file.
    EXPECT_EQ(check_run.status, 1);
    EXPECT_TRUE(has(check_run.err, ": frame 2: File internally damaged; player: no, reader: yes;"))
        << check_run.err;
}

} // namespace
} // namespace tandemix
