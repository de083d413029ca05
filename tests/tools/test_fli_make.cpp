// SPDX-License-Identifier: MIT
// fli make as a user runs it: PNG images in, an FLI file out, read back with
// fli frames and with ffmpeg; exit statuses and messages.
#include "tests/support/temp_dir.h"
#include "tests/tools/fli_run.h"
#include "tests/tools/pictures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace tandemix {
namespace {

using test::Bytes;
using test::eight_bits;
using test::fli;
using test::frame_png;
using test::has;
using test::Indexed;
using test::read_frame;
using test::ToolRun;
using test::write_colour;
using test::write_indexed;

// A cycling palette over pictures whose stripes move and change.
std::vector<Indexed> indexed_film(std::size_t frames)
{
    // Each call builds the same film from the start: the generator has a fixed seed and is drawn
    // once a pixel in frame order, so indexed_film(3) equals the first three pictures of
    // indexed_film(6).
    std::vector<Indexed> film(frames);
    std::mt19937 random(12);
    for (std::size_t f = 0; f < frames; ++f) {
        for (std::size_t e = 0; e < 256; ++e) {
            // The values before eight_bits stay within 0 to 63, the range a 6-bit palette holds,
            // so they can be compared exactly after a trip through an FLI file. Red moves three
            // entries a frame, blue changes by one step a frame and green stands still. Entry 10
            // of frame 2 has red (10 + 6) % 64 = 16, green 10 / 4 = 2 and blue (70 + 2) % 64 = 8.
            film[f].palette[3 * e] = eight_bits(static_cast<unsigned>((e + f * 3) % 64));
            film[f].palette[3 * e + 1] = eight_bits(static_cast<unsigned>(e / 4));
            film[f].palette[3 * e + 2] = eight_bits(static_cast<unsigned>((e * 7 + f) % 64));
        }
        for (std::size_t i = 0; i < 64000; ++i) {
            std::size_t x = i % 320, y = i / 320;
            // Stripes 6 pixels wide and 9 high move on by one index a frame, and about one pixel
            // in 16 is raised by 50 as noise. The largest result is 199 + 50 = 249, so the cast to
            // a byte loses nothing. The last pixel of frame 2 is 319 / 6 + 199 / 9 + 2 = 53 + 22 +
            // 2 = 77, or 127 with noise.
            film[f].indices[i] = static_cast<std::uint8_t>((x / 6 + y / 9 + f) % 200 +
                                                           (random() % 16 == 0 ? 50 : 0));
        }
    }
    return film;
}

// Checks one film by two readers: first fli frames, whose PNG files must give back every index and
// palette entry, then ffmpeg on the same FLI file, so that an error shared by fli's writer and
// reader would still show.
TEST(FliMake, IndexedImagesComeBackWithTheirIndicesAndPalettes)
{
    test::TempDir dir;
    std::vector<Indexed> film = indexed_film(6);
    std::string inputs;
    for (std::size_t f = 0; f < film.size(); ++f) {
        // The inputs are numbered from 0, while the pictures fli frames writes are numbered from
        // 1; hence the f + 1 in the checks below.
        std::string png = dir.file("in" + std::to_string(f) + ".png");
        ASSERT_TRUE(write_indexed(png, film[f]));
        inputs += " " + png;
    }
    ToolRun made = fli(dir, "make " + dir.file("out.fli") + inputs);
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(has(made.out, "6 frames")) << made.out;
    EXPECT_EQ(made.err, "") << "no progress line for a short sequence";
    EXPECT_EQ(fli(dir, "check " + dir.file("out.fli")).status, 0);

    ToolRun frames = fli(dir, "frames " + dir.file("out.fli") + " " + dir.file("frames"));
    ASSERT_EQ(frames.status, 0) << frames.err;
    // The bound is <= because six pictures make seven frames: f = 6 is the ring frame, compared
    // with film[0].
    for (std::size_t f = 0; f <= film.size(); ++f) {
        const Indexed& want = film[f < film.size() ? f : 0]; // the ring frame shows frame 1
        Indexed got;
        // This must stop the test on failure, as the comparisons after it would otherwise look at
        // a picture that was never read.
        ASSERT_TRUE(read_frame(frame_png(dir.file("frames"), f + 1), got)) << "frame " << f + 1;
        EXPECT_TRUE(got.indices == want.indices) << "frame " << f + 1;
        EXPECT_TRUE(got.palette == want.palette) << "frame " << f + 1;
    }
    // The ring frame is number 7, so number 8 is the first name that must not exist.
    EXPECT_FALSE(std::filesystem::exists(frame_png(dir.file("frames"), film.size() + 2)));

    // The skip leaves the test at this point, so it stands after all the checks that need fli
    // alone; those count on a host without ffmpeg too.
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    // With pal8 raw video, each frame is 64000 index bytes followed by 256 palette entries of four
    // bytes, 1024 in all. The option -nostdin keeps ffmpeg from reading the terminal, and -y lets
    // it write over an existing file without a question.
    std::string command = "ffmpeg -v error -nostdin -i " + dir.file("out.fli") +
                          " -f rawvideo -pix_fmt pal8 -y " + dir.file("out.raw");
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string raw = dir.read("out.raw");
    // Seven frames of 65024 bytes make 455168. The exact size is asserted because the pointer
    // arithmetic below relies on it to stay inside the string.
    ASSERT_EQ(raw.size(), (film.size() + 1) * (64000 + 1024));
    for (std::size_t f = 0; f <= film.size(); ++f) {
        const Indexed& want = film[f < film.size() ? f : 0];
        const char* at = raw.data() + f * (64000 + 1024);
        // The bytes of a std::string are char, which may be signed: an index of 200 would then
        // read as -56, so each is cast before it is compared.
        EXPECT_TRUE(
            std::equal(want.indices.begin(), want.indices.end(), at,
                       [](std::uint8_t a, char b) { return a == static_cast<std::uint8_t>(b); }))
            << "ffmpeg frame " << f + 1;
        // One flag gathers the 768 comparisons, so a wrong palette gives one failure a frame and
        // not hundreds.
        bool palette = true;
        for (std::size_t e = 0; e < 256; ++e) {
            for (std::size_t c = 0; c < 3; ++c) {
                // ffmpeg's entries lie in memory as blue, green, red and a fourth byte, while ours
                // are red, green, blue; 2 - c turns the order round. Red of entry 1 is byte 64000
                // + 4 + 2 = 64006, compared with palette[3]. The fourth byte is not compared.
                palette = palette && static_cast<std::uint8_t>(at[64000 + 4 * e + 2 - c]) ==
                                         want.palette[3 * e + c];
            }
        }
        EXPECT_TRUE(palette) << "ffmpeg frame " << f + 1 << ": palette";
    }
}

// A picture of at most 200 colours, each shown exactly by 6-bit values.
Bytes few_colours(std::size_t shift)
{
    // The fixed seed gives the same 200 colours on every call. Only the shift differs between
    // pictures, so a whole film of them still fits one palette.
    std::mt19937 random(31);
    std::vector<std::array<std::uint8_t, 3>> colours(200);
    for (auto& c : colours) {
        for (auto& v : c)
            v = eight_bits(static_cast<unsigned>(random() % 64));
    }
    Bytes rgb(64000 * 3);
    for (std::size_t i = 0; i < 64000; ++i) {
        // Blocks of 8 x 8 pixels take one colour each: column 0 to 39, plus three times row 0 to
        // 24, plus the shift. The last block with shift 3 takes colour 39 + 72 + 3 = 114; the
        // remainder keeps larger shifts inside the table.
        const auto& c = colours[(i % 320 / 8 + i / 320 / 8 * 3 + shift) % 200];
        std::copy(c.begin(), c.end(), rgb.begin() + static_cast<long>(3 * i));
    }
    return rgb;
}

// Makes a film of colour, grey and alpha pictures whose colours together fit 256 entries, so the
// common palette needs no approximation and the colour pictures can be compared exactly. Indices
// are free to differ from run to run of the palette's order; only the colours they lead to are
// compared.
TEST(FliMake, TrueColourImagesShareOnePalette)
{
    test::TempDir dir;
    std::vector<Bytes> film;
    std::string inputs;
    for (std::size_t f = 0; f < 4; ++f) {
        film.push_back(few_colours(f));
        ASSERT_TRUE(
            write_colour(dir.file("in" + std::to_string(f) + ".png"), film.back(), PNG_FORMAT_RGB));
        inputs += " " + dir.file("in" + std::to_string(f) + ".png");
    }
    // A grey picture and one with alpha, composited over black; with them
    // the pictures hold 218 colours at most.
    Bytes grey(64000), rgba(64000 * 4);
    for (std::size_t i = 0; i < 64000; ++i) {
        // Sixteen grey bars, each 20 pixels wide, from 6-bit value 0 to 60 in steps of 4. Together
        // with 200 colours, red and black they give the 218 above.
        grey[i] = eight_bits(static_cast<unsigned>(i % 320 / 20 * 4));
        rgba[4 * i] = 255;
        rgba[4 * i + 1] = 0;
        rgba[4 * i + 2] = 0;
        // The upper 100 rows are opaque and the lower 100 fully transparent, but red stays 255 in
        // both, so ignoring alpha would show as red in the lower half.
        rgba[4 * i + 3] = i < 32000 ? 255 : 0;
    }
    ASSERT_TRUE(write_colour(dir.file("grey.png"), grey, PNG_FORMAT_GRAY));
    ASSERT_TRUE(write_colour(dir.file("alpha.png"), rgba, PNG_FORMAT_RGBA));
    // The order of the inputs fixes the numbers used below: got[0] to got[3] are the colour
    // pictures, got[4] the grey one and got[5] the one with alpha. The ring frame after them is
    // not read.
    inputs += " " + dir.file("grey.png") + " " + dir.file("alpha.png");

    ASSERT_EQ(fli(dir, "make " + dir.file("out.fli") + inputs).status, 0);
    ASSERT_EQ(fli(dir, "frames " + dir.file("out.fli") + " " + dir.file("frames")).status, 0);
    std::vector<Indexed> got(6);
    for (std::size_t f = 0; f < got.size(); ++f) {
        ASSERT_TRUE(read_frame(frame_png(dir.file("frames"), f + 1), got[f])) << f;
        EXPECT_TRUE(got[f].palette == got[0].palette)
            << "frame " << f + 1 << ": the shared palette";
    }
    // Looks a pixel's colour up through the palette: pixel i with index 7 has its channels at
    // palette[21] to palette[23].
    auto colour = [](const Indexed& p, std::size_t i, std::size_t c) {
        return p.palette[3 * p.indices[i] + c];
    };
    for (std::size_t f = 0; f < film.size(); ++f) {
        // Wrong channel values are counted, up to 192000 a picture, so a failure tells how far the
        // picture is off in a single line.
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < 64000; ++i) {
            for (std::size_t c = 0; c < 3; ++c)
                wrong += colour(got[f], i, c) != film[f][3 * i + c];
        }
        EXPECT_EQ(wrong, 0u) << "frame " << f + 1 << ": 200 colours come back exactly";
    }
    // Pixel 319 is the end of the first row, in the last and brightest bar: 319 / 20 * 4 = 60
    // before eight_bits. First and last channel must agree for it to be grey.
    EXPECT_EQ(colour(got[4], 319, 0), grey[319]) << "grey";
    EXPECT_EQ(colour(got[4], 319, 2), grey[319]) << "grey";
    EXPECT_EQ(colour(got[5], 0, 0), 255) << "opaque red";
    EXPECT_EQ(colour(got[5], 63999, 0), 0) << "transparent over black";
}

TEST(FliMake, DitheringIsOffUnlessAsked)
{
    // A smooth three-colour gradient of far more than 256 colours: without
    // dithering, equal colours in the picture get equal indices.
    test::TempDir dir;
    Bytes rgb(64000 * 3);
    for (std::size_t i = 0; i < 64000; ++i) {
        std::size_t x = i % 320, y = i / 320;
        // Each channel runs over the full 0 to 255: x ends at 319, y % 100 at 99 and their sum at
        // 418, the three divisors. The remainder y % 100 makes the lower half of the picture
        // repeat the upper.
        rgb[3 * i] = static_cast<std::uint8_t>(x * 255 / 319);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(y % 100 * 255 / 99);
        rgb[3 * i + 2] = static_cast<std::uint8_t>((x + y % 100) * 255 / 418);
    }
    ASSERT_TRUE(write_colour(dir.file("in.png"), rgb, PNG_FORMAT_RGB));
    struct Case {
        const char* name;
        const char* option;
        bool equal_colours_equal_indices;
    } const cases[] = {{"default", "", true}, {"--dither", " --dither", false}};
    for (const Case& c : cases) {
        ASSERT_EQ(fli(dir, std::string("make") + c.option + " " + dir.file("out.fli") + " " +
                               dir.file("in.png"))
                      .status,
                  0)
            << c.name;
        // Both cases use the same folder, and fli frames refuses one that already holds frames;
        // without this the second case would fail with status 2.
        std::filesystem::remove_all(dir.file("frames"));
        ASSERT_EQ(fli(dir, "frames " + dir.file("out.fli") + " " + dir.file("frames")).status, 0)
            << c.name;
        Indexed got;
        ASSERT_TRUE(read_frame(frame_png(dir.file("frames"), 1), got)) << c.name;
        // Rows y and y + 100 hold the same colours.
        bool equal = true;
        // An offset of 32000 pixels is 100 rows of 320. One differing pair is enough to make the
        // flag false, which is what the --dither case expects.
        for (std::size_t i = 0; i < 32000; ++i)
            equal = equal && got.indices[i] == got.indices[i + 32000];
        EXPECT_EQ(equal, c.equal_colours_equal_indices) << c.name;
    }
}

constexpr unsigned FLI_MAGIC = 0xAF11, FLC_MAGIC = 0xAF12;

// The header's magic, width and speed of the file at `path` (FLI's speed is
// 16-bit, FLC's 32-bit).
struct Header {
    // The defaults stand for a header that could not be read. Speed starts at -1 because 0 could
    // be a stored value.
    unsigned magic = 0, width = 0;
    long speed = -1;
};
Header header_of(const test::TempDir& dir, const std::string& name)
{
    const std::string bytes = dir.read(name);
    Header h;
    // A file shorter than the 128-byte header gives the defaults, so the caller's comparison fails
    // and nothing is read past the end.
    if (bytes.size() < 128) {
        return h;
    }
    // Reads n bytes at an offset, lowest byte first in the file, by going from the last byte down:
    // 12 AF at offset 4 becomes AF and then AF12. The cast keeps a char above 127 from being
    // extended with its sign.
    auto u = [&](std::size_t at, std::size_t n) {
        unsigned long v = 0;
        for (std::size_t i = n; i-- > 0;)
            v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
        return v;
    };
    h.magic = static_cast<unsigned>(u(4, 2));
    h.width = static_cast<unsigned>(u(8, 2));
    // The magic has to be read before this line, as it decides how many bytes the speed takes.
    h.speed = static_cast<long>(u(16, h.magic == 0xAF12 ? 4 : 2));
    return h;
}

// Runs a table of output names, options and picture sizes. An accepted case is judged by the
// header of the file made, a refused one by its status, its whole message and the absence of a
// file.
TEST(FliMake, TheKindOfFileFollowsTheName)
{
    test::TempDir dir;
    ASSERT_TRUE(write_indexed(dir.file("vga.png"), test::noise_picture(3)));
    ASSERT_TRUE(
        write_colour(dir.file("big.png"), Bytes(640 * 480 * 3, 40), PNG_FORMAT_RGB, 640, 480));
    const std::string vga = dir.file("vga.png"), big = dir.file("big.png");
    struct Case {
        // The case's out is a name inside the temporary folder, while images holds full paths,
        // since one case gives two of them.
        const char* name;
        std::string options, out, images;
        int status;
        std::string err;    // the whole of standard error where status is not 0
        unsigned magic = 0; // of the file made
        unsigned width = 0;
    } const cases[] = {
        {"a .flc name", "", "x.flc", vga, 0, "", FLC_MAGIC, 320},
        {"in capitals", "", "x.FLC", vga, 0, "", FLC_MAGIC, 320},
        {"--flc and a .flc name", "--flc ", "x.flc", vga, 0, "", FLC_MAGIC, 320},
        {"a large picture and a .flc name", "", "x.flc", big, 0, "", FLC_MAGIC, 640},
        {"a .fli name", "", "x.fli", vga, 0, "", FLI_MAGIC, 320},
        {"another name", "", "x.anim", vga, 0, "", FLI_MAGIC, 320},
        {"another name with --flc", "--flc ", "x.anim", vga, 0, "", FLC_MAGIC, 320},
        {"--flc with a .fli name", "--flc ", "x.fli", vga, 2,
         "fli make: " + dir.file("x.fli") +
             ": --flc asks for an FLC file, but the name ends in "
             ".fli; name it " +
             dir.file("x.flc") +
             " (the kind of file follows the name), or leave "
             "out --flc (fli make --help)\n"},
        {"--flc with a .FLI name", "--flc ", "x.FLI", vga, 2,
         "fli make: " + dir.file("x.FLI") +
             ": --flc asks for an FLC file, but the name ends in "
             ".fli; name it " +
             dir.file("x.FLC") +
             " (the kind of file follows the name), or leave "
             "out --flc (fli make --help)\n"},
        {"a large picture and a .fli name", "", "x.fli", big, 1,
         "fli make: " + big +
             ": 640 x 480 pixels; every image must be 320 x 200 for an FLI "
             "file; name the output " +
             dir.file("x.flc") + " for an FLC file of 640 x 480\n"},
        {"a large picture and another name", "", "x.anim", big, 1,
         "fli make: " + big +
             ": 640 x 480 pixels; every image must be 320 x 200 for an FLI "
             "file; give --flc (or an output name ending in .flc) for an FLC file of 640 x 480\n"},
        // After a first picture of 320 x 200 an FLC file would refuse it too.
        {"a large picture after a small one", "", "x.fli", vga + " " + big, 1,
         "fli make: " + big + ": 640 x 480 pixels; every image must be 320 x 200\n"},
    };
    for (const Case& c : cases) {
        // Several cases share a name such as x.fli. A file left by an accepted case would make a
        // later refused case seem to have written one.
        std::filesystem::remove(dir.file(c.out));
        ToolRun r = fli(dir, "make " + c.options + dir.file(c.out) + " " + c.images);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        if (c.status != 0) {
            EXPECT_EQ(r.err, c.err) << c.name;
            EXPECT_FALSE(std::filesystem::exists(dir.file(c.out))) << c.name << ": no file made";
            continue;
        }
        const Header h = header_of(dir, c.out);
        EXPECT_EQ(h.magic, c.magic) << c.name;
        EXPECT_EQ(h.width, c.width) << c.name;
        EXPECT_EQ(fli(dir, "check " + dir.file(c.out)).status, 0) << c.name;
    }
}

// The bytes of `name` with the header's speed zeroed, to compare pictures.
std::string without_speed(const test::TempDir& dir, const std::string& name)
{
    std::string bytes = dir.read(name);
    if (bytes.size() >= 20) {
        // Four bytes are cleared for both kinds of file, though an FLI file's speed takes only the
        // first two. Both sides of a comparison go through this function, so they are treated
        // alike.
        std::fill(bytes.begin() + 16, bytes.begin() + 20, '\0');
    }
    return bytes;
}

// Sends the same three pictures through make, frames and make again, within one kind of file and
// across the two. The PNG files themselves have to carry the speed, because the second make is
// given nothing else to learn it from.
TEST(FliMake, FramesThenMakeKeepTheSpeedAndThePictures)
{
    test::TempDir dir;
    std::string inputs;
    const std::vector<Indexed> film = indexed_film(3);
    for (std::size_t f = 0; f < film.size(); ++f) {
        ASSERT_TRUE(write_indexed(dir.file("in" + std::to_string(f) + ".png"), film[f]));
        inputs += " " + dir.file("in" + std::to_string(f) + ".png");
    }
    ASSERT_EQ(fli(dir, "make --speed 4 " + dir.file("four.fli") + inputs).status, 0);
    ASSERT_EQ(fli(dir, "make --speed 50 " + dir.file("fifty.flc") + inputs).status, 0);
    ASSERT_EQ(fli(dir, "frames " + dir.file("four.fli") + " " + dir.file("f4")).status, 0);
    ASSERT_EQ(fli(dir, "frames " + dir.file("fifty.flc") + " " + dir.file("f50")).status, 0);
    const std::string f4 = dir.file("f4"), f50 = dir.file("f50");
    // Three pictures give four files in each folder, so a pattern that takes in the whole folder
    // also hands make the ring frame, number 4. It must be left out, or the new animation would be
    // a picture longer than the old.
    const std::string ring4 = "fli make: " + f4 +
                              "/frame_0004.png: the ring frame that fli frames wrote, the first "
                              "image again: left out\n";
    const std::string ring50 = "fli make: " + f50 +
                               "/frame_0004.png: the ring frame that fli frames wrote, the first "
                               "image again: left out\n";
    struct Case {
        const char* name;
        std::string arguments; // after "make "
        std::string out;
        // The speed expected is in the unit of the file made. An FLI step is 55.8 / 4 = 13.95 ms,
        // so speed 4 becomes 56 ms in an FLC file, and 50 ms becomes 50 / 13.95 = 3.6, rounded to
        // 4, in an FLI file.
        long speed;
        // Left empty where pictures of both folders are joined, since no earlier file holds those
        // six pictures to compare with.
        std::string same_as; // the file of the same pictures
        std::string err;
    } const cases[] = {
        {"an FLI file again", dir.file("again.fli") + " " + f4 + "/frame_*.png", "again.fli", 4,
         "four.fli",
         ring4 + "fli make: " + f4 +
             "/frame_0001.png: the speed fli frames recorded: speed 4 (55.8 ms a frame, 17.93 "
             "frames a second)\n"},
        {"an FLC file again", dir.file("again.flc") + " " + f50 + "/frame_*.png", "again.flc", 50,
         "fifty.flc",
         ring50 + "fli make: " + f50 +
             "/frame_0001.png: the speed fli frames recorded: speed 50 ms (20.00 frames a "
             "second)\n"},
        {"an FLI file's speed for an FLC file", dir.file("cross.flc") + " " + f4 + "/frame_*.png",
         "cross.flc", 56, "fifty.flc",
         ring4 + "fli make: " + f4 +
             "/frame_0001.png: fli frames recorded an FLI file's speed 4: speed 56 ms (17.86 "
             "frames a second)\n"},
        {"an FLC file's speed for an FLI file", dir.file("cross.fli") + " " + f50 + "/frame_*.png",
         "cross.fli", 4, "four.fli",
         ring50 + "fli make: " + f50 +
             "/frame_0001.png: fli frames recorded an FLC file's speed of 50 ms: speed 4 (55.8 "
             "ms a frame, 17.93 frames a second)\n"},
        {"--speed wins", "--speed 9 " + dir.file("nine.fli") + " " + f4 + "/frame_*.png",
         "nine.fli", 9, "four.fli", ring4},
        // Pictures of two animations: the first's speed, and a note of the other.
        {"two speeds",
         dir.file("two.fli") + " " + f4 + "/frame_000[123].png " + f50 + "/frame_000[123].png",
         "two.fli", 4, "",
         "fli make: " + f4 +
             "/frame_0001.png: the speed fli frames recorded: speed 4 (55.8 ms a frame, 17.93 "
             "frames a second)\nfli make: " +
             f50 + "/frame_0001.png: fli frames recorded another speed than in " + f4 +
             "/frame_0001.png; that of " + f4 + "/frame_0001.png is kept (--speed chooses one)\n"},
    };
    for (const Case& c : cases) {
        ToolRun r = fli(dir, "make " + c.arguments);
        ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(header_of(dir, c.out).speed, c.speed) << c.name;
        if (!c.same_as.empty()) {
            // The speed is blanked on both sides because it may rightly differ: cross.flc has 56
            // and fifty.flc 50, yet all other bytes must be equal.
            EXPECT_TRUE(without_speed(dir, c.out) == without_speed(dir, c.same_as))
                << c.name << ": the same pictures as " << c.same_as;
        }
    }
    // Frames out and back in at their own speed give the very same file.
    EXPECT_EQ(dir.read("again.fli"), dir.read("four.fli"));
    EXPECT_EQ(dir.read("again.flc"), dir.read("fifty.flc"));
}

// Covers the default and the chosen speed, the progress line of a long sequence, and then a table
// of help and refused command lines.
TEST(FliMake, SpeedProgressHelpAndErrors)
{
    test::TempDir dir;
    Indexed p;
    ASSERT_TRUE(write_indexed(dir.file("a.png"), p));
    // One column too wide, the nearest miss to the size an FLI file takes.
    ASSERT_TRUE(write_colour(dir.file("wide.png"), Bytes(321 * 200 * 3), PNG_FORMAT_RGB, 321, 200));
    // The name ends in .png but the bytes do not form one, so the refusal has to come from the
    // content.
    dir.write("text.png", "not a picture at all");

    ASSERT_EQ(fli(dir, "make " + dir.file("five.fli") + " " + dir.file("a.png")).status, 0);
    // Offset 16 is the low byte of the header's speed; values as small as 5 and 12 fit in it, so
    // one byte is enough to compare.
    EXPECT_EQ(dir.read("five.fli")[16], 5) << "default speed";
    ASSERT_EQ(
        fli(dir, "make --speed 12 " + dir.file("twelve.fli") + " " + dir.file("a.png")).status, 0);
    EXPECT_EQ(dir.read("twelve.fli")[16], 12);

    // The same picture sixty times is long enough for progress to be reported, whereas the six
    // pictures of the first test must give none.
    std::string many;
    for (int i = 0; i < 60; ++i)
        many += " " + dir.file("a.png");
    ToolRun long_run = fli(dir, "make " + dir.file("long.fli") + many);
    EXPECT_EQ(long_run.status, 0);
    EXPECT_TRUE(has(long_run.err, "frame 60 of 60")) << long_run.err;

    struct Case {
        const char* name;
        std::string arguments;
        int status;
        std::string err; // expected in standard error; "" for an empty one
        const char* out;
    } const cases[] = {
        {"--help", "make --help", 0, "", "usage: fli make OUT.fli|OUT.flc [--speed N | --fps N]"},
        {"no arguments", "make", 2, "expected OUT (.fli or .flc) and at least one IMAGE", ""},
        {"no image", "make " + dir.file("x.fli"), 2, "expected OUT (.fli or .flc)", ""},
        {"speed not a number", "make --speed fast " + dir.file("x.fli") + " " + dir.file("a.png"),
         2, "--speed takes a whole number", ""},
        {"negative speed", "make --speed -3 " + dir.file("x.fli") + " " + dir.file("a.png"), 2,
         "--speed takes a whole number", ""},
        {"unknown option", "make --fast " + dir.file("x.fli") + " " + dir.file("a.png"), 2,
         "unknown option --fast", ""},
        {"missing image",
         "make " + dir.file("x.fli") + " " + dir.file("a.png") + " " + dir.file("none.png"), 1,
         dir.file("none.png") + ": No such file", ""},
        {"not a PNG", "make " + dir.file("x.fli") + " " + dir.file("text.png"), 1,
         dir.file("text.png") + ": not a PNG file", ""},
        {"wrong size",
         "make " + dir.file("x.fli") + " " + dir.file("a.png") + " " + dir.file("wide.png"), 1,
         dir.file("wide.png") + ": 321 x 200 pixels; every image must be 320 x 200", ""},
        {"output folder missing", "make " + dir.file("no/dir/x.fli") + " " + dir.file("a.png"), 1,
         "the folder " + dir.file("no/dir") + " does not exist (No such file or directory)", ""},
    };
    for (const Case& c : cases) {
        ToolRun r = fli(dir, c.arguments);
        EXPECT_EQ(r.status, c.status) << c.name;
        // An empty expectation is a demand of its own: the help text must leave standard error
        // empty. The other cases look for a part of the message only.
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "") << c.name;
        } else {
            EXPECT_TRUE(has(r.err, c.err)) << c.name << ": " << r.err;
        }
        EXPECT_TRUE(has(r.out, c.out)) << c.name << ": " << r.out;
        // No case in the table may create x.fli, and none removes it, so a file left by one case
        // would also fail those after it. The missing and the wide image follow a good one, which
        // shows that a failure part of the way through leaves no file either.
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.fli"))) << c.name << ": no file left";
    }
}

} // namespace
} // namespace tandemix
