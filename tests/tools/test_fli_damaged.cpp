// SPDX-License-Identifier: MIT
// fli make of damaged images: a GIF, JPEG, video or PNG cut short stops it
// with the image's name and frame and leaves OUT as it was, unless
// --accept-damaged, which takes the frames that decode and says what was
// lost; whole images, a GIF with bytes after its trailer among them, are
// taken as before.
#include "tests/support/temp_dir.h"
#include "tests/tools/fli_run.h"
#include "tests/tools/pictures.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace tandemix {
namespace {

using test::fli;
using test::has;
using test::ToolRun;

// Feeds the fli tool images cut at chosen lengths and then whole ones, and checks exit status,
// messages and what becomes of the output file. make_images writes the whole files into a TempDir
// and returns their bytes, from which the cut files are taken. A cut image is run twice, first
// without --accept-damaged, which must refuse it, then with it. JPEG and video need ffmpeg;
// without it the GIF and PNG cases still run before the test reports itself as skipped.
bool have_ffmpeg()
{
    return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

// The images of the tests, whole, in `dir`: a GIF of five frames, and, with
// ffmpeg, a JPEG and a ten-frame video.
struct Images {
    // jpeg and video stay empty without ffmpeg, and the cases that use them are added only when it
    // is there.
    std::string gif, jpeg, video, png;
};

Images make_images(const test::TempDir& dir, bool ffmpeg)
{
    std::vector<test::Indexed> film;
    // Seeds 1 to 5 give five different pictures, so a wrong frame would not look like a repeated
    // one.
    for (unsigned f = 0; f < 5; ++f) {
        film.push_back(test::noise_picture(f + 1));
    }
    dir.write("whole.gif", test::gif(film, {10, 10, 10, 10, 10}));
    EXPECT_TRUE(test::write_indexed(dir.file("whole.png"), film[0]));
    Images images{dir.read("whole.gif"), "", "", dir.read("whole.png")};
    if (!ffmpeg) {
        return images;
    }
    test::Bytes rgb(64000 * 3);
    // Red climbs from 0 to 255 across the picture and green from 0 to 255 down it; blue follows
    // the sum of both and starts again at 256.
    for (std::size_t i = 0; i < 64000; ++i) {
        rgb[3 * i] = static_cast<std::uint8_t>(i % 320 * 255 / 319);
        rgb[3 * i + 1] = static_cast<std::uint8_t>(i / 320 * 255 / 199);
        rgb[3 * i + 2] = static_cast<std::uint8_t>((i % 320 + i / 320) % 256);
    }
    EXPECT_TRUE(test::write_colour(dir.file("rgb.png"), rgb, PNG_FORMAT_RGB));
    // The && joins both encodings into one command, so the status checked below is 0 only if both
    // worked.
    std::string commands = "ffmpeg -v error -nostdin -i " + dir.file("rgb.png") + " -q:v 3 -y " +
                           dir.file("whole.jpg") +
                           " && ffmpeg -v error -nostdin -f lavfi -i testsrc=size=320x200:rate=25"
                           " -frames:v 10 -c:v ffv1 -y " +
                           dir.file("whole.mkv");
    EXPECT_EQ(std::system(commands.c_str()), 0);
    images.jpeg = dir.read("whole.jpg");
    images.video = dir.read("whole.mkv");
    return images;
}

struct Cut {
    const char* name;
    // Points at a string of the test's Images, which therefore has to outlive the table of cases.
    const std::string* whole;
    std::size_t length;
    const char* file;
    std::string refused;   // what the refusal says after the file's name
    int taken = -1;        // frames made with --accept-damaged (-1: still refused)
    std::string lost = ""; // what --accept-damaged says was lost
};

TEST(FliDamaged, CutImagesAreRefusedWithTheirNameAndFrameUnlessAccepted)
{
    test::TempDir dir;
    const bool ffmpeg = have_ffmpeg();
    const Images images = make_images(dir, ffmpeg);
    // The GIF: a 13-byte header, five frames of one size and the trailer.
    const std::size_t frame = (images.gif.size() - 14) / 5;
    // The GIF writer emits the same number of codes for a frame whatever its pixels are, so the
    // five frames are equally long and frame N starts at 13 + (N - 1) x frame.
    const std::size_t gif_at = 13;
    // The lengths pick the frame that is hit. A quarter of the GIF is about 1.25 frames, so frame
    // 2 is cut and one frame can be taken. The colour table fills bytes 18 to 785 of a frame, so a
    // cut 200 bytes in lands inside it. Taking 12 bytes off the PNG removes exactly its closing
    // IEND chunk.
    std::vector<Cut> cuts = {
        {"a GIF cut to a quarter", &images.gif, images.gif.size() / 4, "cut.gif",
         ": frame 2 is damaged (the file ends inside it)", 1,
         "0 damaged frames"
         " kept as decoded, 1 frame left out"},
        {"a GIF cut inside frame 1", &images.gif, gif_at + frame / 2, "cut.gif",
         ": frame 1 is damaged (the file ends inside it)"},
        {"a GIF cut inside frame 4", &images.gif, gif_at + frame * 3 + 100, "cut.gif",
         ": frame 4 is damaged (the file ends inside it)", 3, "1 frame left out"},
        {"a GIF cut after frame 3", &images.gif, gif_at + frame * 3, "cut.gif",
         ": the file ends after frame 3 without its end: it is cut short", 3, "0 frames left out"},
        {"a GIF without its trailer", &images.gif, images.gif.size() - 1, "cut.gif",
         ": the file ends after frame 5 without its end: it is cut short", 5, "0 frames left out"},
        {"a GIF cut inside its colour table", &images.gif, gif_at + 200, "cut.gif",
         ": frame 1 is damaged (the file ends inside it)"},
        {"a PNG cut in half", &images.png, images.png.size() / 2, "cut.png", ": "},
        {"a PNG without its end", &images.png, images.png.size() - 12, "cut.png", ": "},
    };
    if (ffmpeg) {
        // A damaged JPEG is still taken as its one frame, kept as decoded, while a video loses the
        // frame that was hit. The video cases name no frame number in the refusal, only the words
        // before it. Two bytes off a JPEG remove its end marker; one byte leaves half of the
        // marker.
        const std::vector<Cut> more = {
            {"a JPEG cut in half", &images.jpeg, images.jpeg.size() / 2, "cut.jpg",
             ": frame 1 is damaged (", 1, "1 damaged frame kept as decoded"},
            {"a JPEG cut to nine tenths", &images.jpeg, images.jpeg.size() * 9 / 10, "cut.jpg",
             ": frame 1 is damaged (", 1, "1 damaged frame kept as decoded"},
            {"a JPEG without its end marker", &images.jpeg, images.jpeg.size() - 2, "cut.jpg",
             ": frame 1 is damaged (the file ends inside it)", 1,
             "1 damaged frame kept as decoded"},
            {"a JPEG without the end marker's last byte", &images.jpeg, images.jpeg.size() - 1,
             "cut.jpg", ": frame 1 is damaged (the file ends inside it)", 1,
             "1 damaged frame kept as decoded"},
            {"a video cut to a quarter", &images.video, images.video.size() / 4, "cut.mkv",
             ": frame ", 2, "1 frame left out"},
            {"a video cut in half", &images.video, images.video.size() / 2, "cut.mkv", ": frame ",
             4, "1 frame left out"},
            {"a video cut to nine tenths", &images.video, images.video.size() * 9 / 10, "cut.mkv",
             ": frame ", 8, "1 frame left out"},
        };
        cuts.insert(cuts.end(), more.begin(), more.end());
    }
    const std::string kept = "an OUT that was there before";
    for (const Cut& c : cuts) {
        // Guards the table itself: a case that cut nothing would test a whole image.
        ASSERT_LT(c.length, c.whole->size()) << c.name;
        dir.write(c.file, c.whole->substr(0, c.length));
        // Written anew for every case, because an accepted run of the case before has replaced the
        // file.
        dir.write("out.fli", kept);
        ToolRun r = fli(dir, "make " + dir.file("out.fli") + " " + dir.file(c.file));
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_TRUE(has(r.err, "fli make: " + dir.file(c.file) + c.refused))
            << c.name << ": " << r.err;
        // Picks the cases that blame a frame. The GIFs that end between frames say "the file ends
        // after frame" instead and do not match, nor do the PNGs.
        if (has(c.refused, ": frame ")) {
            EXPECT_TRUE(has(r.err, " is damaged (")) << c.name << ": " << r.err;
        }
        EXPECT_EQ(dir.read("out.fli"), kept) << c.name;

        ToolRun taken =
            fli(dir, "make --accept-damaged " + dir.file("out.fli") + " " + dir.file(c.file));
        // Cases left at -1, such as the GIFs cut inside frame 1 and the PNGs, must fail even with
        // the option, and the old output must survive that second run too.
        if (c.taken < 0) {
            EXPECT_EQ(taken.status, 1) << c.name << " with --accept-damaged: " << taken.err;
            EXPECT_EQ(dir.read("out.fli"), kept) << c.name;
            continue;
        }
        EXPECT_EQ(taken.status, 0) << c.name << " with --accept-damaged: " << taken.err;
        const std::string frames =
            std::to_string(c.taken) + (c.taken == 1 ? " frame," : " frames,");
        EXPECT_TRUE(has(taken.out, frames)) << c.name << ": " << taken.out;
        // Accepting the damage does not silence it: the text that refused the image before must
        // appear again beside the note of what was lost.
        EXPECT_TRUE(has(taken.err, dir.file(c.file) + c.refused)) << c.name << ": " << taken.err;
        EXPECT_TRUE(has(taken.err, "taken with --accept-damaged: ")) << c.name << ": " << taken.err;
        EXPECT_TRUE(has(taken.err, c.lost)) << c.name << ": " << taken.err;
    }
    // Skipping comes last because GTEST_SKIP leaves the test at once; placed earlier it would drop
    // the GIF and PNG cases.
    if (!ffmpeg) {
        GTEST_SKIP() << "ffmpeg is not installed: the JPEG and video cases were left out";
    }
}

TEST(FliDamaged, WholeImagesAreTakenAsBefore)
{
    test::TempDir dir;
    const bool ffmpeg = have_ffmpeg();
    const Images images = make_images(dir, ffmpeg);
    // Bytes after a GIF's trailer are no part of it, though libav reads on
    // into them.
    dir.write("tail.gif", images.gif + std::string("\x21\x01\x00;;junk", 8));
    struct Case {
        const char* name;
        const char* file;
        int frames;
    };
    std::vector<Case> cases = {{"a GIF", "whole.gif", 5},
                               {"a GIF with bytes after its trailer", "tail.gif", 5},
                               {"a PNG", "whole.png", 1}};
    if (ffmpeg) {
        cases.push_back({"a JPEG", "whole.jpg", 1});
        cases.push_back({"a video", "whole.mkv", 10});
    }
    for (const Case& c : cases) {
        // Both forms must give the same result, since the option has nothing to act on in a whole
        // image.
        for (const char* option : {"", "--accept-damaged "}) {
            ToolRun r = fli(dir, std::string("make ") + option + dir.file("out.fli") + " " +
                                     dir.file(c.file));
            EXPECT_EQ(r.status, 0) << c.name << " " << option << r.err;
            EXPECT_TRUE(
                has(r.out, std::to_string(c.frames) + (c.frames == 1 ? " frame," : " frames,")))
                << c.name << " " << option << r.out;
            // The word also occurs in "--accept-damaged", so this rules out the option's note as
            // well as a report of damage.
            EXPECT_FALSE(has(r.err, "damaged")) << c.name << " " << option << r.err;
        }
    }
    if (!ffmpeg) {
        GTEST_SKIP() << "ffmpeg is not installed: the JPEG and video cases were left out";
    }
}

} // namespace
} // namespace tandemix
