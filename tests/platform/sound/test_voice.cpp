// SPDX-License-Identifier: MIT
// Voices played in virtual time: what reaches the device for every block type
// and sample format, voice_status through a voice, refills at interrupt time.
#include "tests/platform/sound/voice_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace tandemix::test {
namespace {

using platform::AudioFormat;

// Plays small VOC files, built block by block, through a VoicePlayer and compares what the
// captured device received with bytes, formats and times worked out beforehand. A test brings the
// player up, starts a file, moves a virtual clock on in steps, then reads the captured sessions,
// the underrun count and the logged status changes. The table tests share play_all, which copies
// the captured sessions into this struct; the timing tests drive the clock themselves. Bring-up
// has to succeed before a file is played, and the end of a voice is seen as its status word
// reading 0.
struct Session {
    AudioFormat format;
    Bytes bytes;
};

// Formats are compared as this text, so one check covers rate, channels and width and a failure
// prints all three.
std::string describe(const AudioFormat& f)
{
    return std::to_string(f.rate_hz) + " Hz, " + std::to_string(f.channels) + " ch, " +
           std::to_string(f.bits) + " bits";
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// The bytes come `times` times in all, so a VOC repeat count of n is expected as n + 1 here: count
// 2 gives repeat_bytes(a, 3).
Bytes repeat_bytes(const Bytes& b, int times)
{
    Bytes all;
    for (int i = 0; i < times; ++i) {
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

// Plays `file` to its end and returns what reached the device.
std::vector<Session> play_all(const Bytes& file, VoicePlayer& p)
{
    // EXPECT rather than ASSERT, because the ASSERT macros can't be used in a function that
    // returns a value. If bring-up fails the run goes on and the caller's comparison fails too.
    EXPECT_EQ(p.bring_up(), 0);
    EXPECT_EQ(p.play(file), 0);
    // The limit is ten minutes of virtual time, so a voice that doesn't end still lets the test
    // finish.
    p.run_to_end(600'000 * MS, 10 * MS);
    std::vector<Session> out;
    for (const auto& s : p.audio->sessions()) {
        // Format and bytes are copied, so the result doesn't depend on the player's lifetime.
        out.push_back(Session{s.format, s.bytes});
    }
    return out;
}

void expect_sessions(const char* name, const std::vector<Session>& got,
                     const std::vector<Session>& want)
{
    // A different count leaves this function here, which keeps the indexing below in range. The
    // calling test goes on with its next case.
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(describe(got[i].format), describe(want[i].format)) << name << ", session " << i;
        EXPECT_EQ(got[i].bytes.size(), want[i].bytes.size()) << name << ", session " << i;
        // Compared inside EXPECT_TRUE so that a mismatch doesn't print both byte vectors; the size
        // check above already reports a difference in length.
        EXPECT_TRUE(got[i].bytes == want[i].bytes) << name << ", session " << i;
    }
}

// The format that time constant 131 stands for in a plain sound block: 1,000,000 / (256 - 131) =
// 8,000 Hz, mono, 8 bits.
const AudioFormat U8_8K{8000, 1, 8};

TEST(VoiceTest, EachBlockTypeGivesTheFramesItDescribes)
{
    // The lengths differ, so a block that is dropped, or played in place of another, also shows in
    // the byte count.
    Bytes a = noise_bytes(300, 11);
    Bytes b = noise_bytes(200, 12);
    Bytes stereo16 = noise_bytes(400, 13);
    // 80h is the middle of the unsigned 8-bit range. The silence block stores its length less one,
    // so silence(99) is 100 frames; silence(49) at 4,000 Hz is 50 frames or 12.5 ms, which is
    // again 100 frames at 8,000 Hz.
    Bytes silence100(100, 0x80);
    // Each row pairs a file with the sessions expected from it. The rate after an extended block
    // is 256,000,000 / (channels * (65536 - tc)): for 59732 in mono, 256,000,000 / 5804 = 44,107
    // Hz. In the split-frame row, 3 + 2 bytes make two 16-bit frames; byte 3 joins byte 4 from the
    // continuation, and byte 5, half a frame, is not played. A row of skipped blocks also holds a
    // valid one, which shows that the parser finds its place again.
    struct Case {
        const char* name;
        Bytes file;
        std::vector<Session> want;
    } cases[] = {
        {"sound block", VocBuilder().sound(131, 0, a).terminator().bytes(), {{U8_8K, a}}},
        {"continuation",
         VocBuilder().sound(131, 0, a).continuation(b).terminator().bytes(),
         {{U8_8K, concat({a, b})}}},
        {"silence alone plays at its own rate",
         VocBuilder().silence(99, 131).terminator().bytes(),
         {{U8_8K, silence100}}},
        {"silence at another rate lasts as long at the rate playing",
         VocBuilder()
             .sound(131, 0, a)
             .silence(49, voc_byte_tc(4000))
             .sound(131, 0, b)
             .terminator()
             .bytes(),
         {{U8_8K, concat({a, silence100, b})}}},
        {"markers and text play nothing",
         VocBuilder()
             .sound(131, 0, a)
             .text("hello")
             .marker(3)
             .sound(131, 0, b)
             .terminator()
             .bytes(),
         {{U8_8K, concat({a, b})}}},
        {"repeat count 2 plays three times",
         VocBuilder().sound(131, 0, b).repeat(2).sound(131, 0, a).repeat_end().terminator().bytes(),
         {{U8_8K, concat({b, repeat_bytes(a, 3)})}}},
        {"repeat count 0 plays once",
         VocBuilder().repeat(0).sound(131, 0, a).repeat_end().terminator().bytes(),
         {{U8_8K, a}}},
        {"repeat end without a start is passed over",
         VocBuilder().sound(131, 0, a).repeat_end().sound(131, 0, b).terminator().bytes(),
         {{U8_8K, concat({a, b})}}},
        {"a repeat start inside a repeat begins a new one",
         VocBuilder()
             .repeat(1)
             .sound(131, 0, a)
             .repeat(1)
             .sound(131, 0, b)
             .repeat_end()
             .terminator()
             .bytes(),
         {{U8_8K, concat({a, b, b})}}},
        {"an endless repeat of nothing ends",
         VocBuilder().sound(131, 0, a).repeat(0xFFFF).marker(9).repeat_end().terminator().bytes(),
         {{U8_8K, a}}},
        {"extended block makes the next sound block stereo",
         VocBuilder()
             .extended(voc_word_tc(11025, 2), 0, 1)
             .sound(0x10, 1, stereo16)
             .terminator()
             .bytes(),
         {{{256'000'000u / (2 * (65536u - voc_word_tc(11025, 2))), 2, 8}, stereo16}}},
        {"extended block, mono",
         VocBuilder().extended(59732, 0, 0).sound(0x10, 3, a).terminator().bytes(),
         {{{256'000'000u / 5804u, 1, 8}, a}}},
        {"new-format block keeps its own values after an extended block",
         VocBuilder(0x0114)
             .extended(59732, 0, 1)
             .sound9(11025, 16, 2, 4, stereo16)
             .terminator()
             .bytes(),
         {{{11025, 2, 16}, stereo16}}},
        {"new-format 8-bit",
         VocBuilder(0x0114).sound9(22050, 8, 1, 0, a).terminator().bytes(),
         {{{22050, 1, 8}, a}}},
        {"16-bit frames split across blocks",
         VocBuilder(0x0114)
             .sound9(11025, 16, 1, 4, {1, 2, 3})
             .continuation({4, 5})
             .terminator()
             .bytes(),
         {{{11025, 1, 16}, {1, 2, 3, 4}}}},
        {"a header of another size",
         VocBuilder().header_size(40).sound(131, 0, a).terminator().bytes(),
         {{U8_8K, a}}},
        {"a last block that runs past the end of the file",
         VocBuilder().block_with_length(1, 5000, concat({{131, 0}, a})).bytes(),
         {{U8_8K, a}}},
        {"no terminator", VocBuilder().sound(131, 0, a).bytes(), {{U8_8K, a}}},
        {"multi-DAC packs, unknown types and their continuations are passed over",
         VocBuilder()
             .sound(131, 5, b)
             .continuation(b)
             .block(0x42, b)
             .sound(131, 0, a)
             .terminator()
             .bytes(),
         {{U8_8K, a}}},
        {"blocks too short for their fields are passed over",
         VocBuilder()
             .block(1, {131})
             .block(9, {1, 2, 3})
             .block(3, {1})
             .sound(131, 0, a)
             .terminator()
             .bytes(),
         {{U8_8K, a}}},
        {"new-format blocks with a format, channels or rate out of reach are passed over",
         VocBuilder(0x0114)
             .sound9(11025, 8, 3, 0, b)
             .sound9(11025, 8, 1, 5, b)
             .sound9(0, 8, 1, 0, b)
             .sound9(11025, 4, 2, 1, b)
             .sound9(8000, 8, 1, 0, a)
             .terminator()
             .bytes(),
         {{U8_8K, a}}},
        {"the terminator ends the voice",
         VocBuilder().sound(131, 0, a).terminator().sound(131, 0, b).bytes(),
         {{U8_8K, a}}},
    };
    for (const Case& c : cases) {
        // A new player for each case, so no driver state, session or underrun count carries over
        // from the case before.
        VoicePlayer p;
        expect_sessions(c.name, play_all(c.file, p), c.want);
        EXPECT_EQ(p.audio->underruns(), 0u) << c.name;
    }
}

// A tone on the 16-bit scale: channel 1 has another phase.
double tone(unsigned channel, double t)
{
    // A 440 Hz sine of amplitude 12,000. Channel 1 runs 1 radian ahead, so swapped or mixed
    // channels give values that are clearly wrong.
    return 12000 * std::sin(2 * 3.14159265358979323846 * 440 * t + channel * 1.0);
}

// `frames` frames of the tone from `start_s` on, in `f`.
Bytes tone_frames(const AudioFormat& f, double start_s, std::uint32_t frames)
{
    Bytes out;
    for (std::uint32_t i = 0; i < frames; ++i) {
        // Time counts from the start of the voice, not of the block, so the phase runs on unbroken
        // from one part to the next whatever their rates.
        double t = start_s + static_cast<double>(i) / f.rate_hz;
        for (unsigned c = 0; c < f.channels; ++c) {
            long v = std::lround(tone(c, t));
            if (f.bits == 8) {
                // The 16-bit scale is divided by 256 and centred on 128. The peak, 12,000 / 256 =
                // 46.9, rounds to 47 and gives 175, so the tone stays well inside the clamp.
                out.push_back(static_cast<std::uint8_t>(
                    std::clamp(std::lround(tone(c, t) / 256) + 128, 0L, 255L)));
            } else {
                // Going through the unsigned type keeps the two's complement bits for the split
                // into low byte, then high byte: -2 becomes FFFE and is stored as FE FF.
                auto w = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
                out.push_back(static_cast<std::uint8_t>(w & 0xFF));
                out.push_back(static_cast<std::uint8_t>(w >> 8));
            }
        }
    }
    return out;
}

// Resampling rules out a byte-for-byte comparison, so each captured sample is measured against the
// tone at its own moment in time, with a tolerance that depends on the width of the source part.
TEST(VoiceTest, AVoiceThatChangesFormatPlaysWholeOnOneDevice)
{
    // The tone goes on through blocks of other rates, widths and channels and
    // a silence; the device opens once, in the widest of them.
    struct Part {
        AudioFormat format;
        std::uint32_t frames;
        bool silent;
    };
    // In time the parts last 250, 226.8, 270, 100 and 300 ms, about 1.147 s together. At the
    // device rate that is 25,286 frames.
    const std::vector<Part> parts = {
        {{8000, 1, 8}, 2000, false},   // block 1, TC 131
        {{22050, 2, 16}, 5000, false}, // block 9, 16-bit stereo
        {{11111, 1, 8}, 3000, false},  // block 1, TC 166
        {{11111, 1, 8}, 1111, true},   // silence, 100 ms
        {{8000, 2, 8}, 2400, false},   // block 8 and block 1, stereo
    };
    VocBuilder voc(0x0114);
    double at_s = 0;
    // One entry more than there are parts: edges_s[i] is where part i starts and edges_s[i + 1]
    // where it ends.
    std::vector<double> edges_s = {0};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Part& p = parts[i];
        Bytes data = tone_frames(p.format, at_s, p.frames);
        if (p.silent) {
            // The block holds the frame count less one, so 1,111 frames are written as 1,110.
            voc.silence(static_cast<std::uint16_t>(p.frames - 1), voc_byte_tc(p.format.rate_hz));
        } else if (p.format.bits == 16) {
            voc.sound9(p.format.rate_hz, 16, p.format.channels, 4, data);
        } else if (p.format.channels == 2) {
            // The extended block has to come directly before the sound block, which takes its rate
            // and stereo from it; the zeros passed to sound() have no say in the expected format.
            voc.extended(voc_word_tc(p.format.rate_hz, 2), 0, 1).sound(0, 0, data);
        } else {
            voc.sound(voc_byte_tc(p.format.rate_hz), 0, data);
        }
        // Numbered from 1, since a marker of 0 would read as the end of the voice and stop
        // run_to_end early.
        voc.marker(static_cast<std::uint16_t>(i + 1));
        // Summed from source frames and rates rather than from rounded device frames, so no
        // rounding error builds up over the parts.
        at_s += static_cast<double>(p.frames) / p.format.rate_hz;
        edges_s.push_back(at_s);
    }
    VoicePlayer p;
    ASSERT_EQ(p.bring_up(), 0);
    ASSERT_EQ(p.play(voc.terminator().bytes()), 0);
    // The 0.1 ms step sets how finely marker times are seen; the 0.2 ms tolerance further down is
    // two such steps.
    std::uint64_t zero_at = p.run_to_end(60'000 * MS, MS / 10);

    ASSERT_EQ(p.audio->sessions().size(), 1u) << "one device for the whole voice";
    const auto& session = p.audio->sessions()[0];
    // Rate, channels and width all come from the second part here, the widest in each respect.
    const AudioFormat device{22050, 2, 16};
    ASSERT_EQ(describe(session.format), describe(device));
    // Four bytes to a frame: two channels of two bytes.
    std::size_t frames = session.bytes.size() / 4;
    EXPECT_NEAR(static_cast<double>(frames), at_s * device.rate_hz, 1.0)
        << "every part lasts its own time: no gap, nothing lost";
    EXPECT_EQ(p.audio->underruns(), 0u);

    // Every frame against the tone (or silence), away from where the signal
    // itself jumps: the ends of the silence and the changes of channels.
    auto sample = [&](std::size_t frame, unsigned c) {
        // Samples are interleaved, two bytes each: frame 10, channel 1 starts at byte (10 * 2 + 1)
        // * 2 = 42.
        std::size_t at = (frame * 2 + c) * 2;
        return static_cast<double>(static_cast<std::int16_t>(
            static_cast<std::uint16_t>(session.bytes[at] | (session.bytes[at + 1] << 8))));
    };
    // The largest error is kept as a fraction of its tolerance and reported once, instead of one
    // failure per sample.
    double worst = 0;
    std::pair<std::size_t, unsigned> worst_at{};
    std::size_t checked = 0;
    for (std::size_t k = 0; k < frames; ++k) {
        double t = static_cast<double>(k) / device.rate_hz;
        // Finds the first edge after t and steps back one. At t = 0.3 s the edges 0 and 0.25 lie
        // behind, so the index is 2 - 1 = 1. A time exactly on an edge belongs to the part that
        // starts there, and one past the last edge gives parts.size(), which is skipped.
        auto part = static_cast<std::size_t>(std::upper_bound(edges_s.begin(), edges_s.end(), t) -
                                             edges_s.begin() - 1);
        if (part >= parts.size()) {
            continue;
        }
        for (unsigned c = 0; c < 2; ++c) {
            const Part& now = parts[part];
            // A mono part is expected in both device channels, so its right channel is compared
            // with tone channel 0.
            auto channel_at = [&](std::size_t i) { return parts[i].format.channels == 2 ? c : 0u; };
            bool jump_near = false;
            for (std::size_t e = 0; e < edges_s.size(); ++e) {
                // The first and last edges are tested first, because parts[e - 1] and parts[e]
                // don't both exist there and the short circuit keeps them from being read. Going
                // from mono to stereo at 0.25 s is a jump for channel 1 only; channel 0 runs on
                // and is checked right across the change of rate.
                bool steps = e == 0 || e + 1 == edges_s.size() || parts[e - 1].silent ||
                             parts[e].silent || channel_at(e - 1) != channel_at(e);
                // 1.5 ms is about 33 device frames on either side of the jump.
                jump_near = jump_near || (steps && std::abs(t - edges_s[e]) < 0.0015);
            }
            if (jump_near) {
                continue;
            }
            double want = now.silent ? 0 : tone(channel_at(part), t);
            // 8-bit parts carry their own rounding to steps of 256, which the
            // filter spreads between their frames and a little beyond.
            auto part_at = [&](double when) {
                // Clamped because `when` can lie before the first edge or after the last: an index
                // of 0 is raised to 1 and gives the first part, one past the end is lowered and
                // gives the last.
                auto i = std::upper_bound(edges_s.begin(), edges_s.end(), when) - edges_s.begin();
                return parts[std::clamp<std::size_t>(static_cast<std::size_t>(i), 1, parts.size()) -
                             1];
            };
            bool coarse = part_at(t - 0.002).format.bits == 8 || now.format.bits == 8 ||
                          part_at(t + 0.002).format.bits == 8;
            // Rounding to steps of 256 is off by up to 128 by itself, hence the wider limit near
            // 8-bit parts. Both limits are small against the amplitude of 12,000.
            double allowed = coarse ? 320 : 40;
            double error = std::abs(sample(k, c) - want) / allowed;
            if (error > worst) {
                worst = error;
                worst_at = {k, c};
            }
            ++checked;
        }
    }
    // At least nine tenths of the samples in both channels must have been compared, so the skips
    // above can't leave the test with nothing to check.
    EXPECT_GT(checked, frames * 2 * 9 / 10);
    EXPECT_LT(worst, 1.0) << "the largest error, in units of what its part allows, at frame "
                          << worst_at.first << ", channel " << worst_at.second;

    // Each marker when the part before it has played; 0 at the last sample.
    ASSERT_EQ(p.changes.size(), parts.size());
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        double want_ns = edges_s[i + 1] * 1e9;
        EXPECT_EQ(p.changes[i].second, i + 1);
        EXPECT_NEAR(static_cast<double>(p.changes[i].first), want_ns, 0.2e6) << "marker " << i + 1;
    }
    EXPECT_EQ(p.changes.back().second, 0);
    EXPECT_GE(zero_at, p.audio->end_ns());
    // The difference is unsigned, so a zero that came too early would wrap to a huge number and
    // fail here as well.
    EXPECT_LE(zero_at - p.audio->end_ns(), 2 * MS);
}

TEST(VoiceTest, TheDeviceOpensOnceInTheWidestFormatTheVoiceNeeds)
{
    Bytes a = noise_bytes(400, 31);
    // Two 8-bit blocks at 8,000 and 22,222 Hz still need a 16-bit device, because one of them is
    // resampled. The opening silence at 4,000 Hz has the same effect: the rate stays 8,000 Hz but
    // the width becomes 16. In the test of block types above, a silence that follows a sound
    // leaves the device at 8 bits.
    struct Case {
        const char* name;
        Bytes file;
        AudioFormat device;
    } cases[] = {
        {"one format: exactly it",
         VocBuilder().sound(131, 0, a).sound(131, 0, a).terminator().bytes(), U8_8K},
        {"a higher rate later: that rate, 16 bits so resampling keeps its precision",
         VocBuilder().sound(131, 0, a).sound(211, 0, a).terminator().bytes(),
         {22222, 1, 16}},
        {"stereo and 16 bits from different blocks at one rate",
         VocBuilder(0x0114)
             .sound9(11025, 16, 1, 4, a)
             .sound9(11025, 8, 2, 0, a)
             .terminator()
             .bytes(),
         {11025, 2, 16}},
        {"blocks passed over and repeats add nothing",
         VocBuilder(0x0114)
             .sound9(44100, 8, 3, 0, a)
             .repeat(2)
             .sound(131, 0, a)
             .repeat_end()
             .sound(131, 5, a)
             .terminator()
             .bytes(),
         U8_8K},
        {"a silence before any sound plays at its own rate",
         VocBuilder().silence(99, voc_byte_tc(4000)).sound(131, 0, a).terminator().bytes(),
         {8000, 1, 16}},
        {"a block after the terminator is not part of the voice",
         VocBuilder().sound(131, 0, a).terminator().sound(211, 0, a).bytes(), U8_8K},
    };
    for (const Case& c : cases) {
        VoicePlayer p;
        auto got = play_all(c.file, p);
        // Stops the test before got[0] is read from an empty result.
        ASSERT_EQ(got.size(), 1u) << c.name;
        EXPECT_EQ(describe(got[0].format), describe(c.device)) << c.name;
        EXPECT_EQ(p.audio->underruns(), 0u) << c.name;
    }
}

TEST(VoiceTest, SampleFormatsDecodeAsWorkedOutByHand)
{
    // In the clamping row FEh is the start value 254; +7 is held at 255, then come -14, -28, -56,
    // -56 and +56, which shows that the step stops growing at 3. In the stereo row the two codes
    // of one byte go to different channels, and both give 958 because each starts from a fresh
    // state. The two G.711 rows expect a 16-bit device although their codes are 8 bits wide.
    struct Case {
        const char* name;
        Bytes file;
        AudioFormat format;
        Bytes want;
    } cases[] = {
        // Reference byte 80h, then codes: 4-bit 1, 7 (step up), 8 (-0, step
        // down), F (-7, up); 7 at step 1 (+14, up), 0 (down). A continuation
        // carries on: 7 at step 1 (+14), 7 at step 2 (+28).
        {"4-bit ADPCM",
         VocBuilder()
             .sound(131, 1, {0x80, 0x17, 0x8F, 0x70})
             .continuation({0x77})
             .terminator()
             .bytes(),
         U8_8K,
         {128, 129, 136, 136, 129, 143, 143, 157, 185}},
        {"4-bit ADPCM clamps to 0..255",
         VocBuilder().sound(131, 1, {0xFE, 0x7F, 0xFF, 0xF7}).terminator().bytes(),
         U8_8K,
         {254, 255, 241, 213, 157, 101, 157}},
        // Codes 011 (+3, up), 010 (+2 at step 1), then the 2-bit field 01 (+1
        // at step 1, up).
        {"3-bit ADPCM",
         VocBuilder().sound(131, 2, {0x80, 0x69}).terminator().bytes(),
         U8_8K,
         {128, 131, 135, 137}},
        // 2-bit codes with the step shifted by 2: 01 (+4), 01 (+8), 11 (-16), 00.
        {"2-bit ADPCM",
         VocBuilder().sound(131, 3, {0x80, 0x5C}).terminator().bytes(),
         U8_8K,
         {128, 132, 140, 124, 124}},
        {"2-bit ADPCM in a new-format block",
         VocBuilder(0x0114).sound9(8000, 2, 1, 3, {0x80, 0x5C}).terminator().bytes(),
         U8_8K,
         {128, 132, 140, 124, 124}},
        // From prediction 0 and step 511: 7 (+958), 0, 8, F.
        {"16-bit ADPCM",
         VocBuilder(0x0114).sound9(8000, 4, 1, 0x200, {0x70, 0x8F}).terminator().bytes(),
         {8000, 1, 16},
         s16_bytes({958, 1103, 957, -903})},
        {"16-bit ADPCM stereo keeps a state per channel",
         VocBuilder(0x0114).sound9(8000, 4, 2, 0x200, {0x77}).terminator().bytes(),
         {8000, 2, 16},
         s16_bytes({958, 958})},
        {"A-law",
         VocBuilder(0x0114).sound9(8000, 8, 1, 6, {0xD5, 0x55, 0x2A, 0xAA}).terminator().bytes(),
         {8000, 1, 16},
         s16_bytes({8, -8, -32256, 32256})},
        {"mu-law",
         VocBuilder(0x0114).sound9(8000, 8, 1, 7, {0xFF, 0x00, 0x80, 0x7F}).terminator().bytes(),
         {8000, 1, 16},
         s16_bytes({0, -32124, 32124, 0})},
    };
    for (const Case& c : cases) {
        VoicePlayer p;
        expect_sessions(c.name, play_all(c.file, p), {{c.format, c.want}});
    }
}

TEST(VoiceTest, StatusFollowsTheVoiceFromStartToEnd)
{
    // 800 frames at 8,000 Hz are 100 ms.
    Bytes block = noise_bytes(800, 21);
    Bytes file = VocBuilder()
                     .marker(0x0101)
                     .sound(131, 0, block)
                     .marker(5)
                     .sound(131, 0, block)
                     .marker(0xFFFE)
                     .sound(131, 0, block)
                     .terminator()
                     .bytes();
    VoicePlayer p;
    ASSERT_EQ(p.bring_up(), 0);
    EXPECT_EQ(p.status(), 0);
    ASSERT_EQ(p.play(file), 0);
    // This value isn't in p.changes, because run_to takes its first reading after the voice has
    // started and logs only differences from it.
    EXPECT_EQ(p.status(), 0x0101) << "a marker before the first sample is reached at once";
    p.run_to(400 * MS, MS / 10);
    // The times can be compared exactly because the 0.1 ms polls fall on 100, 200 and 300 ms.
    // FFFEh is an ordinary marker value here.
    std::vector<std::pair<std::uint64_t, std::uint16_t>> want = {
        {100 * MS, 5}, {200 * MS, 0xFFFE}, {300 * MS, 0}};
    EXPECT_EQ(p.changes, want);
    EXPECT_EQ(p.audio->end_ns(), 300 * MS) << "the last sample has played out at 300 ms";
    EXPECT_EQ(p.audio->all_bytes().size(), 3 * block.size());
}

TEST(VoiceTest, StatusTurnsToFFFFWhenOutputRunsAndToZeroAtTheLastSample)
{
    VoicePlayer p;
    ASSERT_EQ(p.bring_up(), 0);
    // Time constant 166 gives 1,000,000 / 90 = 11,111 Hz, so 22,222 bytes last 2 s.
    ASSERT_EQ(p.play(VocBuilder().sound(166, 0, noise_bytes(22222, 4)).terminator().bytes()), 0);
    // No marker has been passed, so the status shows the plain running value.
    EXPECT_EQ(p.status(), 0xFFFF);
    std::uint64_t zero_at = p.run_to_end(10'000 * MS, MS / 20);
    std::uint64_t last_sample = p.audio->end_ns();
    EXPECT_GE(zero_at, last_sample) << "never before the last sample has played";
    EXPECT_LE(zero_at - last_sample, 2 * MS);
    EXPECT_EQ(p.audio->underruns(), 0u);
}

TEST(VoiceTest, AMarkerOfValueZeroReadsAsTheEndWhileTheVoicePlaysOn)
{
    Bytes block = noise_bytes(800, 22);
    VoicePlayer p;
    ASSERT_EQ(p.bring_up(), 0);
    ASSERT_EQ(p.play(VocBuilder()
                         .sound(131, 0, block)
                         .marker(0)
                         .sound(131, 0, block)
                         .marker(7)
                         .sound(131, 0, block)
                         .terminator()
                         .bytes()),
              0);
    // run_to, not run_to_end, which would stop at the marker of 0 after 100 ms. 150 ms is the
    // middle of the second block and 250 ms the middle of the third.
    p.run_to(150 * MS, MS);
    EXPECT_EQ(p.status(), 0);
    p.run_to(250 * MS, MS);
    EXPECT_EQ(p.status(), 7) << "the voice went on after the marker of 0";
    // The front end may stop a voice that reads 0 before its end.
    platform::voice_driver_stop();
    EXPECT_EQ(p.status(), 0);
    // A voice can be started again after a stop without another bring-up.
    EXPECT_EQ(p.play(VocBuilder().sound(131, 0, block).terminator().bytes()), 0);
}

TEST(VoiceTest, AnEndlessRepeatPlaysUntilStopped)
{
    Bytes block = noise_bytes(800, 23);
    VoicePlayer p;
    ASSERT_EQ(p.bring_up(), 0);
    ASSERT_EQ(
        p.play(VocBuilder().repeat(0xFFFF).sound(131, 0, block).repeat_end().terminator().bytes()),
        0);
    p.run_to(60'000 * MS, 10 * MS);
    EXPECT_EQ(p.status(), 0xFFFF);
    std::size_t given = p.audio->all_bytes().size();
    // At least, not exactly, because the device is also given sound ahead of what has played.
    EXPECT_GE(given, 60u * 8000u) << "a minute of sound";
    EXPECT_EQ(p.audio->underruns(), 0u);
    platform::voice_driver_stop();
    EXPECT_EQ(p.status(), 0);
    EXPECT_FALSE(p.audio->is_open()) << "output stops at once";
    p.run_to(61'000 * MS, 10 * MS);
    // A further second of virtual time must add no byte after the stop.
    EXPECT_EQ(p.audio->all_bytes().size(), given);
}

TEST(VoiceTest, RefillsWaitWhileDosIsBusy)
{
    VoicePlayer p;
    ASSERT_EQ(p.bring_up(), 0);
    // 40,000 bytes are 5 s of sound, so there is plenty left to refill when DOS becomes free.
    ASSERT_EQ(p.play(VocBuilder().sound(131, 0, noise_bytes(40'000, 5)).terminator().bytes()), 0);
    std::size_t at_start = p.audio->all_bytes().size();
    // One byte per frame in 8-bit mono, so the byte count is the rate times the lead in
    // milliseconds / 1000.
    EXPECT_EQ(at_start, 8000u * platform::VoiceDriver::AHEAD_MS / 1000)
        << "the start queues the device ahead";
    p.t.machine().enter_dos();
    p.run_to(200 * MS, MS);
    EXPECT_EQ(p.audio->all_bytes().size(), at_start) << "no refill inside DOS";
    p.t.machine().leave_dos();
    // A single 1 ms step after DOS is free has to be enough for the refill.
    p.run_to(201 * MS, MS);
    EXPECT_GT(p.audio->all_bytes().size(), at_start);
    EXPECT_EQ(p.audio->underruns(), 0u);
}

TEST(VoiceTest, MarkersAndTheEndNeedNoDosAndAreNotHeldBack)
{
    Bytes block = noise_bytes(800, 24);
    VoicePlayer p;
    ASSERT_EQ(p.bring_up(), 0);
    ASSERT_EQ(
        p.play(
            VocBuilder().sound(131, 0, block).marker(4).sound(131, 0, block).terminator().bytes()),
        0);
    // DOS stays busy past the end of the 200 ms voice, so both status changes have to come without
    // a refill.
    p.t.machine().enter_dos();
    p.run_to(300 * MS, MS / 10);
    p.t.machine().leave_dos();
    std::vector<std::pair<std::uint64_t, std::uint16_t>> want = {{100 * MS, 4}, {200 * MS, 0}};
    EXPECT_EQ(p.changes, want);
}

TEST(VoiceTest, TheDeviceStaysFedWhenTheProgramIsBusyBetweenPlatformCalls)
{
    // The program's thread reaches a platform call only every 200 ms.
    VoicePlayer p;
    ASSERT_EQ(p.bring_up(), 0);
    // 200,000 bytes at 22,222 Hz are 9 s, some 45 steps of 200 ms, and the queued sound has to
    // bridge each of them.
    ASSERT_EQ(p.play(VocBuilder().sound(211, 0, noise_bytes(200'000, 6)).terminator().bytes()), 0);
    p.run_to_end(60'000 * MS, 200 * MS);
    EXPECT_EQ(p.audio->all_bytes().size(), 200'000u);
    EXPECT_EQ(p.audio->underruns(), 0u);
}

TEST(VoiceTest, ReadsThatTake200MsStarveNothing)
{
    // A slow disk: every DOS read, the program's and the driver's own, keeps
    // DOS busy for 200 ms. The program reads every 100 ms for 4 s, then only
    // polls.
    VoicePlayer p;
    ASSERT_EQ(p.bring_up(), 0);
    platform::Machine& m = p.t.machine();
    // The existing handler is kept and called from the new one, so DOS calls still work and reads
    // merely take longer.
    platform::Machine::InterruptHandler dos = m.vector(0x21);
    m.set_vector(0x21, [&](platform::Registers& r) {
        // AH is looked at before the call, since DOS returns the byte count in AX and overwrites
        // the function number.
        bool read = r.ah() == 0x3F;
        dos(r);
        if (read) {
            m.enter_dos();
            // The clock moves while DOS is marked busy, so this time passes for the device but no
            // refill can start in it.
            p.t.clock().advance(200 * MS);
            m.leave_dos();
        }
    });
    // Five seconds of sound: the program reads during the first four and leaves the last to
    // polling alone.
    Bytes body = noise_bytes(5 * 22222, 9);
    std::int16_t data = p.open(noise_bytes(1 << 20, 10));
    FarPtr buffer = p.t.block(4096);
    ASSERT_EQ(p.play(VocBuilder().sound(211, 0, body).terminator().bytes()), 0);
    std::uint64_t next_read = 0;
    while (p.status() != 0 && p.now() < 20'000 * MS) {
        if (p.now() < 4000 * MS && p.now() >= next_read) {
            platform::Registers r;
            r.ax = 0x3F00;
            r.bx = static_cast<std::uint16_t>(data);
            r.cx = 4096;
            r.ds = buffer.segment;
            r.dx = buffer.offset;
            m.interrupt(0x21, r);
            // Counted from the end of the read, which makes a cycle of about 300 ms: 200 in DOS,
            // 100 outside it.
            next_read = p.now() + 100 * MS;
        }
        p.run_to(p.now() + MS, MS);
    }
    EXPECT_EQ(p.audio->underruns(), 0u);
    EXPECT_TRUE(p.audio->all_bytes() == body) << "every sample, once, in order";
    EXPECT_GE(p.now(), p.audio->end_ns());
    EXPECT_LE(p.now() - p.audio->end_ns(), 2 * MS);
}

TEST(VoiceTest, TheFileIsReadFromItsFirstByteWhateverTheHandlePosition)
{
    Bytes a = noise_bytes(500, 7);
    VoicePlayer p;
    ASSERT_EQ(p.bring_up(), 0);
    std::int16_t handle = p.open(VocBuilder().sound(131, 0, a).terminator().bytes());
    platform::Registers r;
    // DOS function 42h with AL = 0 seeks from the start of the file, here to byte 100.
    r.ax = 0x4200;
    r.bx = static_cast<std::uint16_t>(handle);
    r.dx = 100;
    p.t.machine().interrupt(0x21, r);
    // Called directly because p.play() would open a new handle, with its position at the start.
    ASSERT_EQ(platform::voice_driver_play_handle(handle), 0);
    p.run_to_end();
    EXPECT_TRUE(p.audio->all_bytes() == a);
}

TEST(VoiceTest, AVoiceThatOutlastsTheBufferStreamsWhole)
{
    // Blocks beyond the first 32 KB read, reads at interrupt time, and a
    // repeat whose seek back leaves what was read last.
    Bytes big = noise_bytes(150'000, 8);
    VoicePlayer p;
    auto got =
        play_all(VocBuilder().repeat(1).sound(211, 0, big).repeat_end().terminator().bytes(), p);
    // Two passes at 22,222 Hz last 13.5 s. With one format in the file the device stays 8-bit
    // mono, so the bytes can be compared as they are.
    expect_sessions("two passes of 150,000 bytes", got, {{{22222, 1, 8}, repeat_bytes(big, 2)}});
    EXPECT_EQ(p.audio->underruns(), 0u);
}

} // namespace
} // namespace tandemix::test
