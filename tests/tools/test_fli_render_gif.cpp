// SPDX-License-Identifier: MIT
// fli render's GIF and APNG pictures: exactly the player's through fades,
// palette cycles and palette-only frames, decoded by Pillow (an independent
// decoder); at 4:3 with the window's nearest-neighbour mapping; and the
// file's own pixels with --square.
#include "anim_flc/flc.h"
#include "tests/anim_flc/flc_builder.h"
#include "tests/support/fli_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/fli_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace tandemix {
namespace {

using test::Bytes;

// A picture the player shows: its colour indices and 8-bit palette.
struct Shown {
    int width = 320, height = 200;
    Bytes pixels;
    Bytes palette; // 768 bytes, 8-bit
};

std::uint8_t level8(std::uint8_t v6)
{
    return static_cast<std::uint8_t>((v6 << 2) | (v6 >> 4));
}

// `shown` at `w` x `h` as the window maps it: pixel (x, y) shows source
// pixel (x * width / w, y * height / h).
std::string window_rgb(const Shown& shown, int w, int h)
{
    std::string rgb(static_cast<std::size_t>(w * h * 3), '\0');
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::size_t i = shown.pixels[static_cast<std::size_t>(
                (y * shown.height / h) * shown.width + x * shown.width / w)];
            for (std::size_t c = 0; c < 3; ++c) {
                rgb[static_cast<std::size_t>(y * w + x) * 3 + c] =
                    static_cast<char>(shown.palette[3 * i + c]);
            }
        }
    }
    return rgb;
}

// The animation: a picture of 130 colours (more than libav's GIF encoder
// kept when a palette changed), faded out and in by palette-only frames,
// ten colours cycled, a colour that no pixel shows changed (the picture
// stays), then pixels and a shown colour changed together; the ring frame
// back to frame 1. `pictures` gets each record's picture.
std::string fixture(std::vector<Shown>& pictures)
{
    Bytes base(768);
    for (std::size_t i = 0; i < 256; ++i) {
        base[3 * i] = static_cast<std::uint8_t>((i * 5) % 64);
        base[3 * i + 1] = static_cast<std::uint8_t>((i * 11 + 7) % 64);
        base[3 * i + 2] = static_cast<std::uint8_t>((i * 23 + 3) % 64);
    }
    test::FliImage first = test::fli_image(0);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            bool box = x >= 100 && x < 180 && y >= 60 && y < 120;
            first[static_cast<std::size_t>(y * 320 + x)] =
                static_cast<std::uint8_t>(box ? 200 + (x / 8) % 10 : (x / 4 + y / 5) % 120);
        }
    }
    Bytes palette = base;
    test::FliImage image = first;
    test::FliFile file;
    file.speed = 4;
    auto add = [&](const std::vector<Bytes>& chunks) {
        file.add(test::fli_frame(chunks));
        Shown s;
        s.pixels = image;
        s.palette.resize(768);
        std::transform(palette.begin(), palette.end(), s.palette.begin(), level8);
        pictures.push_back(s);
    };
    add({test::fli_color_all(base), test::fli_brun_image(first)});
    for (int k : {2, 1, 0, 4}) { // the fade, palette only
        for (std::size_t i = 0; i < 768; ++i) {
            palette[i] = static_cast<std::uint8_t>(base[i] * k / 4);
        }
        add({test::fli_color_all(palette)});
    }
    for (int step = 1; step <= 3; ++step) { // the cycle of colours 200 to 209
        std::vector<test::FliRgb> entries;
        for (std::size_t i = 0; i < 10; ++i) {
            std::size_t from = 200 + (i + static_cast<std::size_t>(step)) % 10;
            entries.push_back({base[3 * from], base[3 * from + 1], base[3 * from + 2]});
        }
        for (std::size_t i = 0; i < 10; ++i) {
            palette[3 * (200 + i)] = entries[i].r;
            palette[3 * (200 + i) + 1] = entries[i].g;
            palette[3 * (200 + i) + 2] = entries[i].b;
        }
        add({test::fli_color({{200, entries}})});
    }
    // No pixel shows colour 250.
    std::copy_n(Bytes{63, 0, 0}.begin(), 3, palette.begin() + 3 * 250);
    add({test::fli_color({{250, {{63, 0, 0}}}})});
    test::FliImage moved = image;
    for (int y = 10; y < 30; ++y) {
        for (int x = 20; x < 60; ++x) {
            moved[static_cast<std::size_t>(y * 320 + x)] = 201;
        }
    }
    std::fill_n(palette.begin() + 3 * 5, 3, 63);
    Bytes before = image;
    image = moved;
    add({test::fli_color({{5, {{63, 63, 63}}}}), test::fli_lc_diff(before, moved)});
    palette = base;
    image = first;
    add({test::fli_color_all(base), test::fli_lc_diff(moved, first)});
    return file.bytes();
}

bool have_tools()
{
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0 &&
           std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") == 0;
}

// Pillow's frames of a GIF or APNG: each as RGB with its duration in ms.
const char* const PILLOW_FRAMES = R"(import sys
from PIL import Image, ImageSequence
im = Image.open(sys.argv[1])
with open(sys.argv[2], "wb") as out:
    for f in ImageSequence.Iterator(im):
        out.write(f.convert("RGB").tobytes())
        print(f.info.get("duration", 0))
)";

class RenderGif : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_tools()) {
            GTEST_SKIP() << "ffmpeg and Pillow are needed (make test installs them)";
        }
        dir.write("a.fli", fixture(pictures));
        dir.write("frames.py", PILLOW_FRAMES);
    }

    std::string shell(const std::string& command) { return test::shell(dir, command); }

    struct Decoded {
        std::string rgb;
        double start_ms = 0, duration_ms = 0;
    };
    std::vector<Decoded> pillow_frames(const std::string& file, int w, int h)
    {
        std::string durations = shell("/usr/bin/python3 " + dir.file("frames.py") + " " +
                                      dir.file(file) + " " + dir.file("frames.rgb"));
        std::string raw = dir.read("frames.rgb");
        std::vector<Decoded> out;
        std::istringstream lines(durations);
        const auto bytes = static_cast<std::size_t>(w * h * 3);
        double t = 0, d = 0;
        for (std::size_t at = 0; at + bytes <= raw.size() && lines >> d; at += bytes) {
            out.push_back({raw.substr(at, bytes), t, d});
            t += d;
        }
        return out;
    }

    std::string video_stream(const std::string& file)
    {
        return shell("ffprobe -v error -select_streams v -show_entries "
                     "stream=width,height,sample_aspect_ratio,display_aspect_ratio -of csv=p=0 " +
                     dir.file(file));
    }

    // The index in `pictures` of the one that `rgb` is at w x h, or -1.
    int which(const std::string& rgb, int w, int h) const
    {
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            if (window_rgb(pictures[i], w, h) == rgb) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    std::vector<Shown> pictures;
    test::TempDir dir;
};

TEST_F(RenderGif, EveryFrameIsThePlayersPictureThroughEveryPaletteChange)
{
    // The records' pictures in the order the player shows them once
    // through: the record that changes only an unshown colour is no new
    // picture, and the ring frame's picture is frame 1's.
    std::vector<int> distinct;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        int k = which(window_rgb(pictures[i], 640, 480), 640, 480);
        if (distinct.empty() || distinct.back() != k) {
            distinct.push_back(k);
        }
    }
    ASSERT_EQ(distinct.size(), pictures.size() - 1);

    std::vector<std::vector<Decoded>> decoded;
    for (const char* out : {"out.gif", "out.apng"}) {
        SCOPED_TRACE(out);
        test::ToolRun r = test::fli(dir, "render " + dir.file("a.fli") + " " + dir.file(out));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(video_stream(out), "640,480,1:1,4:3\n");
        decoded.push_back(pillow_frames(out, 640, 480));
        // Each frame is one of the pictures, and they come in the player's
        // order, after the black of the screen before frame 1.
        std::vector<int> seen;
        const std::string black(640 * 480 * 3, '\0');
        std::size_t f = 0;
        while (f < decoded.back().size() && decoded.back()[f].rgb == black) {
            ++f;
        }
        EXPECT_GT(f, 0u) << "no black before frame 1";
        for (; f < decoded.back().size(); ++f) {
            int k = which(decoded.back()[f].rgb, 640, 480);
            ASSERT_GE(k, 0) << "frame " << f << " is no picture the player showed";
            if (seen.empty() || seen.back() != k) {
                seen.push_back(k);
            }
        }
        EXPECT_EQ(seen, std::vector<int>(distinct.begin(), distinct.end() - 1));
    }
    // The GIF shows at each time the APNG's picture (its delays are whole
    // hundredths, the APNG's thousandths), and both last as long.
    const auto& gif = decoded[0];
    const auto& apng = decoded[1];
    for (const Decoded& g : gif) {
        double middle = g.start_ms + g.duration_ms / 2;
        auto shown = std::find_if(apng.rbegin(), apng.rend(),
                                  [&](const Decoded& a) { return a.start_ms <= middle; });
        ASSERT_NE(shown, apng.rend());
        EXPECT_TRUE(shown->rgb == g.rgb) << "at " << middle << " ms";
    }
    EXPECT_NEAR(gif.back().start_ms + gif.back().duration_ms,
                apng.back().start_ms + apng.back().duration_ms, 10);
}

TEST_F(RenderGif, SizesAndPixelsFollowTheWindowOrTheFilesOwnPixels)
{
    struct Case {
        const char* out;
        const char* options;
        int w, h;
        const char* aspects; // sample, display
    };
    const Case cases[] = {
        {"a.gif", "", 640, 480, "1:1,4:3"},
        {"a.apng", "", 640, 480, "1:1,4:3"},
        {"a.gif", "--scale 1", 320, 240, "1:1,4:3"},
        {"a.apng", "--scale 3", 960, 720, "1:1,4:3"},
        {"a.gif", "--square", 640, 400, "1:1,8:5"},
        {"a.apng", "--square --scale 1", 320, 200, "1:1,8:5"},
        // Videos keep 320 x 200 with pixels 5:6, which players honour.
        {"a.mp4", "", 640, 400, "5:6,4:3"},
        {"a.webm", "", 640, 400, "5:6,4:3"},
        {"a.webm", "--scale 3", 960, 600, "5:6,4:3"},
        {"a.mp4", "--square", 640, 400, "1:1,8:5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.out) + " " + c.options);
        test::ToolRun r =
            test::fli(dir, "render " + dir.file("a.fli") + " " + dir.file(c.out) + " " + c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(video_stream(c.out),
                  std::to_string(c.w) + "," + std::to_string(c.h) + "," + c.aspects + "\n");
        if (std::string(c.out).ends_with("mp4") || std::string(c.out).ends_with("webm")) {
            continue;
        }
        // Every picture, as ffmpeg decodes it, is the window's mapping of one.
        shell("ffmpeg -v error -y -i " + dir.file(c.out) +
              " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 " + dir.file("all.rgb"));
        std::string all = dir.read("all.rgb");
        const auto bytes = static_cast<std::size_t>(c.w * c.h * 3);
        ASSERT_GT(all.size(), 0u);
        ASSERT_EQ(all.size() % bytes, 0u);
        for (std::size_t at = 0; at < all.size(); at += bytes) {
            EXPECT_GE(which(all.substr(at, bytes), c.w, c.h), 0) << "picture " << at / bytes;
        }
    }
}

TEST_F(RenderGif, AnFlcOf320By200IsShownAt4To3AndOtherSizesKeepSquarePixels)
{
    struct Case {
        int w, h;
        const char* options;
        int out_w, out_h;
    };
    const Case cases[] = {
        {320, 200, "", 640, 480},
        {320, 200, "--square", 640, 400},
        {160, 100, "", 320, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h) + " " + c.options);
        Shown shown;
        shown.width = c.w;
        shown.height = c.h;
        shown.palette.resize(768);
        for (std::size_t i = 0; i < 768; ++i) {
            shown.palette[i] = static_cast<std::uint8_t>((i * 37) % 256);
        }
        shown.pixels.resize(static_cast<std::size_t>(c.w * c.h));
        for (int y = 0; y < c.h; ++y) {
            for (int x = 0; x < c.w; ++x) {
                shown.pixels[static_cast<std::size_t>(y * c.w + x)] =
                    static_cast<std::uint8_t>((x / 3 + y) % 90);
            }
        }
        std::vector<test::FlcBytes> records = {
            test::flc_frame({test::flc_chunk(flc::COLOR_256, test::flc_palette(0, shown.palette)),
                             test::flc_chunk(flc::LITERAL, shown.pixels)})};
        test::FlcBytes bytes = test::flc_file(static_cast<std::uint16_t>(c.w),
                                              static_cast<std::uint16_t>(c.h), records, 1, 100);
        dir.write("a.flc", std::string(bytes.begin(), bytes.end()));
        test::ToolRun r = test::fli(dir, "render " + dir.file("a.flc") + " " + dir.file("a.gif") +
                                             " " + c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<Decoded> frames = pillow_frames("a.gif", c.out_w, c.out_h);
        ASSERT_EQ(frames.size(), 1u);
        EXPECT_TRUE(frames[0].rgb == window_rgb(shown, c.out_w, c.out_h));
    }
}

TEST_F(RenderGif, IsWrittenWithoutFfmpegsLibrariesWhichOtherKindsNeed)
{
    // The tool and its media module alone, without the module's ffmpeg part.
    const std::string tool = FLI_TOOL;
    const std::string folder = tool.substr(0, tool.rfind('/'));
    shell("mkdir " + dir.file("lone") + " && cp " + tool + " " + folder + "/libfli_media.so " +
          dir.file("lone"));
    const std::string lone = dir.file("lone") + "/fli render " + dir.file("a.fli") + " ";
    int status = -1;
    test::shell(dir, lone + dir.file("lone.gif"), &status);
    EXPECT_EQ(status, 0) << dir.read("shell.err");
    ASSERT_EQ(test::fli(dir, "render " + dir.file("a.fli") + " " + dir.file("out.gif")).status, 0);
    EXPECT_TRUE(dir.read("lone.gif") == dir.read("out.gif")) << "not the GIF of the whole tool";

    test::shell(dir, lone + dir.file("lone.mp4"), &status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(dir.read("shell.err")
                  .find("lone.mp4: ffmpeg's libraries cannot be loaded (" + dir.file("lone") +
                        "/libfli_media_av.so: "),
              std::string::npos)
        << dir.read("shell.err");
}

} // namespace
} // namespace tandemix
