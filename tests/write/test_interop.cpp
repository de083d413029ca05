// Files from the writer as an independent decoder sees them: ffmpeg (run as a
// black box) decodes each to pal8, and every frame it emits, the ring frame
// last, must match the reader's frame and the picture that was written.
#include "tests/support/frame_hash.h"
#include "tests/write/write_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace tandemix {
namespace {

using test::Film;

bool have_ffmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

// ffmpeg's frames of `file`: 64,000 indices and 768 bytes of 8-bit red,
// green, blue each.
struct Decoded {
    std::string indices, palette;
};

std::vector<Decoded> ffmpeg_frames(const test::TempDir& dir, const std::string& file)
{
    std::string raw = dir.file("ffmpeg.raw");
    std::string command = "ffmpeg -v error -nostdin -i '" + file +
                          "' -f rawvideo -pix_fmt pal8 -y '" + raw + "'";
    std::vector<Decoded> frames;
    if (std::system(command.c_str()) != 0) {
        return frames;
    }
    std::string bytes = dir.read("ffmpeg.raw");
    const std::size_t frame = 64000 + 1024; // indices, then 256 entries as 32-bit B, G, R, A
    for (std::size_t at = 0; at + frame <= bytes.size(); at += frame) {
        Decoded d{bytes.substr(at, 64000), std::string(768, '\0')};
        for (std::size_t i = 0; i < 256; ++i) {
            d.palette[3 * i] = bytes[at + 64000 + 4 * i + 2];
            d.palette[3 * i + 1] = bytes[at + 64000 + 4 * i + 1];
            d.palette[3 * i + 2] = bytes[at + 64000 + 4 * i];
        }
        frames.push_back(d);
    }
    return frames;
}

std::string as_text(const test::Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(WriterInterop, FfmpegDecodesWrittenFilesFrameForFrame)
{
    if (!have_ffmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    struct Case {
        const char* name;
        Film (*make)(std::mt19937&);
    } const cases[] = {
        {"scrolling", test::scrolling},
        {"palette cycling", test::palette_cycle},
        {"noise", test::noise},
        {"a single changed pixel at each corner", test::corners},
        {"rows past the LC limit", test::past_lc_limit},
        {"random patches", test::patches},
    };
    for (const Case& c : cases) {
        std::mt19937 random(21);
        Film film = c.make(random);
        test::Rig rig;
        ASSERT_EQ(rig.write(film), RC_OK) << c.name;
        test::ReadBack back = test::read_back(rig, static_cast<int>(film.size()) + 1);
        ASSERT_EQ(back.frames.size(), film.size() + 1) << c.name;
        std::vector<Decoded> theirs = ffmpeg_frames(rig.dir, rig.path);
        ASSERT_EQ(theirs.size(), film.size() + 1) << c.name << ": every frame and the ring frame";
        for (std::size_t f = 0; f < theirs.size(); ++f) {
            const test::Picture& ours = back.frames[f];
            const test::Picture& written = film[f < film.size() ? f : 0];
            std::string name = std::string(c.name) + ", frame " + std::to_string(f + 1);
            EXPECT_TRUE(theirs[f].indices == as_text(ours.pixels)) << name << ": indices";
            EXPECT_TRUE(theirs[f].palette == test::palette_8bit(ours.palette.data())) << name << ": palette";
            EXPECT_TRUE(theirs[f].indices == as_text(written.pixels)) << name << ": as written";
        }
    }
}

} // namespace
} // namespace tandemix
