// SPDX-License-Identifier: MIT
// fli info, check, frames and make --flc on FLC files: files of the FLC
// tests' builder and of flc's writer, and the FLC files of ../shared/flc.
// What the tool reports is compared with what anim_flc/'s reader reads of the
// same file, and what make --flc writes with what ffmpeg decodes of it.
#include "anim_flc/flc.h"
#include "tests/anim_flc/flc_builder.h"
#include "tests/support/ffmpeg_frames.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/fli_run.h"
#include "tests/tools/pictures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tandemix {
namespace {

using test::Bytes;
using test::FlcBytes;
using test::fli;
using test::has;
using test::lines_of;
using test::ToolRun;

// Runs the fli tool on FLC files and holds its reports and pictures against other decoders:
// anim_flc's reader and, where it is installed, ffmpeg. Inputs are built in memory or encoded from
// generated pictures, written into a TempDir, given to the tool and compared with what comes out.
// Pictures travel as Frame, indices with a palette, and become plain RGB where the colours shown
// matter rather than the indices. The expected info listing is rebuilt from the reader's own
// reports, so a change of the tool's layout has to be repeated here.
bool have_ffmpeg()
{
    return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

// Copies byte for byte, zeros included, into the string form that dir.write is given.
std::string text_of(const FlcBytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// A picture of an FLC file: indices and 768 bytes of 8-bit r, g, b.
using Frame = test::PaletteFrame;

// Every record as anim_flc/'s reader decodes it, in file order.
std::vector<Frame> reader_frames(const std::string& path)
{
    std::vector<Frame> frames;
    flc::File file;
    if (flc::open(path, file) != flc::Result::OK)
        return frames;
    flc::Image image;
    // The image is prepared once and then carried from record to record, because a delta chunk
    // changes only parts of the picture before it.
    flc::start_image(file, image);
    // Any result but OK ends the list, the normal end and a damaged record alike, so callers
    // compare the number of frames as well as their content.
    while (flc::read_frame(file, image) == flc::Result::OK) {
        frames.push_back({std::string(image.pixels.begin(), image.pixels.end()),
                          std::string(image.palette.begin(), image.palette.end())});
    }
    return frames;
}

// A PNG that fli frames wrote, as RGB, with its size; false when it is not
// an indexed PNG.
bool read_rgb(const std::string& path, std::uint32_t& width, std::uint32_t& height, Bytes& rgb)
{
    std::ifstream in(path, std::ios::binary);
    // 26 bytes reach just far enough: 8 of signature, 8 of chunk length and type, 4 + 4 of width
    // and height, 1 of bit depth, then the colour type. It is read from the raw file because
    // libpng converts to the format asked for, and a true-colour PNG would pass unnoticed.
    std::string head(26, '\0');
    // The IHDR's colour type (byte 25): 3, indexed.
    if (!in.read(head.data(), 26) || head[25] != 3)
        return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // The format has to be set before PNG_IMAGE_SIZE is used, since the size is worked out from
    // it: 3 bytes a pixel here, so 37 x 23 pixels need 2,553 bytes.
    image.format = PNG_FORMAT_RGB;
    width = image.width;
    height = image.height;
    rgb.assign(PNG_IMAGE_SIZE(image), 0);
    return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

// Looks every index up in the palette and returns 3 bytes a pixel, the layout that read_rgb fills.
// Two pictures with differently ordered palettes come out equal here if they show the same
// colours.
Bytes rgb_of(const Frame& f)
{
    Bytes rgb;
    for (char pixel : f.pixels) {
        // char may be signed, so without the cast index 200 would become -56 and point before the
        // palette.
        const std::size_t i = static_cast<std::uint8_t>(pixel);
        for (std::size_t c = 0; c < 3; ++c)
            rgb.push_back(static_cast<std::uint8_t>(f.palette[3 * i + c]));
    }
    return rgb;
}

// An indexed PNG of any size.
bool write_indexed(const std::string& path, std::uint32_t width, std::uint32_t height,
                   const Bytes& indices, const Bytes& palette)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB_COLORMAP;
    // The full 256 entries are written whatever the picture uses, so the palette must hold 768
    // bytes.
    image.colormap_entries = 256;
    return png_image_write_to_file(&image, path.c_str(), 0, indices.data(), 0, palette.data()) != 0;
}

// Pictures of `width` x `height` that change from frame to frame, each with
// a palette of its own (8-bit values that 6 bits would not keep).
std::vector<Frame> moving(std::uint16_t width, std::uint16_t height, std::size_t frames)
{
    std::vector<Frame> out;
    for (std::size_t f = 0; f < frames; ++f) {
        Frame p{std::string(std::size_t{width} * height, '\0'), std::string(768, '\0')};
        for (std::size_t i = 0; i < p.pixels.size(); ++i) {
            const std::size_t x = i % width, y = i / width;
            // Pixels on every ninth diagonal take a value from their place and the frame; the rest
            // hold the frame number. At x 4, y 5 the sum is 9, so frame 0 has 4 x 7 + 5 x 3 = 43
            // there and frame 1 has 48, while the pixel beside it goes from 0 to 1.
            p.pixels[i] = static_cast<char>((x + y) % 9 == 0 ? (x * 7 + y * 3 + f * 5) % 256 : f);
        }
        // Byte 1 of frame 0 is 13. Cut to 6 bits it would be 3, shown again as 12, so a palette
        // that passed through 6 bits would not compare equal.
        for (std::size_t e = 0; e < 768; ++e)
            p.palette[e] = static_cast<char>((e * 13 + f * 29) % 256);
        out.push_back(p);
    }
    return out;
}

// An FLC file of `pictures` through flc's writer.
FlcBytes written(const test::TempDir& dir, const std::vector<Frame>& pictures, std::uint16_t width,
                 std::uint16_t height)
{
    // The name is the same at every call, so a later call replaces the file; callers keep the
    // returned bytes and write them under a name of their own.
    const std::string path = dir.file("written.flc");
    flc::Writer w;
    EXPECT_EQ(flc::create(path, w, width, height, 40), flc::Result::OK);
    for (const Frame& p : pictures) {
        EXPECT_EQ(flc::write_frame(w, reinterpret_cast<const std::uint8_t*>(p.pixels.data()),
                                   reinterpret_cast<const std::uint8_t*>(p.palette.data())),
                  flc::Result::OK);
    }
    // finish has to come before the file is read back. The ring frame is the writer's own work:
    // three pictures passed in here are later reported as 3 frames and the ring frame.
    EXPECT_EQ(flc::finish(w), flc::Result::OK);
    const std::string bytes = dir.read("written.flc");
    return {bytes.begin(), bytes.end()};
}

// A record of another kind than a frame: u32 size, u16 magic, zeros.
FlcBytes record(std::uint16_t magic, std::size_t size)
{
    FlcBytes r;
    // The 32-bit size is written as two halves, low half first, and counts the whole record. A
    // size of 22 therefore leaves 16 zero bytes after the 6 bytes of size and magic.
    test::add16(r, static_cast<std::uint32_t>(size & 0xFFFF));
    test::add16(r, static_cast<std::uint32_t>(size >> 16));
    test::add16(r, magic);
    r.resize(size, 0);
    return r;
}

// A frame record with one BLACK chunk and no data. It is 22 bytes long, a size that the message
// expected for the cut record names.
FlcBytes black_frame()
{
    return test::flc_frame({test::flc_chunk(flc::BLACK, {})});
}

// The info line of a record: "  N[r] offset size chunks  KIND(size) ...", as
// anim_flc/'s reader reports that record.
std::vector<std::string> expected_table(const std::string& path, std::uint16_t frames)
{
    std::vector<std::string> lines;
    flc::File file;
    EXPECT_EQ(flc::open(path, file), flc::Result::OK);
    flc::Image image;
    flc::FrameReport r;
    // The loop follows the reader and stops at the first record it cannot read, so the listing
    // holds the records up to the damage. n counts from 1, as the tool's lines do.
    for (std::size_t n = 1; flc::read_frame(file, image, &r) == flc::Result::OK; ++n) {
        char head[80];
        // The record after the last counted frame is the ring frame and gets an "r": with frames 3
        // that is record 4. With frames 0 no record is marked, though record 1 would fit the sum.
        std::snprintf(head, sizeof head, "  %5zu%s %9u %6u  %6u", n,
                      frames != 0 && n == frames + 1u ? "r" : " ", r.offset, r.size, r.chunks);
        std::string line = head;
        // The index is the chunk's kind, so a name's position matters: COLOR_256 has to stay at 4,
        // BLACK at 13 and PSTAMP at 18. An empty name, or a kind past the end such as 99, is
        // printed as "kind 99".
        const char* names[] = {"",         "",         "",          "",      "COLOR_256",
                               "",         "",         "DELTA_FLC", "",      "",
                               "",         "COLOR_64", "DELTA_FLI", "BLACK", "",
                               "BYTE_RUN", "LITERAL",  "",          "PSTAMP"};
        for (std::size_t c = 0; c < r.chunk_list.size(); ++c) {
            const std::uint16_t kind = r.chunk_list[c].kind;
            std::string name = kind < std::size(names) && names[kind][0] != '\0'
                                   ? names[kind]
                                   : "kind " + std::to_string(kind);
            // Two spaces set the first chunk off from the columns before it; later chunks follow
            // after one.
            line += (c == 0 ? "  " : " ") + name + "(" + std::to_string(r.chunk_list[c].size) + ")";
        }
        lines.push_back(line);
    }
    return lines;
}

// Writes each case's bytes to one file and runs check, info and info --summary on it. The case
// gives the exit status and the problems; the header lines and the table are taken from what the
// reader finds in the same file.
TEST(FliFlc, InfoAndCheckReportEachFileAsTheFlcReaderReadsIt)
{
    test::TempDir dir;
    const std::vector<Frame> pictures = moving(37, 23, 3);
    const FlcBytes good = written(dir, pictures, 37, 23);
    // A whole 4 x 4 picture. The BYTE_RUN data is four rows of three bytes, a packet count, a run
    // length of 4 and the index to repeat, so row 1 is four pixels of index 1 and row 4 is four of
    // index 4.
    const FlcBytes w_frame =
        test::flc_frame({test::flc_chunk(flc::COLOR_256, test::flc_palette(0, {9, 8, 7})),
                         test::flc_chunk(flc::BYTE_RUN, {0, 4, 1, 0, 4, 2, 0, 4, 3, 0, 4, 4})});
    // A BYTE_RUN chunk whose rows stop after the first.
    const FlcBytes short_run = test::flc_frame({test::flc_chunk(flc::BYTE_RUN, {0, 4, 1})});
    // The last record is 22 bytes long and loses 4, so 18 are left to decode, and the header's
    // size stands 4 above the file's. Both numbers appear in the problems expected for this case.
    FlcBytes cut = test::flc_file(4, 4, {w_frame, black_frame()}, 1);
    cut.resize(cut.size() - 4);
    // Bytes 4 and 5 follow the 32-bit size and hold the magic, low byte first, so 0x34 and 0x12
    // are reported as 0x1234. The same record serves two cases: as the ring frame it makes check
    // fail with 1, but after the ring frame it is not played and gives 3.
    FlcBytes damaged_ring = black_frame();
    damaged_ring[4] = 0x34; // a record magic of neither kind
    damaged_ring[5] = 0x12;
    struct Case {
        const char* name;
        FlcBytes bytes;
        // 0 means nothing to report, 3 that the file plays but has problems, 1 that a frame it
        // needs cannot be played.
        int status;
        std::vector<std::string> problems; // of info and check alike
        const char* check_line;            // in check's output
    } cases[] = {
        {"the writer's file", good, 0, {}, "ok, FLC, 3 frames and the ring frame"},
        {"no ring frame",
         test::flc_file(4, 4, {w_frame, black_frame()}),
         3,
         {"no ring frame: a loop starts again from frame 1"},
         "plays, FLC, 2 frames, no ring"},
        {"a prefix record",
         test::flc_file(4, 4, {record(flc::PREFIX_MAGIC, 22), w_frame}, 0),
         3,
         {"frames 0: frame 1 alone is shown", "frame 1: 1 prefix record passed over before it"},
         "plays, FLC, 0 frames (frame 1 alone is played)"},
        {"a last record cut by the file's end",
         cut,
         3,
         {"header size " + std::to_string(cut.size() + 4) + ", file " + std::to_string(cut.size()) +
              " bytes",
          "frame 2: size 22 runs past the file's end; 18 bytes decoded"},
         "plays, FLC, 1 frame and the ring frame"},
        {"a chunk that stops early",
         test::flc_file(4, 4, {short_run, black_frame()}, 1),
         3,
         {"frame 1: chunk 1 (BYTE_RUN): its data runs past the chunk's end; the chunk stops "
          "there"},
         "plays"},
        {"an unknown kind and a count above the chunks",
         test::flc_file(4, 4, {test::flc_frame({test::flc_chunk(99, {1, 2})}, 3), black_frame()},
                        1),
         3,
         {"frame 1: chunk 1 (kind 99): kind 99 passed over", "frame 1: chunks 3 counted, 1 held"},
         "plays"},
        {"a damaged ring frame",
         test::flc_file(4, 4, {w_frame, damaged_ring}, 1),
         1,
         {"frame 2: record at offset " + std::to_string(flc::HEADER_BYTES + w_frame.size()) +
          ": magic 0x1234, not 0xF1FA or 0xF100"},
         "frame 2 (the ring frame): A frame record is damaged"},
        {"frames missing",
         test::flc_file(4, 4, {w_frame}, 3),
         1,
         {"1 frame record for frames 3 and the ring frame"},
         "frame 2: No frame left"},
        // As real files come: speed 0, no frame offsets, and more frame
        // records than `frames` says (one per facing direction, say).
        {"records after the ring frame",
         test::flc_file(4, 4, {w_frame, black_frame(), w_frame, black_frame()}, 1, 0, false),
         3,
         {"2 frame records after the ring frame, never played"},
         "plays, FLC, 1 frame and the ring frame"},
        {"a damaged record after the ring frame",
         test::flc_file(4, 4, {w_frame, black_frame(), damaged_ring}, 1),
         3,
         {"frame 3: record at offset " +
          std::to_string(flc::HEADER_BYTES + w_frame.size() + black_frame().size()) +
          ": magic 0x1234, not 0xF1FA or 0xF100"},
         "plays, FLC, 1 frame and the ring frame"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("a.flc");
        dir.write("a.flc", text_of(c.bytes));
        ToolRun check = fli(dir, "check " + path);
        EXPECT_EQ(check.status, c.status) << c.name << "\n" << check.out << check.err;
        // check's two outputs are searched together, so a case does not fix which of them carries
        // its line.
        EXPECT_TRUE(has(check.out + check.err, c.check_line)) << c.name << "\n"
                                                              << check.out << check.err;
        ToolRun info = fli(dir, "info " + path);
        // info describes a damaged file without failing, so it must return 0 even where check
        // returns 1.
        EXPECT_EQ(info.status, 0) << c.name << ": " << info.err;
        flc::File file;
        ASSERT_EQ(flc::open(path, file), flc::Result::OK) << c.name;
        const flc::Header& h = file.header;
        const std::vector<std::string> lines = lines_of(info.out);
        ASSERT_GE(lines.size(), 4u) << c.name << "\n" << info.out;
        char header[200];
        // The header's size and the real file size are printed side by side. They are equal for a
        // whole file and differ by 4 in the cut case, which is why one comes from the reader and
        // the other from the bytes written.
        std::snprintf(header, sizeof header,
                      "  FLC, size %u (file %zu bytes), frames %u, %u x %u, depth 8, flags 3",
                      h.size, c.bytes.size(), h.frames, h.width, h.height);
        EXPECT_EQ(lines[1], header) << c.name;
        EXPECT_EQ(lines[2], "  speed " + std::to_string(h.speed) + " ms, frame 1 at " +
                                std::to_string(h.frame1) + ", frame 2 at " +
                                std::to_string(h.frame2))
            << c.name;
        const std::vector<std::string> table = expected_table(path, h.frames);
        ASSERT_GE(lines.size(), 4 + table.size()) << c.name;
        for (std::size_t i = 0; i < table.size(); ++i)
            EXPECT_EQ(lines[4 + i], table[i]) << c.name;
        // The leading spaces and the line end are part of the match: info indents a problem by
        // four spaces, while check's lines need only two, and a message with more words after it
        // would not be found.
        for (const std::string& p : c.problems) {
            EXPECT_TRUE(has(info.out, "    " + p + "\n")) << c.name << ": " << p << "\n"
                                                          << info.out;
            EXPECT_TRUE(has(check.out + check.err, "  " + p + "\n")) << c.name << ": " << p << "\n"
                                                                     << check.out << check.err;
        }
        // Compares two truth values, so it fails both when a problem goes unreported and when a
        // file with status 0 is given one.
        EXPECT_EQ(has(info.out, "  problems: none\n"), c.status == 0) << c.name << "\n" << info.out;
        // --summary: the same report without the table.
        ToolRun summary = fli(dir, "info --summary " + path);
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i == 3)
                expected.push_back("  " + std::to_string(table.size()) + " frame record" +
                                   (table.size() == 1 ? "" : "s"));
            if (i < 3 || i >= 4 + table.size())
                expected.push_back(lines[i]);
        }
        EXPECT_EQ(lines_of(summary.out), expected) << c.name;
    }
    // An FLC file named .fli is read as what it holds.
    dir.write("flc.fli", text_of(good));
    ToolRun check = fli(dir, "check " + dir.file("flc.fli"));
    EXPECT_EQ(check.status, 0) << check.err;
    EXPECT_TRUE(has(check.out, "ok, FLC, 3 frames and the ring frame")) << check.out;
    EXPECT_TRUE(has(fli(dir, "info " + dir.file("flc.fli")).out, "  FLC, size ")) << check.out;
}

TEST(FliFlc, FramesWritesEveryRecordAtItsOwnSizeAsTheReaderDecodesIt)
{
    test::TempDir dir;
    // Four pictures become five records, as the writer adds the ring frame; the ranges below are
    // counted on that.
    const std::vector<Frame> pictures = moving(37, 23, 4);
    dir.write("a.flc", text_of(written(dir, pictures, 37, 23)));
    const std::vector<Frame> decoded = reader_frames(dir.file("a.flc"));
    ASSERT_EQ(decoded.size(), 5u); // the ring frame too
    // A range without --last runs on through the ring frame, so "--first 4" gives files 4 and 5,
    // while --no-ring stops at 4.
    struct Case {
        const char* options;
        std::size_t first, last; // the frames written, from 1
    } cases[] = {
        {"", 1, 5},
        {"--no-ring", 1, 4},
        {"--first 2 --last 3", 2, 3},
        {"--first 4", 4, 5},
    };
    for (const Case& c : cases) {
        // The folder is named after the range, out15, out14, out23 and out45, so the files of one
        // case are not counted with those of another.
        const std::string out =
            dir.file(std::string("out") + std::to_string(c.first) + std::to_string(c.last));
        ToolRun r =
            fli(dir, std::string("frames ") + c.options + " " + dir.file("a.flc") + " " + out);
        EXPECT_EQ(r.status, 0) << c.options << ": " << r.err;
        // Counting the files catches extra ones, which the loop below would miss because it opens
        // only the names it expects.
        std::size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(out)) {
            (void)entry;
            ++files;
        }
        EXPECT_EQ(files, c.last - c.first + 1) << c.options;
        // Files keep the numbers of their records: "--first 2" starts with frame_0002.png. Its
        // picture must be the one a full read gives, although the records before it were not
        // written out.
        for (std::size_t n = c.first; n <= c.last; ++n) {
            std::uint32_t width = 0, height = 0;
            Bytes rgb;
            ASSERT_TRUE(read_rgb(test::frame_png(out, n), width, height, rgb)) << c.options << n;
            EXPECT_EQ(width, 37u);
            EXPECT_EQ(height, 23u);
            EXPECT_TRUE(rgb == rgb_of(decoded[n - 1])) << c.options << ", frame " << n;
        }
    }
    // The output is safe as for FLI: a folder that cannot be made is named.
    dir.write("plain", "x");
    // "plain" is an ordinary file, so no folder can be made beneath it.
    ToolRun r = fli(dir, "frames " + dir.file("a.flc") + " " + dir.file("plain/sub"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, dir.file("plain/sub") + ": ")) << r.err;
}

TEST(FliFlc, MakeFlcWritesWhatFfmpegDecodesExactly)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    test::TempDir dir;
    // The sizes take in an odd width and height, a picture larger than 320 x 200, a single pixel,
    // and FLI's own size.
    struct Case {
        std::uint16_t width, height;
        std::size_t frames;
    } cases[] = {{37, 23, 3}, {640, 480, 2}, {1, 1, 2}, {320, 200, 3}};
    for (const Case& c : cases) {
        const std::vector<Frame> pictures = moving(c.width, c.height, c.frames);
        std::string names;
        for (std::size_t f = 0; f < pictures.size(); ++f) {
            const std::string name = dir.file("p" + std::to_string(f) + ".png");
            ASSERT_TRUE(
                write_indexed(name, c.width, c.height,
                              Bytes(pictures[f].pixels.begin(), pictures[f].pixels.end()),
                              Bytes(pictures[f].palette.begin(), pictures[f].palette.end())));
            names += " " + name;
        }
        const std::string out = dir.file("out.flc");
        std::string arguments = "make --flc " + out;
        arguments += names;
        ToolRun r = fli(dir, arguments);
        ASSERT_EQ(r.status, 0) << c.width << " x " << c.height << ": " << r.err;
        EXPECT_TRUE(has(r.out, std::to_string(c.frames) + " frames, " + std::to_string(c.width) +
                                   " x " + std::to_string(c.height)))
            << r.out;
        // The ring frame leads from the last picture back to the first, so the expected list ends
        // with a copy of the first: 3 pictures make 4 frames.
        std::vector<Frame> expected = pictures;
        expected.push_back(pictures.front()); // the ring frame
        const std::vector<Frame> decoded =
            test::ffmpeg_pal8_frames(dir, out, std::size_t{c.width} * c.height);
        ASSERT_EQ(decoded.size(), expected.size()) << c.width << " x " << c.height;
        // Frames are compared as indices with palettes, not as RGB, so an indexed input has to
        // come through with its numbering unchanged.
        for (std::size_t f = 0; f < expected.size(); ++f) {
            EXPECT_TRUE(decoded[f] == expected[f])
                << c.width << " x " << c.height << " frame " << f + 1;
        }
        // Status 0 asks for more than a playable file: a missing ring frame or a wrong header size
        // would give 3.
        EXPECT_EQ(fli(dir, "check " + out).status, 0);
    }
}

TEST(FliFlc, MakeFlcReducesTrueColourAndTakesItsSpeedInMilliseconds)
{
    test::TempDir dir;
    // Eight colours in bands: libimagequant keeps each exactly in 8 bits.
    const std::uint32_t width = 33, height = 17;
    Bytes rgb;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Bands are 5 pixels wide and 3 high and repeat after 8. Band 1 has the colour 32,
            // 238, 250 and band 2 has 63, 221, 3; red alone already tells the eight apart.
            const std::uint32_t band = (x / 5 + y / 3) % 8;
            rgb.push_back(static_cast<std::uint8_t>(band * 31 + 1));
            rgb.push_back(static_cast<std::uint8_t>(255 - band * 17));
            rgb.push_back(static_cast<std::uint8_t>(band % 2 == 0 ? 3 : 250));
        }
    }
    ASSERT_TRUE(test::write_colour(dir.file("c.png"), rgb, PNG_FORMAT_RGB, width, height));
    // The speed is stored in milliseconds: 25 frames a second become 1000 / 25 = 40, and 70 is
    // used when no option is given. 100000 does not fit in 16 bits, so it shows that the field is
    // wider.
    struct Case {
        const char* options;
        std::uint32_t speed_ms;
    } cases[] = {{"", 70}, {"--speed 50", 50}, {"--fps 25", 40}, {"--speed 100000", 100000}};
    for (const Case& c : cases) {
        const std::string out = dir.file("c.flc");
        // The same picture is given twice, which with the ring frame makes the 3 frames expected
        // below, all showing the input's colours.
        ToolRun r = fli(dir, std::string("make --flc ") + c.options + " " + out + " " +
                                 dir.file("c.png") + " " + dir.file("c.png"));
        ASSERT_EQ(r.status, 0) << c.options << ": " << r.err;
        flc::File file;
        ASSERT_EQ(flc::open(out, file), flc::Result::OK);
        EXPECT_EQ(file.header.speed, c.speed_ms) << c.options;
        EXPECT_EQ(file.header.width, width);
        EXPECT_EQ(file.header.height, height);
        const std::vector<Frame> decoded = reader_frames(out);
        ASSERT_EQ(decoded.size(), 3u);
        // Compared as RGB because the reduction may number its palette in any order.
        for (const Frame& f : decoded)
            EXPECT_TRUE(rgb_of(f) == rgb) << c.options;
    }
}

TEST(FliFlc, MakeFlcRefusesImagesOfDifferentSizesAndKeepsOut)
{
    test::TempDir dir;
    const std::vector<Frame> small = moving(8, 8, 1);
    const std::vector<Frame> other = moving(9, 8, 1);
    // Both pictures are 8 high and only the width differs, 8 against 9, so one unequal side has to
    // be enough for a refusal.
    for (const auto& [name, p, w] :
         {std::tuple{"a.png", small[0], 8u}, std::tuple{"b.png", other[0], 9u}}) {
        ASSERT_TRUE(write_indexed(dir.file(name), w, 8, Bytes(p.pixels.begin(), p.pixels.end()),
                                  Bytes(p.palette.begin(), p.palette.end())));
    }
    // Known content shows afterwards whether the refused run touched the file.
    dir.write("out.flc", "kept");
    ToolRun r = fli(dir, "make --flc " + dir.file("out.flc") + " " + dir.file("a.png") + " " +
                             dir.file("b.png"));
    EXPECT_EQ(r.status, 1);
    // The first image sets the size, so the message must name the second one.
    EXPECT_TRUE(has(r.err, dir.file("b.png") + ": 9 x 8 pixels; the first image")) << r.err;
    EXPECT_EQ(dir.read("out.flc"), "kept");
    // Without --flc a picture of another size than 320 x 200 is refused as before.
    r = fli(dir, "make " + dir.file("out.fli") + " " + dir.file("a.png"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "every image must be 320 x 200")) << r.err;
    // FLI's speed range stays FLI's.
    r = fli(dir, "make --speed 40000 " + dir.file("out.fli") + " " + dir.file("a.png"));
    // Status 2 stands for a refused option, 1 for a refused image. The picture is 8 x 8 and would
    // give 1 by itself, so 2 shows that the speed was judged first; an FLC file took 100000 in the
    // test before.
    EXPECT_EQ(r.status, 2);
}

// Sixteen colours in moving diagonal bands, as indices into one palette whose
// first 16 entries hold them: few enough colours that the reduction to 256
// keeps each exactly.
Frame bands(std::uint32_t width, std::uint32_t height, std::size_t f)
{
    Frame p{std::string(std::size_t{width} * height, '\0'), std::string(768, '\0')};
    for (std::size_t i = 0; i < p.pixels.size(); ++i) {
        const std::size_t x = i % width, y = i / width;
        // The last term is 1 where x * y leaves 6 when divided by 7 and 0 elsewhere, which
        // scatters single pixels over the bands. At x 3, y 2 in frame 0 the sum is 1 + 1 + 0 + 1 =
        // 3. Each frame moves the indices on by 5.
        p.pixels[i] = static_cast<char>((x / 3 + y / 2 + f * 5 + (x * y) % 7 / 6) % 16);
    }
    // Entries past 15 stay black and are not used. Entry 1 is 21, 240, 97 and entry 15 is 245, 30,
    // 175.
    for (std::size_t k = 0; k < 16; ++k) {
        p.palette[3 * k] = static_cast<char>(k * 16 + 5);
        p.palette[3 * k + 1] = static_cast<char>(255 - k * 15);
        p.palette[3 * k + 2] = static_cast<char>(k * 97 % 256);
    }
    return p;
}

// What ffmpeg decodes of `file` as RGB, `pixels` a frame; none when it fails.
std::vector<Bytes> ffmpeg_rgb_frames(const test::TempDir& dir, const std::string& file,
                                     std::size_t pixels)
{
    // Passthrough makes ffmpeg write each decoded frame once. Without it frames could be repeated
    // or dropped to keep a steady rate, and the count would no longer match the input's.
    const std::string command = "ffmpeg -v error -nostdin -i '" + file +
                                "' -fps_mode passthrough -f rawvideo -pix_fmt rgb24 -y '" +
                                dir.file("rgb.raw") + "'";
    std::vector<Bytes> frames;
    if (std::system(command.c_str()) != 0)
        return frames;
    const std::string bytes = dir.read("rgb.raw");
    // Takes whole frames and ignores a shorter rest at the end. pixels must not be 0, or the
    // position would not move and the loop would not end.
    for (std::size_t at = 0; at + 3 * pixels <= bytes.size(); at += 3 * pixels)
        frames.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + 3 * pixels));
    return frames;
}

// GIF, JPEG and video inputs of odd and large sizes, made by ffmpeg from
// indexed PNGs: make --flc writes them at their own size, and ffmpeg decodes
// the file as anim_flc/ does, each frame showing the input's colours (exactly for
// the lossless inputs, closely for the JPEG).
TEST(FliFlc, MakeFlcTakesGifJpegAndVideoAtTheirOwnSize)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    test::TempDir dir;
    struct Case {
        const char* name; // the input made, whose extension picks ffmpeg's format
        const char* encode;
        std::uint32_t width, height;
        std::size_t frames;
        // Decides how strictly colours are compared. FFV1 in bgr0 stores RGB values unchanged and
        // a GIF has room for all 16 colours, while JPEG rounds them.
        bool exact; // lossless: every pixel's colour comes back
    } cases[] = {
        {"odd.gif", "", 37, 23, 3, true},
        {"odd.jpg", "-q:v 2", 37, 23, 1, false},
        {"odd.mkv", "-c:v ffv1 -pix_fmt bgr0", 37, 23, 3, true},
        {"large.mkv", "-c:v ffv1 -pix_fmt bgr0", 640, 480, 2, true},
        {"large.gif", "", 640, 480, 2, true},
    };
    for (const Case& c : cases) {
        std::vector<Frame> pictures;
        for (std::size_t f = 0; f < c.frames; ++f) {
            pictures.push_back(bands(c.width, c.height, f));
            ASSERT_TRUE(
                write_indexed(dir.file(c.name + std::to_string(f) + ".png"), c.width, c.height,
                              Bytes(pictures[f].pixels.begin(), pictures[f].pixels.end()),
                              Bytes(pictures[f].palette.begin(), pictures[f].palette.end())));
        }
        const std::string input = dir.file(c.name);
        // The %d stands for the frame number, so the pictures saved above as odd.gif0.png,
        // odd.gif1.png and odd.gif2.png are read in order as one film.
        const std::string command = "ffmpeg -v error -nostdin -framerate 10 -i " +
                                    dir.file(c.name + std::string("%d.png")) + " " + c.encode +
                                    " -y " + input;
        ASSERT_EQ(std::system(command.c_str()), 0) << c.name;
        const std::size_t pixels = std::size_t{c.width} * c.height;
        // What the input shows, as ffmpeg decodes it.
        std::vector<Bytes> shown = ffmpeg_rgb_frames(dir, input, pixels);
        ASSERT_EQ(shown.size(), c.frames) << c.name;
        // Tests the input before the tool: if ffmpeg itself had changed a colour, the comparison
        // further down would blame make. For the JPEG the condition is false from the start and
        // the loop does nothing.
        for (std::size_t f = 0; f < c.frames && c.exact; ++f)
            ASSERT_TRUE(shown[f] == rgb_of(pictures[f])) << c.name << ": ffmpeg made it lossy";

        const std::string out = dir.file("out.flc");
        std::string make = "make --flc " + out;
        make += " " + input;
        ToolRun r = fli(dir, make);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_TRUE(has(r.out, std::to_string(c.frames) +
                                   (c.frames == 1 ? " frame, " : " frames, ") +
                                   std::to_string(c.width) + " x " + std::to_string(c.height)))
            << c.name << ": " << r.out;
        const std::vector<Frame> ours = reader_frames(out);
        const std::vector<Frame> theirs = test::ffmpeg_pal8_frames(dir, out, pixels);
        ASSERT_EQ(ours.size(), c.frames + 1) << c.name; // the ring frame too
        ASSERT_EQ(theirs.size(), ours.size()) << c.name;
        for (std::size_t f = 0; f < ours.size(); ++f) {
            // The two decoders must agree on indices and palette for the JPEG too; only the
            // comparison with the input is loosened for it.
            EXPECT_TRUE(theirs[f] == ours[f]) << c.name << " frame " << f + 1;
            // The ring frame lies one past the input's frames and shows the first again: with 3
            // frames, f = 3 is compared with shown[0].
            const Bytes& want = shown[f < c.frames ? f : 0];
            const Bytes got = rgb_of(theirs[f]);
            if (c.exact) {
                EXPECT_TRUE(got == want) << c.name << " frame " << f + 1;
                continue;
            }
            // The mean difference over all r, g and b values has to stay below 4 out of 255.
            // Single pixels may be further off, as they are where JPEG blurs the edge of a band.
            double error = 0;
            for (std::size_t i = 0; i < got.size(); ++i)
                error += std::abs(int{got[i]} - int{want[i]});
            EXPECT_LT(error / static_cast<double>(got.size()), 4.0)
                << c.name << " frame " << f + 1 << ": mean error per colour value";
        }
        EXPECT_EQ(fli(dir, "check " + out).status, 0) << c.name;
    }
    // Every frame of one output is of one size; an FLI file still takes
    // 320 x 200 only.
    ToolRun r = fli(dir, "make --flc " + dir.file("mixed.flc") + " " + dir.file("odd.gif") + " " +
                             dir.file("large.mkv"));
    EXPECT_EQ(r.status, 1);
    // Both inputs were left in the folder by the loop above, so this check depends on its cases
    // being there. The message has to give both names and both sizes.
    EXPECT_TRUE(has(r.err, dir.file("large.mkv") + ": 640 x 480 pixels; the first image, " +
                               dir.file("odd.gif") + ", is 37 x 23"))
        << r.err;
    // There was no such file before the run, and a refusal must not leave one begun.
    EXPECT_FALSE(std::filesystem::exists(dir.file("mixed.flc")));
    // So within one video: two MPEG-TS streams of their own sizes, one after
    // the other.
    bool joined = true;
    // libx264 may be missing from an ffmpeg that is otherwise usable. A failed encoding clears
    // joined, and the checks of the spliced video are passed over without failing the test.
    for (const char* size : {"64x48", "80x48"}) {
        const std::string command =
            std::string("ffmpeg -v error -nostdin -f lavfi -i testsrc=size=") + size +
            ":rate=10 -frames:v 2 -c:v libx264 -pix_fmt yuv420p -y " + dir.file(size) + ".ts";
        joined = joined && std::system(command.c_str()) == 0;
    }
    if (joined) {
        // MPEG-TS is a run of self-contained packets, so two files laid end to end can still be
        // read as one stream.
        dir.write("joined.ts", dir.read("64x48.ts") + dir.read("80x48.ts"));
        // libav marks the packets at the splice corrupt: damage, unless taken;
        // taken, the second stream's size stops it.
        r = fli(dir, "make --flc " + dir.file("joined.flc") + " " + dir.file("joined.ts"));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has(r.err, dir.file("joined.ts") + ": frame ") && has(r.err, " is damaged ("))
            << r.err;
        r = fli(dir, "make --flc --accept-damaged " + dir.file("joined.flc") + " " +
                         dir.file("joined.ts"));
        // The first stream has 2 frames, so frame 3 is the first of 80 x 48. Accepting damage does
        // not extend to a change of size.
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(has(r.err, dir.file("joined.ts") + ": frame 3: 80 x 48 pixels, but its frame 1 "
                                                       "is 64 x 48"))
            << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("joined.flc")));
    }
    r = fli(dir, "make " + dir.file("odd.fli") + " " + dir.file("odd.jpg"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, dir.file("odd.jpg") + ": 37 x 23 pixels; every image must be 320 x 200"))
        << r.err;
}

// The real FLC files of ../shared/flc: info and check read them whole, and
// fli frames writes what ffmpeg decodes (where it decodes them).
TEST(FliFlc, SharedFlcFilesReadAsFfmpegDecodesThem)
{
    const std::string shared = test::shared_dir();
    // The shared folder is not part of every checkout, so its absence skips the test instead of
    // failing it.
    if (shared.empty() || !std::filesystem::is_directory(shared + "/flc"))
        GTEST_SKIP() << "no ../shared/flc in this clone: its FLC files are not tested";
    if (!have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    test::TempDir dir;
    struct Case {
        const char* name;
        int status;
        // Where this is false the tool's pictures are compared with those of anim_flc's reader
        // instead.
        bool ffmpeg; // ffmpeg decodes its frames
    } cases[] = {
        {"c256_stars.flc", 0, true},
        {"f256_baller.flc", 0, true},
        // A header size one above the file's, its one record cut by the end.
        {"pillow_hopper_flc.fli", 3, false},
    };
    for (const Case& c : cases) {
        const std::string path = shared + "/flc/" + c.name;
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(fli(dir, "check " + path).status, c.status) << c.name;
        ToolRun info = fli(dir, "info " + path);
        EXPECT_EQ(info.status, 0) << c.name;
        const std::vector<Frame> ours = reader_frames(path);
        // The output folder takes the file's name inside the TempDir, so each case writes to a
        // folder of its own and the shared files are only read.
        ToolRun frames = fli(dir, "frames " + path + " " + dir.file(c.name));
        ASSERT_EQ(frames.status, 0) << c.name << ": " << frames.err;
        flc::File file;
        ASSERT_EQ(flc::open(path, file), flc::Result::OK);
        const std::size_t pixels = std::size_t{file.header.width} * file.header.height;
        // Without ffmpeg's frames the reader's own list stands in. The count and the pictures
        // written by fli frames are then checked against the reader alone.
        const std::vector<Frame> theirs =
            c.ffmpeg ? test::ffmpeg_pal8_frames(dir, path, pixels) : ours;
        // Where ffmpeg decodes the file, this also shows that the reader stops neither early nor
        // late, the ring frame included.
        ASSERT_EQ(theirs.size(), ours.size()) << c.name;
        for (std::size_t n = 0; n < theirs.size(); ++n) {
            std::uint32_t width = 0, height = 0;
            Bytes rgb;
            ASSERT_TRUE(read_rgb(test::frame_png(dir.file(c.name), n + 1), width, height, rgb));
            // ffmpeg's raw output carries no size, so the width and height come from the PNG and
            // their product is held against the header's.
            EXPECT_EQ(width * height, pixels);
            // Compared as shown colours, which closes the circle for the files ffmpeg reads: its
            // picture, turned into RGB, must equal the PNG that the tool wrote for the same
            // record.
            EXPECT_TRUE(rgb == rgb_of(theirs[n])) << c.name << " frame " << n + 1;
        }
    }
}

} // namespace
} // namespace tandemix
