// SPDX-License-Identifier: MIT
// Files from the writer as an independent decoder sees them: ffmpeg (run as a
// black box) decodes each to pal8, and every frame it emits, the ring frame
// last, must match the reader's frame and the picture that was written.
#include "tests/support/ffmpeg_frames.h"
#include "tests/support/frame_hash.h"
#include "tests/write/write_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace tandemix {
namespace {

using test::Film;

bool have_ffmpeg()
{
    return std::system("command -v ffmpeg >/dev/null 2>&1") == 0;
}

// ffmpeg's frames of `file`: 64,000 indices and 768 bytes of 8-bit red,
// green, blue each.

std::string as_text(const test::Bytes& b)
{
    return std::string(b.begin(), b.end());
}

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
        std::vector<test::PaletteFrame> theirs = test::ffmpeg_pal8_frames(rig.dir, rig.path, 64000);
        ASSERT_EQ(theirs.size(), film.size() + 1) << c.name << ": every frame and the ring frame";
        for (std::size_t f = 0; f < theirs.size(); ++f) {
            const test::Picture& ours = back.frames[f];
            const test::Picture& written = film[f < film.size() ? f : 0];
            std::string name = std::string(c.name) + ", frame " + std::to_string(f + 1);
            EXPECT_TRUE(theirs[f].pixels == as_text(ours.pixels)) << name << ": indices";
            EXPECT_TRUE(theirs[f].palette == test::palette_8bit(ours.palette.data()))
                << name << ": palette";
            EXPECT_TRUE(theirs[f].pixels == as_text(written.pixels)) << name << ": as written";
        }
    }
}

} // namespace
} // namespace tandemix
