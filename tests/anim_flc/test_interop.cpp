// SPDX-License-Identifier: MIT
// FLC files as independent decoders see them: ffmpeg (run as a black box,
// pal8 indices and 8-bit palettes) on files of the tests' own builder, on the
// writer's files and on ../shared/flc; Pillow where ffmpeg gives no frame.
#include "anim_flc/flc.h"
#include "tests/anim_flc/flc_builder.h"
#include "tests/support/ffmpeg_frames.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tandemix {
namespace {

using test::FlcBytes;

// Asks the shell, so the name has to be a plain command word. A shell that cannot be started also
// counts as not having the command.
bool have(const char* command)
{
    return std::system((std::string("command -v ") + command + " >/dev/null 2>&1").c_str()) == 0;
}

using Picture = test::PaletteFrame;

// A file that cannot be opened gives an empty string and no error, so callers have to check the
// length.
std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every frame record of the file as our reader decodes it, in file order.
std::vector<Picture> our_frames(const std::string& path)
{
    std::vector<Picture> frames;
    flc::File file;
    // A file that does not open gives an empty list, which the callers see as a wrong number of
    // frames.
    if (flc::open(path, file) != flc::Result::OK) {
        return frames;
    }
    flc::Image image;
    // One image serves the whole file, because delta frames change only parts of the picture
    // before them; it has to be set up before the first read.
    flc::start_image(file, image);
    // Ends at END and at an error alike, so a file that breaks off halfway shows only as too few
    // frames.
    while (flc::read_frame(file, image) == flc::Result::OK) {
        // Copies, since the next read draws over the same image.
        frames.push_back({std::string(image.pixels.begin(), image.pixels.end()),
                          std::string(image.palette.begin(), image.palette.end())});
    }
    return frames;
}

// A different number of frames leaves only this function, so a caller's loop goes on with its next
// file.
void expect_same(const std::vector<Picture>& ours, const std::vector<Picture>& theirs,
                 const std::string& name)
{
    ASSERT_EQ(ours.size(), theirs.size()) << name;
    for (std::size_t n = 0; n < ours.size(); ++n) {
        // Compared as a bool so that a failure prints the name and frame number, not up to 307200
        // raw bytes.
        EXPECT_TRUE(ours[n].pixels == theirs[n].pixels) << name << " frame " << n + 1 << " pixels";
        EXPECT_TRUE(ours[n].palette == theirs[n].palette)
            << name << " frame " << n + 1 << " palette";
    }
}

void save(const std::string& path, const FlcBytes& bytes)
{
    // The stream is a temporary and closes at the end of the statement, so the bytes are written
    // out before a decoder opens the path.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

FlcBytes ramp(std::size_t n, unsigned step)
{
    FlcBytes v(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The i / 7 term keeps the values from repeating every 256 bytes: with step 3, byte 0 is 0
        // but byte 256 is 768 + 36, which is 36 in 8 bits.
        v[i] = static_cast<std::uint8_t>((i * step + i / 7) & 0xFF);
    }
    return v;
}

// Builder files: every chunk kind, odd widths, 640 x 480, DELTA_FLC with
// row skips and the last-pixel word (at width 64: ffmpeg keeps the last pixel
// of a row only where its rows are unpadded), named .fli like some real files.
// LITERAL at width 64: ffmpeg passes over a LITERAL chunk at odd widths.
TEST(FlcInterop, FfmpegDecodesBuilderFilesAsWeDo)
{
    if (!have("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    test::TempDir dir;
    // The records are whole frames with their own headers; flc_file puts the file header with
    // these sides before them.
    struct File {
        const char* name;
        std::uint16_t width, height;
        std::vector<FlcBytes> records;
    };
    // Writes a full BYTE_RUN picture that uses both packet forms: runs on even rows, literals on
    // odd ones.
    auto byte_run_rows = [](std::uint16_t w, std::uint16_t h) {
        FlcBytes d;
        for (std::uint16_t y = 0; y < h; ++y) {
            // The packet count of the row, left at 0: packets are read until the row's width is
            // filled.
            d.push_back(0);
            for (std::uint16_t x = 0; x < w;) {
                // The count is a signed byte, so a packet can't cover a whole wide row; at 640
                // pixels a row takes six packets of 100 and one of 40.
                const std::uint16_t n =
                    std::min<std::uint16_t>(static_cast<std::uint16_t>(w - x), 100);
                if (y % 2 == 0) {
                    d.push_back(static_cast<std::uint8_t>(n));
                    d.push_back(static_cast<std::uint8_t>(y + x));
                } else {
                    // The negative count as a byte: 100 literals are written as 156, which reads
                    // as -100.
                    d.push_back(static_cast<std::uint8_t>(256 - n));
                    for (std::uint16_t i = 0; i < n; ++i) {
                        d.push_back(static_cast<std::uint8_t>(x + i * 3 + y));
                    }
                }
                x = static_cast<std::uint16_t>(x + n);
            }
        }
        return d;
    };
    FlcBytes delta_flc;
    test::add16(delta_flc, 2);
    // A negative word in 16 bits: 65536 - 3 is FFFDh, read as -3.
    test::add16(delta_flc, 0x10000 - 3);   // skip 3 rows
    // The top bit set with the next one clear marks a last-pixel word; its low byte, 2Ah, is the
    // pixel for column 63.
    test::add16(delta_flc, 0x8000 | 0x2A); // row 3's last pixel
    FlcBytes row3 = {2, 0, 3, 2, 9, 8, 7, 6, 5, 4, 10, 0xFE, 0x11, 0x22};
    delta_flc.insert(delta_flc.end(), row3.begin(), row3.end());
    test::add16(delta_flc, 0x10000 - 1);       // skip row 4
    FlcBytes row5 = {1, 0, 61, 1, 0x33, 0x44}; // the row's last word
    delta_flc.insert(delta_flc.end(), row5.begin(), row5.end());
    FlcBytes delta_fli = {1, 0, 2, 0, 1, 5, 3, 1, 2, 3, 2, 7, 0xFD, 0x55};
    // The first record of each file sets all 256 colours and every pixel, so later records change
    // a picture both decoders agree on. The record without chunks must repeat the picture before
    // it.
    const std::vector<File> files = {
        {"every_kind.fli",
         63,
         9,
         {test::flc_frame({test::flc_chunk(flc::COLOR_64, test::flc_palette(0, ramp(768, 5))),
                           test::flc_chunk(flc::BYTE_RUN, byte_run_rows(63, 9))}),
          test::flc_frame({test::flc_chunk(flc::COLOR_256, test::flc_palette(10, ramp(30, 11))),
                           test::flc_chunk(flc::DELTA_FLI, delta_fli),
                           test::flc_chunk(flc::PSTAMP, {1, 2, 3, 4}), test::flc_chunk(17, {0})}),
          test::flc_frame({test::flc_chunk(flc::BLACK, {})}), test::flc_frame({})}},
        {"delta_flc_forms.flc",
         64,
         8,
         {test::flc_frame({test::flc_chunk(flc::COLOR_256, test::flc_palette(0, ramp(768, 7))),
                           test::flc_chunk(flc::BYTE_RUN, byte_run_rows(64, 8))}),
          test::flc_frame({test::flc_chunk(flc::DELTA_FLC, delta_flc)}),
          test::flc_frame({test::flc_chunk(flc::LITERAL, ramp(64 * 8, 3))})}},
        {"large.flc",
         640,
         480,
         {test::flc_frame({test::flc_chunk(flc::COLOR_256, test::flc_palette(0, ramp(768, 1))),
                           test::flc_chunk(flc::BYTE_RUN, byte_run_rows(640, 480))})}},
    };
    for (const File& f : files) {
        const std::string path = dir.file(f.name);
        save(path, test::flc_file(f.width, f.height, f.records));
        // Both sides read the same saved file, and ffmpeg_pal8_frames is told how many pixels one
        // picture has.
        expect_same(our_frames(path),
                    test::ffmpeg_pal8_frames(dir, path, std::size_t{f.width} * f.height), f.name);
    }
}

TEST(FlcInterop, SharedFilesDecodeAsFfmpegOrPillowDoes)
{
    const std::string shared = test::shared_dir();
    if (shared.empty()) {
        GTEST_SKIP() << "no ../shared in this clone: its FLC files are not tested";
    }
    if (!have("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    test::TempDir dir;
    for (const char* name : {"c256_stars.flc", "f256_baller.flc"}) {
        const std::string path = shared + "/flc/" + name;
        const std::vector<Picture> ours = our_frames(path);
        // Two empty lists would compare as equal, so a file that neither decoder reads must fail
        // here.
        ASSERT_FALSE(ours.empty()) << name;
        // Opened a second time only for the sides in its header, which our_frames does not return.
        flc::File file;
        ASSERT_EQ(flc::open(path, file), flc::Result::OK);
        expect_same(ours,
                    test::ffmpeg_pal8_frames(dir, path,
                                             std::size_t{file.header.width} * file.header.height),
                    name);
    }
    // ffmpeg gives no frame of this one; Pillow (Debian's python3) reads it.
    const std::string hopper = shared + "/flc/pillow_hopper_flc.fli";
    // By now the two files above have been compared; only the Pillow part is left out.
    if (std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "Pillow is not installed for /usr/bin/python3";
    }
    const std::string out = dir.file("pillow.raw");
    // The script writes the pixel indices and then 768 palette bytes into one file. It stands in
    // double quotes for the shell, so it can use single quotes inside, as the paths do.
    const std::string command = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                                "im = Image.open(sys.argv[1]); "
                                "open(sys.argv[2], 'wb').write(im.tobytes() + "
                                "bytes(im.getpalette()[:768]))\" '" +
                                hopper + "' '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string pillow = read_all(out);
    const std::vector<Picture> ours = our_frames(hopper);
    ASSERT_EQ(ours.size(), 1u);
    // 16384 pixels and the palette. Checked before the cuts below, because substr throws when its
    // start is past the end.
    ASSERT_EQ(pillow.size(), 128u * 128 + 768);
    EXPECT_TRUE(ours[0].pixels == pillow.substr(0, 128 * 128));
    EXPECT_TRUE(ours[0].palette == pillow.substr(128 * 128));
}

// FLI files through the same reader, at 320 x 200.
TEST(FlcInterop, SharedFliFilesDecodeAsFfmpegDoes)
{
    const std::string shared = test::shared_dir();
    if (shared.empty()) {
        GTEST_SKIP() << "no ../shared in this clone: its FLI files are not tested";
    }
    if (!have("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    test::TempDir dir;
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(shared + "/fli")) {
        // The comparison is case-sensitive: a name ending in .FLI is passed by.
        if (entry.path().extension() != ".fli") {
            continue;
        }
        const std::string path = entry.path().string();
        // 64000 is 320 * 200, so a file of any other size does not fit this test.
        expect_same(our_frames(path), test::ffmpeg_pal8_frames(dir, path, 64000), path);
        ++files;
    }
    // Without this a directory with no .fli file would pass with nothing compared.
    EXPECT_GT(files, 0u);
}

// Writer files: every frame and the ring frame decode in ffmpeg exactly as
// they were given, at odd widths and at 640 x 480.
TEST(FlcInterop, FfmpegDecodesWrittenFilesExactly)
{
    if (!have("ffmpeg")) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    test::TempDir dir;
    struct Size {
        std::uint16_t width, height;
    };
    // From the smallest picture there is, through odd widths where a row doesn't divide into
    // words, to one with rows longer than a single packet.
    for (const Size s : {Size{1, 1}, Size{7, 5}, Size{33, 17}, Size{640, 480}}) {
        const std::size_t n = std::size_t{s.width} * s.height;
        std::vector<Picture> given;
        for (unsigned f = 0; f < 4; ++f) {
            Picture p{std::string(n, '\0'), std::string(768, '\0')};
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t x = i % s.width;
                const std::size_t y = i / s.width;
                // Flat areas, a moving stripe, noise in one corner, a changed last column.
                std::size_t v = (x / 40 + y / 30) % 5;
                // The later tests override the earlier ones. The stripe is 3 pixels wide, repeats
                // every 23 and moves 5 to the left per frame: columns 0 to 2 in frame 0, 18 to 20
                // in frame 1.
                if ((x + f * 5) % 23 < 3) {
                    v = 7 + f;
                }
                if (x < 9 && y < 9) {
                    v = (x * 31 + y * 17 + f * 7) % 251;
                }
                // Switches on and off from frame to frame, so each later frame has to change the
                // last pixel of every row. At 1 x 1 the four frames are 0, 200, 14, 200.
                if (x + 1 == s.width && f % 2 == 1) {
                    v = 200;
                }
                p.pixels[i] = static_cast<char>(v);
            }
            for (std::size_t e = 0; e < 768; ++e) {
                // Only every fifth component depends on the frame: component 0 goes 0, 40, 80, 120
                // while 1 stays 13. The palette changes are therefore short and scattered.
                p.palette[e] = static_cast<char>((e * 13 + (e % 5 == 0 ? f * 40 : 0)) & 0xFF);
            }
            given.push_back(p);
        }
        const std::string path = dir.file("written.flc");
        flc::Writer writer;
        ASSERT_EQ(flc::create(path, writer, s.width, s.height, 50), flc::Result::OK);
        for (const Picture& p : given) {
            ASSERT_EQ(flc::write_frame(writer,
                                       reinterpret_cast<const std::uint8_t*>(p.pixels.data()),
                                       reinterpret_cast<const std::uint8_t*>(p.palette.data())),
                      flc::Result::OK);
        }
        // Adds the ring frame, so it has to come before either decoder reads the file.
        ASSERT_EQ(flc::finish(writer), flc::Result::OK);
        std::vector<Picture> expected = given;
        expected.push_back(given[0]); // the ring frame
        const std::string name = std::to_string(s.width) + " x " + std::to_string(s.height);
        // Each decoder is compared with the pictures given, not with the other, so a mistake that
        // our writer and reader share still shows in the ffmpeg comparison.
        expect_same(our_frames(path), expected, name + " (ours)");
        expect_same(test::ffmpeg_pal8_frames(dir, path, n), expected, name + " (ffmpeg)");
    }
}

} // namespace
} // namespace tandemix
