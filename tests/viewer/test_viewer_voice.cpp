// SPDX-License-Identifier: MIT
// The voice's samples: a WAV file's own, the files refused in words, and the
// times that a seek turns into positions.
#include "viewer/voice_samples.h"
#include "viewer/window_picture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tandemix::viewer {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
}
void put16(Bytes& b, std::uint16_t v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void tag(Bytes& b, const char* t)
{
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<std::uint8_t>(t[i]));
    }
}

// A WAV of `format` with an odd-sized chunk before its samples; `claimed`
// the data size it says (the true one when 0).
Bytes wav(std::uint16_t format, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
          const Bytes& samples, std::uint32_t claimed = 0)
{
    Bytes b;
    tag(b, "RIFF");
    put32(b, 0);
    tag(b, "WAVE");
    tag(b, "fmt ");
    put32(b, 16);
    put16(b, format);
    put16(b, channels);
    put32(b, rate);
    put32(b, rate * channels * bits / 8);
    put16(b, static_cast<std::uint16_t>(channels * bits / 8));
    put16(b, bits);
    tag(b, "LIST");
    put32(b, 3);
    for (int v : {1, 2, 3, 0}) { // padded to even
        b.push_back(static_cast<std::uint8_t>(v));
    }
    tag(b, "data");
    put32(b, claimed == 0 ? static_cast<std::uint32_t>(samples.size()) : claimed);
    for (std::uint8_t s : samples) {
        b.push_back(s);
    }
    return b;
}

TEST(Wav, SamplesAreTheFilesOwn)
{
    const Bytes samples{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    VoiceSamples v;
    ASSERT_EQ(read_wav(wav(1, 2, 11025, 16, samples), v), "");
    EXPECT_EQ(v.rate_hz, 11025);
    EXPECT_EQ(v.channels, 2);
    EXPECT_EQ(v.bits, 16);
    EXPECT_EQ(v.bytes, samples);
    EXPECT_EQ(v.frames(), 3u);
    // A data size past the end: what is there, in whole frames.
    VoiceSamples cut;
    ASSERT_EQ(read_wav(wav(1, 2, 11025, 16, Bytes(10, 7), 4000), cut), "");
    EXPECT_EQ(cut.bytes, Bytes(8, 7));
}

TEST(Wav, RefusedInWords)
{
    VoiceSamples v;
    EXPECT_EQ(read_wav(Bytes{'R', 'I', 'F', 'F'}, v), "not a WAVE file");
    EXPECT_EQ(read_wav(wav(2, 1, 8000, 4, Bytes(8)), v),
              "a WAVE file of a sample format other than 8 or 16-bit PCM or 32-bit float");
    EXPECT_EQ(read_wav(wav(1, 0, 8000, 8, Bytes(8)), v),
              "a WAVE file of a channel count or rate that cannot be played");
    Bytes no_data = wav(1, 1, 8000, 8, {});
    no_data.resize(no_data.size() - 8);
    EXPECT_EQ(read_wav(no_data, v), "a WAVE file without samples");
    // A chunk size that runs past the end ends the walk, and reads nothing past it.
    Bytes huge = wav(1, 1, 8000, 8, Bytes(4));
    huge[40] = 0xFF;
    huge[41] = 0xFF;
    huge[42] = 0xFF;
    huge[43] = 0xFF;
    EXPECT_EQ(read_wav(huge, v), "a WAVE file without samples");
}

TEST(VoiceSamples, TimesAndPositions)
{
    VoiceSamples v;
    v.rate_hz = 22050;
    v.channels = 2;
    v.bits = 16;
    v.bytes.resize(22050 * 4 * 3); // three seconds
    EXPECT_EQ(v.length_ns(), 3'000'000'000u);
    EXPECT_EQ(v.offset_at(1'500'000'000), 33075u * 4);
    EXPECT_EQ(v.offset_at(10'000'000'000), v.bytes.size());
    EXPECT_EQ(v.time_at(22050 * 4), 1'000'000'000u);
    EXPECT_EQ(v.offset_at(v.time_at(12345 * 4)), 12345u * 4);
}

TEST(WindowPicture, TheVgaPictureAtFourToThreeOthersSquare)
{
    struct Row {
        int sw, sh, ww, wh;
        Rect r;
    };
    for (const Row row :
         {Row{320, 200, 640, 480, {0, 0, 640, 480}}, Row{320, 200, 800, 480, {80, 0, 640, 480}},
          Row{320, 200, 640, 600, {0, 60, 640, 480}}, Row{100, 50, 300, 300, {0, 75, 300, 150}},
          Row{640, 480, 640, 480, {0, 0, 640, 480}}}) {
        const Rect r = fit_picture(row.sw, row.sh, row.ww, row.wh);
        EXPECT_EQ(r.x, row.r.x);
        EXPECT_EQ(r.y, row.r.y);
        EXPECT_EQ(r.w, row.r.w);
        EXPECT_EQ(r.h, row.r.h);
    }
    int w = 0, h = 0;
    window_size(320, 200, w, h);
    EXPECT_EQ(w * 1000 + h, 640480);
    window_size(100, 60, w, h);
    EXPECT_EQ(w * 1000 + h, 400240);
    window_size(2000, 1000, w, h);
    EXPECT_EQ(w * 10000 + h, 20001000);
}

TEST(WindowPicture, RowsMapAsThePlayersWindowDoes)
{
    // 320 x 200 into 640 x 480: window row y shows source row y * 200 / 480.
    flc::Image image;
    image.reset(320, 200);
    for (std::size_t y = 0; y < 200; ++y) {
        std::memset(image.pixels.data() + y * 320, static_cast<int>(y), 320);
        image.palette[y * 3] = static_cast<std::uint8_t>(y);
    }
    std::vector<std::uint32_t> out(640 * 480, 0xABCDEF);
    Canvas canvas{out.data(), 640, 480, 640};
    draw_picture(image, fit_picture(320, 200, 640, 480), canvas);
    for (std::size_t y = 0; y < 480; ++y) {
        ASSERT_EQ(out[y * 640 + 639], (y * 200 / 480) << 16) << "row " << y;
    }
}

TEST(WindowPicture, FontDrawsEveryOverlayCharacter)
{
    for (char c : std::string("0123456789abcdefghijklmnopqrstuvwxyz :./(),-_[]%")) {
        EXPECT_TRUE(font_has(c)) << "'" << c << "'";
    }
    std::vector<std::uint32_t> out(20 * 10, 0);
    Canvas canvas{out.data(), 20, 10, 20};
    draw_text(canvas, 0, 0, "1", 0xFFFFFF, 1);
    // The digit's stem: column 2 of rows 0 to 6, its foot row 6 columns 1 to 3.
    for (int y = 0; y < 7; ++y) {
        EXPECT_EQ(out[static_cast<std::size_t>(y * 20 + 2)], 0xFFFFFFu);
    }
    EXPECT_EQ(out[6 * 20 + 1], 0xFFFFFFu);
    EXPECT_EQ(out[6 * 20 + 4], 0u);
    EXPECT_EQ(out[3 * 20 + 0], 0u);
}

} // namespace
} // namespace tandemix::viewer
