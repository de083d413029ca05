// SPDX-License-Identifier: MIT
// Frames of one format turned into the device's: exact where no rate changes,
// the signal kept where one does, and the voice's length kept across runs.
#include "platform/sound/sample_converter.h"
#include "tests/support/voc_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace tandemix::test {
namespace {

using platform::AudioFormat;
using platform::SampleConverter;

constexpr double PI = 3.14159265358979323846;

Bytes convert_one_run(const AudioFormat& from, const AudioFormat& to, const Bytes& frames)
{
    // The converter is made for the device's format; the source format comes with each run.
    SampleConverter c(to);
    Bytes out;
    c.begin(from, out);
    c.convert(frames, out);
    // The output is complete only after finish, which brings out what the converter still held
    // back at the end of the voice.
    c.finish(out);
    return out;
}

// Frames of `f` whose channel c at frame i is signal(c, i / rate) on the
// 16-bit scale.
Bytes frames_of(const AudioFormat& f, std::uint64_t first, std::uint64_t count,
                const std::function<double(unsigned, double)>& signal)
{
    Bytes out;
    for (std::uint64_t i = first; i < first + count; ++i) {
        for (unsigned c = 0; c < f.channels; ++c) {
            // Time counts from frame 0, not from `first`, so a later piece of the same signal
            // carries on in phase.
            double v = signal(c, static_cast<double>(i) / f.rate_hz);
            if (f.bits == 8) {
                // 8-bit samples are unsigned around 128: 12,000 / 256 rounds to 47 and gives 175.
                // A value near 32,767 rounds to 256, which the clamp brings back to 255.
                out.push_back(static_cast<std::uint8_t>(
                    std::clamp<long>(std::lround(v / 256) + 128, 0, 255)));
            } else {
                // Going through int16_t keeps the sign as two's complement, and the bytes follow
                // low first: -2 becomes FFFEh and is stored as FE FF.
                auto w = static_cast<std::uint16_t>(
                    static_cast<std::int16_t>(std::clamp<long>(std::lround(v), -32768, 32767)));
                out.push_back(static_cast<std::uint8_t>(w & 0xFF));
                out.push_back(static_cast<std::uint8_t>(w >> 8));
            }
        }
    }
    return out;
}

// `index` counts samples, not frames: in stereo, channel 1 of frame 3 is index 3 * 2 + 1 = 7.
double sample16(const Bytes& b, std::size_t index)
{
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(b[2 * index] | (b[2 * index + 1] << 8)));
}

TEST(SampleConverterTest, AtTheDeviceRateEveryFrameConvertsExactly)
{
    // With equal rates no filtering may show, so the bytes are compared exactly. For the narrowing
    // row 127 / 256 is just under a half and stays 80h, 128 / 256 is a half and goes up to 81h,
    // and -129 / 256 goes down to 7Fh. The stereo mix is the mean: (100 + 200) / 2 = 150.
    struct Case {
        const char* name;
        AudioFormat from;
        AudioFormat to;
        Bytes in;
        Bytes want;
    } cases[] = {
        {"the device's own format is copied",
         {8000, 2, 16},
         {8000, 2, 16},
         s16_bytes({1, -1, 32767, -32768}),
         s16_bytes({1, -1, 32767, -32768})},
        {"8 bits widen by 256 around 80h",
         {8000, 1, 8},
         {8000, 1, 16},
         {0x80, 0xFF, 0x00, 0x81},
         s16_bytes({0, 32512, -32768, 256})},
        {"mono goes to both channels",
         {8000, 1, 16},
         {8000, 2, 16},
         s16_bytes({5, -7}),
         s16_bytes({5, 5, -7, -7})},
        {"8-bit mono to 16-bit stereo",
         {8000, 1, 8},
         {8000, 2, 16},
         {0x00, 0x7F},
         s16_bytes({-32768, -32768, -256, -256})},
        {"8-bit stereo to 16-bit stereo",
         {8000, 2, 8},
         {8000, 2, 16},
         {0x80, 0x90},
         s16_bytes({0, 4096})},
        // Narrowing, which the driver's choice of format avoids: rounded, mixed.
        {"16 bits narrow to the nearest step",
         {8000, 1, 16},
         {8000, 1, 8},
         s16_bytes({0, 127, 128, -129, 32767, -32768}),
         {0x80, 0x80, 0x81, 0x7F, 0xFF, 0x00}},
        {"stereo mixes to mono",
         {8000, 2, 16},
         {8000, 1, 16},
         s16_bytes({100, 200, -3, -3}),
         s16_bytes({150, -3})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(convert_one_run(c.from, c.to, c.in), c.want) << c.name;
    }
}

TEST(SampleConverterTest, AHigherRateKeepsTheSignalAndGivesFramesBackWhereInstantsMeet)
{
    // 11,025 Hz to 22,050 Hz: every second output falls on an input frame.
    AudioFormat from{11025, 1, 16};
    AudioFormat to{22050, 1, 16};
    auto tone = [](unsigned, double t) { return 12000 * std::sin(2 * PI * 1000 * t); };
    // 2,205 frames at 11,025 Hz are 0.2 seconds, which at the doubled rate makes 4,410 frames.
    Bytes in = frames_of(from, 0, 2205, tone);
    Bytes out = convert_one_run(from, to, in);
    ASSERT_EQ(out.size(), 2u * 4410u) << "twice the frames";
    double worst = 0;
    for (std::size_t k = 0; k < 4410; ++k) {
        if (k % 2 == 0) {
            // Output k falls on the instant of input k / 2, so the sample must come back unchanged
            // and no tolerance is given.
            EXPECT_EQ(sample16(out, k), sample16(in, k / 2)) << "output " << k;
        } else if (k > 64 && k < 4410 - 64) {
            worst = std::max(
                worst, std::abs(sample16(out, k) - tone(0, static_cast<double>(k) / 22050.0)));
        }
    }
    // 0.3% of the amplitude of 12,000 is 36 steps of the 16-bit scale.
    EXPECT_LT(worst, 12000 * 0.003) << "between the input frames the tone is within 0.3%";
}

TEST(SampleConverterTest, RatesThatDoNotDivideKeepTheToneAndTheLength)
{
    struct Case {
        AudioFormat from;
        AudioFormat to;
        double tone_hz;
    } cases[] = {
        {{8000, 1, 8}, {22222, 1, 16}, 440},
        {{8000, 2, 16}, {22222, 2, 16}, 3000},
        {{8000, 1, 16}, {22222, 1, 16}, 3600}, // 90% of the input's band
        {{11111, 1, 16}, {45454, 2, 16}, 2000},
    };
    for (const Case& c : cases) {
        std::string name = std::to_string(c.from.rate_hz) + " to " + std::to_string(c.to.rate_hz) +
                           " Hz, " + std::to_string(c.tone_hz) + " Hz tone";
        // A different phase on each channel, so that channels cannot swap.
        auto tone = [&](unsigned ch, double t) {
            return 10000 * std::sin(2 * PI * c.tone_hz * t + ch * 1.3);
        };
        // Half a second of input, rounded down where the rate is odd: 11,111 Hz gives 5,555
        // frames.
        const std::uint64_t frames = c.from.rate_hz / 2;
        Bytes out = convert_one_run(c.from, c.to, frames_of(c.from, 0, frames, tone));
        std::size_t got = out.size() / c.to.frame_bytes();
        // The length rounds up to whole device frames. 4,000 frames from 8,000 to 22,222 Hz make
        // exactly 11,111, while 5,555 frames from 11,111 to 45,454 Hz come to 22,724.95 and so
        // make 22,725.
        EXPECT_EQ(got, (frames * c.to.rate_hz + c.from.rate_hz - 1) / c.from.rate_hz) << name;
        // 8-bit input carries its own rounding of 256 / sqrt(12) rms.
        double allowed = c.from.bits == 8 ? 300 : 40;
        double worst = 0;
        // Adding to k instead of subtracting from `got` keeps the unsigned arithmetic from
        // wrapping if the output is far too short.
        for (std::size_t k = 200; k + 200 < got; ++k) {
            for (unsigned ch = 0; ch < c.to.channels; ++ch) {
                // A mono source feeds each device channel, so every channel is compared with
                // channel 0's phase. A stereo source keeps its channels apart.
                unsigned source = c.from.channels == 1 ? 0 : ch;
                double want = tone(source, static_cast<double>(k) / c.to.rate_hz);
                worst = std::max(worst, std::abs(sample16(out, k * c.to.channels + ch) - want));
            }
        }
        EXPECT_LT(worst, allowed) << name;
    }
}

TEST(SampleConverterTest, RunsOfChangingRatesKeepTheirLengthAndMeetWithoutAClick)
{
    // One tone, continuous in time, carried by runs at changing rates.
    AudioFormat to{22222, 1, 16};
    auto tone = [](unsigned, double t) { return 10000 * std::sin(2 * PI * 300 * t); };
    // The list has steps up and down and the device's own rate twice, so the converter also passes
    // between converting and plain copying.
    const std::uint32_t rates[] = {8000, 22222, 11025, 8000, 16000, 22222, 9000};
    SampleConverter c(to);
    Bytes out;
    double start_s = 0;
    std::vector<std::uint64_t> starts;
    std::vector<double> starts_s;
    for (std::uint32_t rate : rates) {
        AudioFormat from{rate, 1, 16};
        // There is no finish between runs: begin alone changes the source rate, and the converter
        // keeps its place on the device's time line.
        c.begin(from, out);
        // Asked right after begin, this is the device frame at which the new run's first input
        // frame falls.
        starts.push_back(c.device_frame(0));
        starts_s.push_back(start_s);
        // A tenth of a second and a frame, so that runs meet between frames.
        std::uint64_t frames = rate / 10 + 1;
        // frames_of starts each run at time 0; adding the run's start keeps the tone in phase from
        // one run to the next.
        double at_s = start_s;
        c.convert(
            frames_of(from, 0, frames, [&](unsigned ch, double t) { return tone(ch, at_s + t); }),
            out);
        start_s += static_cast<double>(frames) / rate;
    }
    c.finish(out);
    std::size_t got = out.size() / 2;
    EXPECT_EQ(got, c.frames_out());
    // One frame of tolerance for the whole voice, not for each run: rounding at seven runs must
    // not add up.
    EXPECT_NEAR(static_cast<double>(got), start_s * to.rate_hz, 1.0) << "the voice's length";
    for (std::size_t i = 0; i < starts.size(); ++i) {
        EXPECT_NEAR(static_cast<double>(starts[i]), starts_s[i] * to.rate_hz, 1.0) << "run " << i;
    }
    // Away from the voice's own start and end, which hold outward, the tone
    // is there within 0.3%, where runs meet too: no step, no gap, no shift.
    double steepest = 10000 * 2 * PI * 300 / to.rate_hz;
    double worst_step = 0;
    double worst_error = 0;
    // Starting at 64 also keeps k - 1 within the output.
    for (std::size_t k = 64; k + 64 < got; ++k) {
        worst_step = std::max(worst_step, std::abs(sample16(out, k) - sample16(out, k - 1)));
        double t = static_cast<double>(k) / to.rate_hz;
        worst_error = std::max(worst_error, std::abs(sample16(out, k) - tone(0, t)));
    }
    EXPECT_LT(worst_step, steepest * 1.1);
    EXPECT_LT(worst_error, 10000 * 0.003);
}

TEST(SampleConverterTest, SilenceThatStartsAVoiceAndEmptyRunsGiveTheirTime)
{
    AudioFormat to{22222, 1, 8};
    SampleConverter c(to);
    Bytes out;
    // The source rate is far below the device's, so even silence has to be stretched: 400 frames
    // at 4,000 Hz become 2,222.2.
    c.begin({4000, 1, 8}, out);
    c.convert(Bytes(400, 0x80), out); // 100 ms of silence: 2,222.2 device frames
    c.begin({8000, 1, 8}, out);       // a run with no frame
    c.begin({22222, 1, 8}, out);
    // The run without frames must add no time: this start depends only on the 100 ms before it.
    EXPECT_EQ(c.device_frame(0), 2223u) << "the first device frame at or after 100 ms";
    // Source and device rates are equal in this run, so its frames lie one device frame apart from
    // 2,223 on.
    EXPECT_EQ(c.device_frame(2), 2225u);
    c.convert(Bytes(3, 0x80), out);
    c.finish(out);
    // 2,223 frames up to the last run's start plus its 3 make 2,226. Each must be exactly 80h, the
    // middle of the 8-bit scale, also where the rates change.
    EXPECT_EQ(out, Bytes(2226, 0x80)) << "100 ms and 3 frames, all of them silent";
}

} // namespace
} // namespace tandemix::test
