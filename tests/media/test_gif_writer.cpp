// SPDX-License-Identifier: MIT
// The GIF writer (media/gif_writer.h) through make_av_sink, read back by
// libav's GIF demuxer and decoder (make_av_source): the pictures exactly,
// whatever their colours and sizes, the delays to the hundredth with no
// error added up, long delays kept, and its failures.
#include "media/media.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tandemix {
namespace {

using fli::MediaKind;
using fli::MediaSink;
using fli::PictureSource;
using fli::VideoStream;

struct Indexed {
    int w = 0, h = 0;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint32_t> colours = std::vector<std::uint32_t>(256, 0xFF000000u);

    std::vector<std::uint8_t> rgba() const
    {
        std::vector<std::uint8_t> out;
        for (std::uint8_t p : pixels) {
            std::uint32_t c = colours[p];
            out.insert(out.end(),
                       {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                        static_cast<std::uint8_t>(c), 0xFF});
        }
        return out;
    }
};

struct Read {
    std::vector<std::uint8_t> rgba;
    double start = 0, duration = 0;
};

// Writes `pictures` at `times` (in the stream's units; one more for the end).
void write_gif(const std::string& path, const std::vector<Indexed>& pictures,
               const std::vector<std::int64_t>& times, int time_den)
{
    std::unique_ptr<MediaSink> sink(fli::make_av_sink());
    VideoStream video;
    video.width = pictures[0].w;
    video.height = pictures[0].h;
    video.time_den = time_den;
    ASSERT_FALSE(sink->open(path, MediaKind::gif, &video, nullptr));
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        ASSERT_FALSE(sink->picture_indexed(pictures[i].pixels.data(), pictures[i].colours.data(),
                                           times[i], times[i + 1] - times[i]));
    }
    ASSERT_FALSE(sink->finish());
}

std::vector<Read> read_gif(const std::string& path)
{
    std::unique_ptr<PictureSource> source(fli::make_av_source());
    EXPECT_FALSE(source->open(path, false));
    std::vector<Read> out;
    fli::Picture picture;
    Read r;
    while (source->next(picture, r.start, r.duration)) {
        r.rgba = picture.rgba;
        out.push_back(r);
    }
    EXPECT_FALSE(source->problem()) << source->problem().text();
    return out;
}

Indexed noise(int w, int h, int colours, unsigned seed)
{
    std::mt19937 random(seed);
    Indexed p{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h))};
    for (auto& v : p.pixels) {
        v = static_cast<std::uint8_t>(random() % static_cast<unsigned>(colours));
    }
    for (std::size_t i = 0; i < 256; ++i) {
        p.colours[i] = 0xFF000000u | static_cast<std::uint32_t>(random() & 0xFFFFFF);
    }
    return p;
}

TEST(GifWriter, PicturesOfAnyColoursAndSizeComeBackExactly)
{
    test::TempDir dir;
    struct Case {
        const char* name;
        std::vector<Indexed> pictures;
    };
    Indexed flat{640, 480, std::vector<std::uint8_t>(640 * 480, 7)};
    flat.colours[7] = 0xFF123456u;
    Indexed cycled = noise(200, 150, 256, 3);
    std::rotate(cycled.colours.begin(), cycled.colours.begin() + 1, cycled.colours.end());
    Indexed box = noise(200, 150, 256, 3);
    for (int y = 40; y < 60; ++y) {
        for (int x = 10; x < 90; ++x) {
            box.pixels[static_cast<std::size_t>(y * 200 + x)] = 3;
        }
    }
    Indexed one_pixel{1, 1, {0}};
    one_pixel.colours[0] = 0xFFFFFFFFu;
    const Case cases[] = {
        // Codes past 4096 (the table cleared), a flat picture (long strings).
        {"noise of 256 colours, then flat", {noise(640, 480, 256, 1), flat}},
        // A palette cycled (no pixel changed), then a box drawn: rectangles
        // and transparency over what the decoder holds.
        {"cycle and box", {noise(200, 150, 256, 3), cycled, box}},
        {"few colours", {noise(33, 17, 3, 4), noise(33, 17, 2, 5)}},
        {"one pixel", {one_pixel}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::int64_t> times;
        for (std::size_t i = 0; i <= c.pictures.size(); ++i) {
            times.push_back(static_cast<std::int64_t>(i) * 10);
        }
        write_gif(dir.file("a.gif"), c.pictures, times, 100);
        std::vector<Read> read = read_gif(dir.file("a.gif"));
        ASSERT_EQ(read.size(), c.pictures.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            SCOPED_TRACE("picture " + std::to_string(i));
            EXPECT_TRUE(read[i].rgba == c.pictures[i].rgba());
            EXPECT_NEAR(read[i].start, 0.1 * double(i), 1e-9);
        }
    }
}

TEST(GifWriter, DelaysAreRoundedFromTheStartAndLongOnesKept)
{
    test::TempDir dir;
    Indexed a = noise(8, 8, 4, 1), b = noise(8, 8, 4, 2);
    // Pictures of 25 ms (in thousandths): 3 and 2 hundredths by turns, never
    // drifting; a repeated picture lengthens the one before. (Readers show
    // a delay under 2 hundredths as 10: render gives none.)
    write_gif(dir.file("a.gif"), {a, b, a, b, b, a}, {0, 25, 50, 75, 100, 125, 150}, 1000);
    std::vector<Read> read = read_gif(dir.file("a.gif"));
    ASSERT_EQ(read.size(), 5u);
    const double starts[] = {0, 0.03, 0.05, 0.08, 0.13};
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_NEAR(read[i].start, starts[i], 1e-9) << i;
    }
    EXPECT_NEAR(read.back().start + read.back().duration, 0.15, 1e-9);

    // 1000 s is more than a frame's delay holds (655.35 s): the time goes
    // on in a frame that changes nothing.
    write_gif(dir.file("b.gif"), {a, b}, {0, 100000, 100100}, 100);
    read = read_gif(dir.file("b.gif"));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_TRUE(read[1].rgba == a.rgba());
    EXPECT_NEAR(read[2].start, 1000, 1e-9);
    EXPECT_TRUE(read[2].rgba == b.rgba());
}

TEST(GifWriter, RgbPicturesOfUpTo256ColoursAndTheFailures)
{
    test::TempDir dir;
    VideoStream video;
    video.width = 20;
    video.height = 20;
    video.time_den = 100;
    std::vector<std::uint8_t> rgb(20 * 20 * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        rgb[i] = static_cast<std::uint8_t>((i / 3) % 256); // 256 greys
    }
    {
        std::unique_ptr<MediaSink> sink(fli::make_av_sink());
        ASSERT_FALSE(sink->open(dir.file("a.gif"), MediaKind::gif, &video, nullptr));
        EXPECT_EQ(sink->codecs(), "gif");
        ASSERT_FALSE(sink->picture_rgb(rgb.data(), 0, 10));
        ASSERT_FALSE(sink->finish());
        std::vector<Read> read = read_gif(dir.file("a.gif"));
        ASSERT_EQ(read.size(), 1u);
        for (std::size_t i = 0; i < 400; ++i) {
            EXPECT_EQ(read[0].rgba[4 * i], rgb[3 * i]) << i;
        }
    }
    rgb[0] = 1; // a 257th colour
    std::unique_ptr<MediaSink> sink(fli::make_av_sink());
    ASSERT_FALSE(sink->open(dir.file("b.gif"), MediaKind::gif, &video, nullptr));
    EXPECT_EQ(sink->picture_rgb(rgb.data(), 0, 10).text(),
              "encoding failed: a GIF frame holds at most 256 colours");

    std::unique_ptr<MediaSink> none(fli::make_av_sink());
    EXPECT_EQ(none->open(dir.file("no/such/c.gif"), MediaKind::gif, &video, nullptr).text(),
              "cannot write " + dir.file("no/such/c.gif") + ": No such file or directory");
}

} // namespace
} // namespace tandemix
