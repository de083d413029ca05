// SPDX-License-Identifier: MIT
// fli make from today's formats (GIF, video, JPEG) with their timing, and the
// frame ranges, ring frame and names of fli frames.
#include "tests/support/fli_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/fli_run.h"
#include "tests/tools/pictures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tandemix {
namespace {

using test::Bytes;
using test::eight_bits;
using test::fli;
using test::frame_png;
using test::gif;
using test::has;
using test::Indexed;
using test::ToolRun;

// One step of an FLI header's speed in seconds.
constexpr double SPEED_STEP = 65.0 * 256.0 / 1193182.0;

// Relies on a POSIX shell: command -v exits with 0 only when it finds the program, and the
// redirections keep its output out of the test log.
bool have_ffmpeg()
{
    return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

// A picture in four bands of colours 4f to 4f + 3, which 6-bit values show
// exactly.
Indexed bands(unsigned f)
{
    // Band b of picture f has red value (31 * f + 5 * b) % 64 before scaling. As 31 is odd, two
    // pictures with different f below 64 differ at every pixel, so a wrong frame can't pass for
    // the right one.
    Indexed p;
    for (unsigned e = 0; e < 256; ++e) {
        p.palette[3 * e] = eight_bits((e * 5 + f * 11) % 64);
        p.palette[3 * e + 1] = eight_bits((e * 3 + 7) % 64);
        p.palette[3 * e + 2] = eight_bits((e * 13 + f) % 64);
    }
    // The column picks the band. Column 100 of picture 2 is in band 100 / 80 = 1 and gets index 4
    // * 2 + 1 = 9. The index fits a byte while f is below 64.
    for (std::size_t i = 0; i < 64000; ++i)
        p.indices[i] = static_cast<std::uint8_t>(4 * f + i % 320 / 80);
    return p;
}

// The colour of pixel `i` as a 24-bit value.
unsigned colour(const Indexed& p, std::size_t i)
{
    std::size_t e = 3 * std::size_t{p.indices[i]};
    return unsigned{p.palette[e]} << 16 | unsigned{p.palette[e + 1]} << 8 | p.palette[e + 2];
}

// Whether `got` shows the colours of `want` at every pixel.
bool same_colours(const Indexed& got, const Indexed& want)
{
    // Colours are compared through each picture's own palette, so the two may number the same
    // colours differently.
    for (std::size_t i = 0; i < 64000; ++i) {
        if (colour(got, i) != colour(want, i))
            return false;
    }
    return true;
}

// The pictures of `fli` as fli frames writes them, ring frame left out.
std::vector<Indexed> frames_of(const test::TempDir& dir, const std::string& fli_file)
{
    // Frames left by an earlier call would be counted by the loop below if the new film is
    // shorter.
    std::filesystem::remove_all(dir.file("frames"));
    ToolRun r = fli(dir, "frames --no-ring " + fli_file + " " + dir.file("frames"));
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a failed
    // run the callers' own check of the number of pictures stops the test.
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Indexed> all;
    // Files are numbered from 1, and the first missing number ends the film.
    for (std::size_t n = 1; std::filesystem::exists(frame_png(dir.file("frames"), n)); ++n) {
        all.emplace_back();
        EXPECT_TRUE(test::read_frame(frame_png(dir.file("frames"), n), all.back()));
    }
    return all;
}

// Reads the header's speed, a little-endian 16-bit value at offset 16. The file must hold at least
// 18 bytes, so callers check first that make succeeded.
int speed_of(const test::TempDir& dir, const std::string& name)
{
    std::string bytes = dir.read(name);
    // The casts to an unsigned byte matter where char is signed: a low byte of 0x80 or more would
    // otherwise turn negative and spoil the high byte.
    return static_cast<std::uint8_t>(bytes[16]) | static_cast<std::uint8_t>(bytes[17]) << 8;
}

TEST(FliFormats, EveryFrameOfAGifShowsForItsDelay)
{
    test::TempDir dir;
    std::vector<Indexed> film{bands(0), bands(1), bands(2), bands(3)};
    // GIF delays count hundredths of a second, so 10 is 100 ms and the whole film lasts 500 ms.
    dir.write("film.gif", gif(film, {10, 10, 20, 10}));
    struct Case {
        const char* name;
        // A given speed takes one FLI frame from each GIF frame whatever the delays. The range
        // counts FLI frames, not GIF frames: frames 3 and 4 of 0, 1, 2, 2, 3 both show GIF frame
        // 2.
        std::string options;
        int speed;
        std::vector<std::size_t> shown; // the GIF frame that each FLI frame shows
        std::string err;
    } const cases[] = {
        // 100 ms, the delay most frames have, is speed 7 (97.6 ms): the
        // 200 ms frame shows twice.
        {"delays", "", 7, {0, 1, 2, 2, 3}, "film.gif: frames of 100 ms: speed 7 (97.6 ms"},
        {"--speed given", "--speed 3 ", 3, {0, 1, 2, 3}, ""},
        {"--first and --last", "--first 3 --last 4 ", 7, {2, 2}, "speed 7"},
    };
    for (const Case& c : cases) {
        ToolRun made =
            fli(dir, "make " + c.options + dir.file("out.fli") + " " + dir.file("film.gif"));
        ASSERT_EQ(made.status, 0) << c.name << ": " << made.err;
        EXPECT_TRUE(has(made.err, c.err)) << c.name << ": " << made.err;
        EXPECT_EQ(speed_of(dir, "out.fli"), c.speed) << c.name;
        std::vector<Indexed> got = frames_of(dir, dir.file("out.fli"));
        // Must stop the case on a mismatch, since the loop below indexes c.shown with positions in
        // got.
        ASSERT_EQ(got.size(), c.shown.size()) << c.name;
        for (std::size_t f = 0; f < got.size(); ++f) {
            EXPECT_TRUE(same_colours(got[f], film[c.shown[f]])) << c.name << ", frame " << f + 1;
        }
    }
}

// Each FLI frame is expected to show the video picture on screen at the moment that frame starts,
// so pictures are dropped or repeated when the two rates differ.
TEST(FliFormats, AVideoShowsAtEachFrameThePictureOnScreenThen)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    // Ten frames of 40 ms, each a colour of its own, stored losslessly.
    test::TempDir dir;
    std::vector<Indexed> film;
    for (unsigned f = 0; f < 10; ++f) {
        film.push_back(bands(f));
        ASSERT_TRUE(test::write_indexed(dir.file("in" + std::to_string(f) + ".png"), film.back()));
    }
    // The image sequence starts at in0.png. FFV1 in an RGB pixel format loses nothing, which the
    // exact colour comparison below needs; a conversion to YUV could shift values.
    std::string command = "ffmpeg -v error -nostdin -framerate 25 -i " + dir.file("in%d.png") +
                          " -c:v ffv1 -pix_fmt bgr0 -y " + dir.file("clip.mkv");
    ASSERT_EQ(std::system(command.c_str()), 0);
    struct Case {
        const char* name;
        std::string options;
        // The speed is the nearest whole number of steps of about 13.95 ms. 25 frames a second is
        // 40 / 13.95 = 2.87, so 3; 12.5 is 80 / 13.95 = 5.74, so 6; 50 is 20 / 13.95 = 1.43, so 1.
        int speed;
        std::string err;
        long first = 1;
    } const cases[] = {
        {"the video's rate", "", 3, "clip.mkv: 25 frames a second: speed 3 (41.8 ms"},
        {"--fps 12.5", "--fps 12.5 ", 6, "--fps 12.5 is speed 6 (83.7 ms a frame, 11.95 frames"},
        {"--fps 50", "--fps 50 ", 1, "--fps 50 is speed 1 (13.9 ms"},
        {"--first 3 --last 5", "--first 3 --last 5 ", 3, "", 3},
    };
    for (const Case& c : cases) {
        ToolRun made =
            fli(dir, "make " + c.options + dir.file("out.fli") + " " + dir.file("clip.mkv"));
        ASSERT_EQ(made.status, 0) << c.name << ": " << made.err;
        EXPECT_TRUE(has(made.err, c.err)) << c.name << ": " << made.err;
        // The expected pictures below are worked out from c.speed, so they mean nothing if the
        // file has another speed.
        ASSERT_EQ(speed_of(dir, "out.fli"), c.speed) << c.name;
        // Frame k (from 0) plays at k periods: the video's picture then.
        double period = c.speed * SPEED_STEP;
        // The film lasts 0.4 s. At speed 6 the frames start at 0, 83.7, 167.4, 251.0 and 334.7 ms
        // and show pictures 0, 2, 4, 6 and 8. At speed 1 there are 29 frames, most pictures
        // showing three times. The range case runs k from 2 to 4, as its times still count from
        // the start of the whole film. The 1e-9 keeps a start that falls on a picture boundary
        // from rounding down to the picture before.
        std::vector<std::size_t> shown;
        for (int k = static_cast<int>(c.first) - 1; k * period < 0.4 && (c.first == 1 || k < 5);
             ++k)
            shown.push_back(static_cast<std::size_t>(std::floor(k * period / 0.04 + 1e-9)));
        std::vector<Indexed> got = frames_of(dir, dir.file("out.fli"));
        ASSERT_EQ(got.size(), shown.size()) << c.name;
        for (std::size_t f = 0; f < got.size(); ++f) {
            EXPECT_TRUE(same_colours(got[f], film[shown[f]]))
                << c.name << ", frame " << f + 1 << " shows video frame " << shown[f];
        }
    }
}

// JPEG is lossy, so this test bounds the mean error where the others ask for equal colours.
TEST(FliFormats, AJpegComesInCloseToItsPicture)
{
    if (!have_ffmpeg())
        GTEST_SKIP() << "ffmpeg is not installed";
    test::TempDir dir;
    Bytes rgb(64000 * 3);
    // Blocks of 40 x 40 in 40 colours.
    for (std::size_t i = 0; i < 64000; ++i) {
        // Eight blocks across and five down, numbered row by row. Column 100 of row 50 is in block
        // 2 + 1 * 8 = 10, with the colour 114, 142, 205.
        std::size_t block = i % 320 / 40 + i / 320 / 40 * 8;
        rgb[3 * i] = static_cast<std::uint8_t>(block * 37 % 256);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(block * 91 % 256);
        rgb[3 * i + 2] = static_cast<std::uint8_t>(255 - block * 5);
    }
    ASSERT_TRUE(test::write_colour(dir.file("in.png"), rgb, PNG_FORMAT_RGB));
    std::string command =
        "ffmpeg -v error -nostdin -i " + dir.file("in.png") + " -q:v 2 -y " + dir.file("in.jpg");
    ASSERT_EQ(std::system(command.c_str()), 0);
    ToolRun made = fli(dir, "make " + dir.file("out.fli") + " " + dir.file("in.jpg"));
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(has(made.out, "1 frame,")) << made.out;
    std::vector<Indexed> got = frames_of(dir, dir.file("out.fli"));
    ASSERT_EQ(got.size(), 1u);
    // Sums the absolute differences of red, green and blue over all pixels; the check divides by
    // the 192,000 values. The casts to int are needed because c is unsigned and a negative
    // difference would wrap to a huge number.
    double error = 0;
    for (std::size_t i = 0; i < 64000; ++i) {
        unsigned c = colour(got[0], i);
        error += std::abs(static_cast<int>(c >> 16) - rgb[3 * i]) +
                 std::abs(static_cast<int>(c >> 8 & 0xFF) - rgb[3 * i + 1]) +
                 std::abs(static_cast<int>(c & 0xFF) - rgb[3 * i + 2]);
    }
    EXPECT_LT(error / (64000 * 3), 4.0) << "mean error per colour value";
}

// Three images become a.fli, its frames come out as four files with the ring frame, and those four
// go back in. Make has to recognise the fourth and leave it out, or the film would grow by a frame
// on each round trip.
TEST(FliFormats, FramesOutAndBackInKeepTheFrameCount)
{
    test::TempDir dir;
    std::string inputs;
    for (unsigned f = 0; f < 3; ++f) {
        ASSERT_TRUE(test::write_indexed(dir.file("in" + std::to_string(f) + ".png"), bands(f)));
        inputs += " " + dir.file("in" + std::to_string(f) + ".png");
    }
    ASSERT_EQ(fli(dir, "make " + dir.file("a.fli") + inputs).status, 0);
    ASSERT_EQ(fli(dir, "frames " + dir.file("a.fli") + " " + dir.file("out")).status, 0);
    ASSERT_TRUE(std::filesystem::exists(frame_png(dir.file("out"), 4))) << "the ring frame";
    std::string out;
    for (std::size_t n = 1; n <= 4; ++n)
        out += " " + frame_png(dir.file("out"), n);

    ToolRun back = fli(dir, "make " + dir.file("b.fli") + out);
    ASSERT_EQ(back.status, 0) << back.err;
    EXPECT_TRUE(has(back.out, "3 frames")) << back.out;
    EXPECT_TRUE(has(back.err, frame_png(dir.file("out"), 4) +
                                  ": the ring frame that fli frames wrote, the first image again: "
                                  "left out"))
        << back.err;
    // Equal bytes prove more than an equal count: header, palettes and picture data all survive
    // the round trip.
    EXPECT_EQ(dir.read("b.fli"), dir.read("a.fli"));

    // The first image again at the end, not a ring frame of fli frames: kept.
    ToolRun again = fli(dir, "make " + dir.file("c.fli") + inputs + " " + dir.file("in0.png"));
    EXPECT_TRUE(has(again.out, "4 frames")) << again.out;
    // A ring frame after other frames than the ones it closed: kept.
    ToolRun other = fli(dir, "make " + dir.file("d.fli") + " " + frame_png(dir.file("out"), 2) +
                                 " " + frame_png(dir.file("out"), 4));
    EXPECT_TRUE(has(other.out, "2 frames")) << other.out;
}

TEST(FliFormats, FrameNamesArePaddedToTheRecordCountAndRangesChooseThem)
{
    // 10,000 frames and the ring frame: names of five digits.
    test::TempDir dir;
    test::FliFile file;
    // One black frame and 10,000 without chunks make 10,001 records, the last of which is the ring
    // frame. Frames without chunks keep so long a film small.
    file.add(test::fli_frame({test::fli_black()}));
    for (int f = 0; f < 10000; ++f)
        file.add(test::fli_frame({}));
    dir.write("long.fli", file.bytes());
    struct Case {
        const char* name;
        // The --last case ends before the ring frame, so none is written even without --no-ring.
        // Its single file still has five digits, as the padding follows the whole film and not the
        // range.
        std::string options;
        std::vector<std::string> files;
        std::string out;
    } const cases[] = {
        {"ring frame",
         "--first 9999 ",
         {"frame_09999.png", "frame_10000.png", "frame_10001.png"},
         "3 frames written"},
        {"--no-ring",
         "--no-ring --first 9999 ",
         {"frame_09999.png", "frame_10000.png"},
         "2 frames written to " + dir.file("d") + " (the ring frame left out)"},
        {"--last", "--first 2 --last 2 ", {"frame_00002.png"}, "1 frame written"},
    };
    for (const Case& c : cases) {
        // The whole directory is listed below, so files from the case before would count as output
        // of this one.
        std::filesystem::remove_all(dir.file("d"));
        ToolRun r = fli(dir, "frames " + c.options + dir.file("long.fli") + " " + dir.file("d"));
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_TRUE(has(r.out, c.out)) << c.name << ": " << r.out;
        std::vector<std::string> got;
        for (const auto& e : std::filesystem::directory_iterator(dir.file("d")))
            got.push_back(e.path().filename().string());
        // A directory iterator gives names in no set order, while c.files is in ascending order.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.files) << c.name;
    }
}

// Status 2 marks arguments that are wrong in themselves, and status 1 a range that fails only once
// the number of frames is known. The last case names an a.fli that this test never makes, so the
// option has to be refused ahead of any complaint about the file.
TEST(FliFormats, OptionsOfSpeedAndRangeAreChecked)
{
    test::TempDir dir;
    ASSERT_TRUE(test::write_indexed(dir.file("a.png"), bands(0)));
    const std::string tail = " " + dir.file("x.fli") + " " + dir.file("a.png");
    struct Case {
        const char* name;
        std::string arguments;
        int status;
        std::string err;
    } const cases[] = {
        {"--speed and --fps", "make --speed 3 --fps 10" + tail, 2, "give --speed or --fps"},
        {"--fps 0", "make --fps 0" + tail, 2, "--fps takes a number"},
        {"--fps not a number", "make --fps fast" + tail, 2, "--fps takes a number"},
        {"--last before --first", "make --first 3 --last 2" + tail, 2, "--last comes before"},
        {"--first past the end", "make --first 2" + tail, 1, "--first 2: the images make 1 frame"},
        {"frames --first 0", "frames --first 0 " + dir.file("a.fli") + " " + dir.file("d"), 2,
         "--first takes a frame number"},
    };
    for (const Case& c : cases) {
        ToolRun r = fli(dir, c.arguments);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_TRUE(has(r.err, c.err)) << c.name << ": " << r.err;
        // A refused command must leave no output file. Nothing removes x.fli between cases, so one
        // written by any case would fail the later ones too.
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.fli"))) << c.name;
    }
}

} // namespace
} // namespace tandemix
