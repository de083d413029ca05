// SPDX-License-Identifier: MIT
// fli render end to end: the player's run of a built animation and voice,
// written to each kind of file and read back with ffprobe and ffmpeg, which
// the test holds against the pictures and sound it built.
#include "tests/anim_flc/flc_builder.h"
#include "tests/support/fli_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/voc_builder.h"
#include "tests/tools/fli_run.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tandemix {
namespace {

using test::Bytes;
using test::has;

constexpr int FRAMES = 4;
constexpr std::int16_t SPEED = 10;                        // 139.5 ms a frame
constexpr double PERIOD_S = SPEED * 65.0 / 256 / 18.2065; // the loop's delay in seconds
constexpr double RETRACE_S = 1796.0 / 125875;             // one frame of the display
constexpr int RATE = 10000;
// The voice: 300 ms of a 440 Hz tone, 200 ms of silence, a marker, then
// 100 ms of an 880 Hz tone in a repeat of count 2 (three times): 800 ms.
constexpr int TONE_A = 3000, SILENCE = 2000, TONE_B = 1000, REPEATS = 3;
constexpr double VOICE_S = (TONE_A + SILENCE + REPEATS * TONE_B) / double(RATE);

bool have_ffmpeg()
{
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0 &&
           std::system("ffprobe -version >/dev/null 2>&1") == 0;
}

// Colour of index i: distinct, saturated enough that a lossy codec keeps it.
std::uint8_t component(int i, int c)
{
    return static_cast<std::uint8_t>((i * (17 + 22 * c) + 13 * c) % 64);
}

// Frame f (0-based): diagonal bands of 16 colours whose phase moves with f.
test::FliImage image(int f)
{
    test::FliImage img = test::fli_image(0);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            img[static_cast<std::size_t>(y * 320 + x)] =
                static_cast<std::uint8_t>(1 + ((x / 20 + y / 25 + 5 * f) % 16));
        }
    }
    return img;
}

std::string animation()
{
    test::FliFile file;
    file.speed = SPEED;
    Bytes palette(768);
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            palette[static_cast<std::size_t>(3 * i + c)] = component(i, c);
        }
    }
    test::FliImage previous = image(0);
    file.add(test::fli_frame({test::fli_color_all(palette), test::fli_brun_image(previous)}));
    for (int f = 1; f < FRAMES; ++f) {
        test::FliImage next = image(f);
        file.add(test::fli_frame({test::fli_lc_diff(previous, next)}));
        previous = next;
    }
    file.add(test::fli_frame({test::fli_lc_diff(previous, image(0))}));
    return file.bytes();
}

Bytes tone(double hz, int samples)
{
    return test::tone_bytes(hz, samples, RATE);
}

std::string voice()
{
    std::uint8_t tc = test::voc_byte_tc(RATE);
    return test::VocBuilder()
        .sound(tc, 0, tone(440, TONE_A))
        .silence(SILENCE - 1, tc)
        .marker(5)
        .repeat(REPEATS - 1)
        .sound(tc, 0, tone(880, TONE_B))
        .repeat_end()
        .terminator()
        .str();
}

// The voice's samples as the device plays them.
Bytes voice_as_played()
{
    Bytes all = tone(440, TONE_A);
    all.insert(all.end(), SILENCE, 0x80);
    for (int i = 0; i < REPEATS; ++i) {
        Bytes b = tone(880, TONE_B);
        all.insert(all.end(), b.begin(), b.end());
    }
    return all;
}

// The 8-bit RGB picture of frame f at scale 2: 640 x `height`, row y
// showing source row y * 200 / height (480: the window's 4:3).
Bytes expected_rgb(int f, int height = 400)
{
    test::FliImage img = image(f);
    Bytes rgb(static_cast<std::size_t>(640 * height * 3));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < 640; ++x) {
            int i = img[static_cast<std::size_t>((y * 200 / height) * 320 + x / 2)];
            for (int c = 0; c < 3; ++c) {
                std::uint8_t v = component(i, c);
                rgb[static_cast<std::size_t>((y * 640 + x) * 3 + c)] =
                    static_cast<std::uint8_t>((v << 2) | (v >> 4));
            }
        }
    }
    return rgb;
}

double psnr(const Bytes& a, const Bytes& b)
{
    double sum = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    double mse = sum / double(a.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

class Render : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_ffmpeg()) {
            GTEST_SKIP() << "ffmpeg and ffprobe are needed (make test installs them)";
        }
        dir.write("a.fli", animation());
        dir.write("v.voc", voice());
    }

    // Runs a shell command; its standard output.
    std::string shell(const std::string& command, int* status = nullptr)
    {
        return test::shell(dir, command, status);
    }

    double probe(const std::string& file, const std::string& entry)
    {
        std::string out = shell("ffprobe -v error -show_entries " + entry +
                                " -of default=nw=1:nk=1 " + dir.file(file));
        return std::atof(out.c_str());
    }

    // The picture on screen at `t` seconds (the last frame that starts at or
    // before it), decoded by ffmpeg as 640 x 400 RGB.
    Bytes picture_at(const std::string& file, double t)
    {
        std::string times = shell("ffprobe -v error -select_streams v -show_entries "
                                  "frame=pts_time -of csv=p=0 " +
                                  dir.file(file));
        int index = -1;
        for (std::size_t at = 0; at < times.size();) {
            std::size_t line = times.find('\n', at);
            // A frame's line; the blank one after its side data is none.
            if (std::isdigit(static_cast<unsigned char>(times[at])) != 0 &&
                std::atof(times.c_str() + at) <= t) {
                ++index;
            }
            at = line == std::string::npos ? times.size() : line + 1;
        }
        shell("ffmpeg -v error -y -i " + dir.file(file) + " -vf 'select=eq(n\\," +
              std::to_string(index) + ")' -frames:v 1 -f rawvideo -pix_fmt rgb24 " +
              dir.file("picture.rgb"));
        std::string raw = dir.read("picture.rgb");
        return Bytes(raw.begin(), raw.end());
    }

    // Every frame of the video stream as ffmpeg decodes it (RGB), with its
    // time in seconds in `times`.
    std::vector<Bytes> frames_of(const std::string& file, std::vector<double>& times)
    {
        times.clear();
        for (const std::string& row :
             test::lines_of(shell("ffprobe -v error -select_streams v -show_entries "
                                  "frame=pts_time -of csv=p=0 " +
                                  dir.file(file)))) {
            if (!row.empty() && std::isdigit(static_cast<unsigned char>(row[0])) != 0) {
                times.push_back(std::atof(row.c_str()));
            }
        }
        shell("ffmpeg -v error -y -i " + dir.file(file) +
              " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 " + dir.file("frames.rgb"));
        std::string raw = dir.read("frames.rgb");
        std::vector<Bytes> frames;
        const std::size_t size = times.empty() ? 0 : raw.size() / times.size();
        for (std::size_t at = 0; size > 0 && at + size <= raw.size(); at += size) {
            frames.emplace_back(raw.begin() + static_cast<std::ptrdiff_t>(at),
                                raw.begin() + static_cast<std::ptrdiff_t>(at + size));
        }
        return frames;
    }

    // The sound, decoded by ffmpeg as mono 16-bit samples at 10 kHz.
    std::vector<std::int16_t> sound_of(const std::string& file)
    {
        shell("ffmpeg -v error -y -i " + dir.file(file) + " -vn -ac 1 -ar 10000 -f s16le " +
              dir.file("sound.raw"));
        std::string raw = dir.read("sound.raw");
        std::vector<std::int16_t> samples(raw.size() / 2);
        std::memcpy(samples.data(), raw.data(), samples.size() * 2);
        return samples;
    }

    test::ToolRun render(const std::string& arguments)
    {
        return test::fli(dir, "render " + arguments);
    }

    // The end of the last picture or sound, in seconds: of its packets, or
    // of its streams where the container keeps their lengths (an MP4's held
    // pictures last as its sample table says, which ffprobe's packets of it
    // do not show).
    double end_of(const std::string& file)
    {
        double end = test::media_end_seconds(dir, file);
        for (const std::string& row :
             test::lines_of(shell("ffprobe -v error -show_entries stream=start_time,duration "
                                  "-of csv=p=0 " +
                                  dir.file(file)))) {
            std::size_t comma = row.find(',');
            if (comma != std::string::npos && row.find("N/A") == std::string::npos) {
                end = std::max(end, std::atof(row.c_str()) + std::atof(row.c_str() + comma + 1));
            }
        }
        return end;
    }

    test::TempDir dir;
};

// Which frame of the animation is on screen at the middle of period k: frame
// 1 at once, then one a period, the ring frame turning the picture back into
// frame 1 after frame 4.
int frame_in_period(int k)
{
    return k % FRAMES;
}

TEST_F(Render, PicturesDurationAndSoundOfEachKind)
{
    struct Case {
        const char* file;
        bool exact_picture;
        bool sound;
        double frame_s; // one output frame
    };
    const Case cases[] = {
        {"out.mp4", false, true, RETRACE_S},
        {"out.webm", false, true, RETRACE_S},
        {"out.gif", true, false, 0.01},
        {"out.apng", true, false, 0.001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        test::ToolRun r =
            render(dir.file("a.fli") + " " + dir.file("v.voc") + " " + dir.file(c.file));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.err, "times real time")) << r.err;
        EXPECT_EQ(r.out, "");

        // The run lasts as long as the voice: output starts at most a
        // display frame before the voice and ends with it.
        double duration = end_of(c.file);
        EXPECT_GE(duration, VOICE_S - c.frame_s);
        EXPECT_LE(duration, VOICE_S + RETRACE_S + c.frame_s);

        for (int k = 0; k < 5; ++k) {
            double t = (k + 0.5) * PERIOD_S;
            if (t > VOICE_S - 0.03) {
                break;
            }
            SCOPED_TRACE("period " + std::to_string(k));
            Bytes got = picture_at(c.file, t);
            // GIF and APNG at 4:3 with square pixels, videos 640 x 400 at 5:6.
            Bytes want = expected_rgb(frame_in_period(k), c.exact_picture ? 480 : 400);
            ASSERT_EQ(got.size(), want.size());
            if (c.exact_picture) {
                std::size_t first = 0;
                while (first < got.size() && got[first] == want[first]) {
                    ++first;
                }
                EXPECT_EQ(first, got.size()) << "first difference at byte " << first << ": "
                                             << int(got[first]) << " for " << int(want[first]);
            } else {
                EXPECT_GT(psnr(got, want), 40.0);
            }
        }

        if (c.sound) {
            // Zero crossings and loudness in 10 ms windows: the 440 Hz tone,
            // the silence, three times the 880 Hz tone, then nothing.
            std::vector<std::int16_t> s = sound_of(c.file);
            ASSERT_GE(s.size(), std::size_t(RATE * VOICE_S * 0.98));
            // Where the voice begins: the first loud sample (within a frame).
            std::size_t start = 0;
            while (start < s.size() && std::abs(s[start]) < 2000) {
                ++start;
            }
            EXPECT_LE(start, std::size_t(RATE * RETRACE_S) + 20);
            auto window = [&](double from_s, double to_s, int& crossings) {
                double energy = 0;
                crossings = 0;
                auto a = start + std::size_t(from_s * RATE), b = start + std::size_t(to_s * RATE);
                for (std::size_t i = a; i < b && i < s.size(); ++i) {
                    energy += double(s[i]) * s[i];
                    if (i > a && (s[i - 1] < 0) != (s[i] < 0)) {
                        ++crossings;
                    }
                }
                return std::sqrt(energy / double(b - a));
            };
            int crossings = 0;
            EXPECT_GT(window(0.02, 0.28, crossings), 8000);
            EXPECT_NEAR(crossings, 2 * 440 * 0.26, 10);
            EXPECT_LT(window(0.32, 0.48, crossings), 300);
            EXPECT_GT(window(0.52, 0.78, crossings), 8000);
            EXPECT_NEAR(crossings, 2 * 880 * 0.26, 12);
        }
    }
}

TEST_F(Render, AVideoHoldsEachPictureForAsLongAsItShows)
{
    // The APNG of the run has the player's exact pictures, each once from
    // the retrace it came on; a video without --fps holds the same ones.
    ASSERT_EQ(render(dir.file("a.fli") + " " + dir.file("v.voc") + " " + dir.file("out.apng") +
                     " --square")
                  .status,
              0);
    std::vector<double> want_at;
    std::vector<Bytes> want = frames_of("out.apng", want_at);
    const double want_end = end_of("out.apng");
    ASSERT_GE(want.size(), std::size_t{5});
    for (const char* file : {"out.mp4", "out.webm", "out.mkv"}) {
        SCOPED_TRACE(file);
        test::ToolRun r =
            render(dir.file("a.fli") + " " + dir.file("v.voc") + " " + dir.file(file));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.err, " " + std::to_string(want.size()) + " pictures")) << r.err;
        std::vector<double> at;
        std::vector<Bytes> got = frames_of(file, at);
        ASSERT_EQ(got.size(), want.size()) << "a frame for each picture shown";
        // Matroska's times start where Opus's delay ends: the pictures count
        // from the first. The last is held to the retrace at or after the end.
        const double start = at.front();
        EXPECT_NEAR(end_of(file) - start, std::ceil(want_end / RETRACE_S) * RETRACE_S, 0.002);
        for (std::size_t k = 0; k < got.size(); ++k) {
            const double from = at[k] - start;
            const double to = k + 1 < got.size() ? at[k + 1] - start : want_end;
            SCOPED_TRACE("frame " + std::to_string(k) + " at " + std::to_string(from) + " s");
            // On a retrace, to the millisecond that Matroska keeps.
            EXPECT_NEAR(from / RETRACE_S, std::round(from / RETRACE_S), 0.001 / RETRACE_S);
            // Every exact picture shown while this frame shows is this one.
            for (std::size_t i = 0; i < want.size(); ++i) {
                const double shown_to = i + 1 < want.size() ? want_at[i + 1] : want_end;
                if (std::min(to, shown_to) - std::max(from, want_at[i]) > RETRACE_S / 2) {
                    EXPECT_GT(psnr(got[k], want[i]), 40.0) << "the picture of " << want_at[i];
                }
            }
        }
    }
}

TEST_F(Render, WavIsTheSoundTheDevicePlayedByteForByte)
{
    test::ToolRun r =
        render(dir.file("a.fli") + " " + dir.file("v.voc") + " " + dir.file("out.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probe("out.wav", "stream=sample_rate"), RATE);
    shell("ffmpeg -v error -y -i " + dir.file("out.wav") + " -f u8 -c:a pcm_u8 " +
          dir.file("wav.raw"));
    std::string raw = dir.read("wav.raw");
    Bytes played = voice_as_played();
    std::string voice_bytes(played.begin(), played.end());
    std::size_t at = raw.find(voice_bytes);
    ASSERT_NE(at, std::string::npos) << "the voice is not in the file whole";
    // Silence before it (less than a display frame) and after it (the poll
    // that sees the voice end), nothing else.
    EXPECT_LE(at, std::size_t(RATE * RETRACE_S) + 1);
    EXPECT_EQ(raw.substr(0, at), std::string(at, '\x80'));
    std::string after = raw.substr(at + voice_bytes.size());
    EXPECT_LE(after.size(), std::size_t(RATE * RETRACE_S));
    EXPECT_EQ(after, std::string(after.size(), '\x80'));
}

TEST_F(Render, AVoiceThatChangesRateKeepsEachPartsLength)
{
    // 100 ms at 10 kHz, then 100 ms at 20 kHz: one file at 20 kHz, each part
    // as long as it played.
    dir.write("rates.voc", test::VocBuilder()
                               .sound(test::voc_byte_tc(RATE), 0, tone(440, 1000))
                               .sound(test::voc_byte_tc(2 * RATE), 0, tone(880, 2000))
                               .terminator()
                               .str());
    test::ToolRun r =
        render(dir.file("a.fli") + " " + dir.file("rates.voc") + " " + dir.file("rates.wav"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(probe("rates.wav", "stream=sample_rate"), 2 * RATE);
    std::vector<std::int16_t> s = sound_of("rates.wav");
    std::size_t loud = 0;
    for (std::int16_t v : s) {
        loud += std::abs(v) > 2000 ? 1 : 0;
    }
    // At 10 kHz: about 0.2 s of tone (the two parts), less its zero crossings.
    EXPECT_NEAR(double(s.size()) / RATE, 0.2, 2 * RETRACE_S);
    EXPECT_GT(double(loud) / RATE, 0.15);
}

TEST_F(Render, WithoutAVoiceItPlaysOnceOrTheLoopsAsked)
{
    struct Case {
        const char* options;
        double seconds; // the run's length
    };
    const Case cases[] = {
        // Frames 1 to 4 once through, each for its period, the last included.
        {"", FRAMES * PERIOD_S},
        // Two passes of the loop: every frame for its whole period.
        {"--loops 2", 2 * FRAMES * PERIOD_S},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        test::ToolRun r = render(dir.file("a.fli") + " " + dir.file("out.mp4") + " " + c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        // Frame 1 shows from the second retrace after mode 13h is set.
        EXPECT_GE(end_of("out.mp4"), c.seconds);
        EXPECT_LE(end_of("out.mp4"), c.seconds + 3 * RETRACE_S);
        EXPECT_EQ(
            shell("ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 " +
                  dir.file("out.mp4")),
            "")
            << "a sound stream without a voice";
    }
}

TEST_F(Render, FpsResamplesTheFramesAndScaleSizesThem)
{
    test::ToolRun r = render(dir.file("a.fli") + " " + dir.file("v.voc") + " " +
                             dir.file("out.mp4") + " --fps 25 --scale 1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(shell("ffprobe -v error -select_streams v -show_entries stream=r_frame_rate,width,"
                    "height,display_aspect_ratio -of csv=p=0 " +
                    dir.file("out.mp4")),
              "320,200,4:3,25/1\n");
    EXPECT_NEAR(probe("out.mp4", "stream=nb_frames"), std::ceil(VOICE_S * 25), 1.5);
}

TEST_F(Render, ThePlayersFailuresGiveItsLinesAndStatusesAndLeaveOutAlone)
{
    dir.write("bad.voc", "not a voice file, but long enough to be read as one.");
    dir.write("out.mp4", "kept");
    struct Case {
        const char* name;
        std::string arguments;
        int status;
        std::string out;
    };
    const Case cases[] = {
        {"no animation", dir.file("none.fli") + " " + dir.file("v.voc"), 8, "Can't find file\n"},
        {"no voice file", dir.file("a.fli") + " " + dir.file("none.voc"), 5, ""},
        {"not a voice file", dir.file("a.fli") + " " + dir.file("bad.voc"), 6,
         "Open " + dir.file("bad.voc") + " file error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ToolRun r = render(c.arguments + " " + dir.file("out.mp4"));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(dir.read("out.mp4"), "kept");
    }
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        files += e.path().filename().string().starts_with(".out.mp4") ? 1 : 0;
    }
    EXPECT_EQ(files, 0) << "a temporary file was left";
}

// Frames 1 and 2 of black and the ring frame.
std::string two_black_frames()
{
    test::FliFile f;
    for (int i = 0; i < 3; ++i) {
        f.add(test::fli_frame({test::fli_black()}));
    }
    return f.bytes();
}

// `text` with every {NAME} replaced by its name in `names`.
std::string named(std::string text, const std::vector<std::pair<std::string, std::string>>& names)
{
    for (const auto& [word, name] : names) {
        const std::string braced = "{" + word + "}";
        for (auto at = text.find(braced); at != std::string::npos; at = text.find(braced, at)) {
            text.replace(at, braced.size(), name);
            at += name.size();
        }
    }
    return text;
}

// Every failure that the player explains on standard error, in fli render:
// the player's status, its own line on standard output and its host-side
// line under render's name, word for word; OUT never made. The cases are
// the player's (tests/front: test_explain.cpp, player_ends.py), less the
// devices that a render's machine always has (card, interrupt, driver,
// display), and the command lines that render alone takes.
TEST(RenderFailures, SayWhyAsThePlayerDoes)
{
    using File = std::optional<std::string>; // nullopt: no such file
    constexpr std::uint8_t tc = 156;         // 10 kHz
    const std::string good = test::VocBuilder().sound(tc, 0, Bytes(100, 0x80)).terminator().str();
    const std::string wave =
        "RIFF" + std::string("\x24\0\0\0", 4) + "WAVEfmt " + std::string(28, '\0');
    std::string past_end = good;
    past_end[0x14] = static_cast<char>(0xA0); // the first block at 4000
    past_end[0x15] = static_cast<char>(0x0F);
    const std::string bad_check =
        test::VocBuilder().check_word(0x1234).sound(tc, 0, Bytes(50, 1)).str();
    const std::string pack_6 = test::VocBuilder().sound(tc, 6, Bytes(100, 1)).str();
    const std::string pack_6_extended =
        test::VocBuilder().extended(0x8000, 5, 0).sound(tc, 0, Bytes(100, 1)).terminator().str();
    std::string flc = two_black_frames();
    flc[4] = 0x12; // magic AF12h: an FLC file, which render plays
    test::FliFile no_ring;
    no_ring.frames = 2;
    no_ring.add(test::fli_frame({test::fli_black()}));
    no_ring.add(test::fli_frame({test::fli_black()}));
    test::FliFile cut;
    cut.add(test::fli_frame({test::fli_black()}));
    cut.add(test::fli_frame({test::fli_black()}));
    std::string cut_bytes = cut.bytes();
    cut_bytes.resize(cut_bytes.size() - 3);
    test::FliFrameFields huge;
    huge.size = 0x20000;
    test::FliFile oversized;
    oversized.frames = 3;
    oversized.add(test::fli_frame({test::fli_black()}));
    oversized.add(test::fli_frame({test::fli_black()}, huge));
    const std::string anim = two_black_frames();
    // An FLC file of 3 frames and the ring frame whose header sends the loop
    // back into frame 1's record: its first pass plays, its second fails.
    test::FlcBytes into_frame_1 =
        test::flc_file(8, 6,
                       {test::flc_frame({test::flc_chunk(13, {})}), test::flc_marked_frame(1),
                        test::flc_marked_frame(2), test::flc_marked_frame(3)},
                       3);
    into_frame_1[84] = 128 + 4;
    into_frame_1[85] = into_frame_1[86] = into_frame_1[87] = 0;
    // A second of sound: the looping run reaches every frame of the file.
    const std::string second =
        test::VocBuilder().sound(tc, 0, Bytes(10000, 0x80)).terminator().str();

    struct Case {
        const char* name;
        File anim, voice;
        std::string arguments; // {A}, {V}, {O}, {F}: the animation, voice, OUT, a FIFO
        int status;
        std::string out, line;
    } const cases[] = {
        {"missing voice", anim, std::nullopt, "{A} {V} {O}", 5, "",
         "fli render: {V}: No such file or directory; the voice could not be opened"},
        {"wave", anim, wave, "{A} {V} {O}", 6, "Open {V} file error\n",
         "fli render: {V}: a WAVE file, not a Creative Voice File"},
        {"animation as the voice", anim, anim, "{A} {V} {O}", 6, "Open {V} file error\n",
         "fli render: {V}: an FLI animation, not a Creative Voice File"},
        {"FLC as the voice", anim, flc, "{A} {V} {O}", 6, "Open {V} file error\n",
         "fli render: {V}: an FLC animation, not a Creative Voice File"},
        {"swapped", good, anim, "{A} {V} {O}", 6, "Open {V} file error\n",
         "fli render: the names are swapped: {A} is a Creative Voice File and {V} an "
         "animation; the animation comes first"},
        {"bad check word", anim, bad_check, "{A} {V} {O}", 6, "Open {V} file error\n",
         "fli render: {V}: not a Creative Voice File: its header's check word is wrong"},
        {"not a voice", anim, std::string(100, 't'), "{A} {V} {O}", 6, "Open {V} file error\n",
         "fli render: {V}: not a Creative Voice File"},
        {"empty voice", anim, "", "{A} {V} {O}", 6, "",
         "fli render: {V}: the file is empty; it holds no voice"},
        {"voice under 32 bytes", anim, good.substr(0, 31), "{A} {V} {O}", 6, "",
         "fli render: {V}: 31 bytes, too short to hold a voice"},
        {"first block past the end", anim, past_end, "{A} {V} {O}", 6, "",
         "fli render: {V}: its first block (at byte 4000) lies past its end (133 bytes); it "
         "holds no voice"},
        {"pack the card cannot play", anim, pack_6, "{A} {V} {O}", 6, "",
         "fli render: {V}: its sound is in pack 6, which the card cannot play"},
        {"pack of block 8", anim, pack_6_extended, "{A} {V} {O}", 6, "",
         "fli render: {V}: its sound is in pack 5, which the card cannot play"},
        {"no sound", anim, test::VocBuilder().marker(3).terminator().str(), "{A} {V} {O}", 6, "",
         "fli render: {V}: it holds no sound that plays"},
        {"missing animation", std::nullopt, second, "{A} {V} {O}", 8, "Can't find file\n",
         "fli render: {A}: No such file or directory"},
        {"missing animation, alone", std::nullopt, std::nullopt, "{A} {O}", 8, "Can't find file\n",
         "fli render: {A}: No such file or directory"},
        {"voice as the animation", good, second, "{A} {V} {O}", 8, "Not correct type of file\n",
         "fli render: {A}: a Creative Voice File, not an FLI animation"},
        {"wave as the animation", wave, second, "{A} {V} {O}", 8, "Not correct type of file\n",
         "fli render: {A}: a WAVE file, not an FLI animation"},
        {"short header", anim.substr(0, 100), second, "{A} {V} {O}", 8,
         "Not correct type of file\n", "fli render: {A}: 100 bytes, too short for an FLI header"},
        {"empty animation", "", second, "{A} {V} {O}", 8, "Not correct type of file\n",
         "fli render: {A}: the file is empty, not an FLI animation"},
        {"no ring frame", no_ring.bytes(), second, "{A} {V} {O}", 8, "File too short\n",
         "fli render: {A}: the file ends before frame 3 (the ring frame)"},
        {"cut in its ring frame", cut_bytes, second, "{A} {V} {O}", 8, "File too short\n",
         "fli render: {A}: the file ends within frame 2 (the ring frame)"},
        {"a frame beyond any size", oversized.bytes(), second, "{A} {V} {O}", 8, "Out of memory\n",
         "fli render: {A}: the file is damaged at frame 2: its size of 131072 bytes is beyond "
         "any frame (at most 65551)"},
        {"FLC, damaged in its second pass", std::string(into_frame_1.begin(), into_frame_1.end()),
         second, "{A} {V} {O}", 8, "File internally damaged\n",
         "fli render: {A}: frame 2 of the next pass, read from the header's frame 2 offset 132: "
         "A frame record is damaged"},
        // What is no regular file is refused before the run, in the tool's words.
        {"a FIFO as the voice", anim, std::nullopt, "{A} {F} {O}", 5, "",
         "fli render: {F}: a pipe, not a regular file"},
        {"a FIFO as the animation", std::nullopt, good, "{F} {V} {O}", 8, "",
         "fli render: {F}: a pipe, not a regular file"},
        {"a FIFO as the only animation", std::nullopt, std::nullopt, "{F} {O}", 8, "",
         "fli render: {F}: a pipe, not a regular file"},
        // The command line.
        {"no name", std::nullopt, std::nullopt, "", 2, "",
         "fli render: expected ANIMATION.fli [VOICE.voc] OUT (fli render --help)"},
        {"an unknown option", anim, good, "{A} -q {O}", 2, "",
         "fli render: unknown option -q (fli render --help)"},
        {"an unknown long option", anim, good, "{A} {V} {O} --quiet", 2, "",
         "fli render: unknown option --quiet (fli render --help)"},
        {"OUT forgotten after a voice", anim, good, "{A} {V}", 2, "",
         "fli render: no output named: {V} is the voice; name OUT, e.g. out.mp4 (fli render "
         "--help)"},
        {"OUT forgotten after a voice that is not there", anim, std::nullopt, "{A} {V}", 2, "",
         "fli render: no output named: {V} is the voice; name OUT, e.g. out.mp4 (fli render "
         "--help)"},
        {"OUT forgotten after the animation alone", anim, std::nullopt, "{A}", 2, "",
         "fli render: no output named: {A} is the animation; name OUT, e.g. out.mp4 (fli render "
         "--help)"},
        {"OUT forgotten, an animation last", anim, anim, "{V} {A}", 2, "",
         "fli render: no output named: {A} is an animation; name OUT, e.g. out.mp4 (fli render "
         "--help)"},
        {"-- ends the options", std::nullopt, good, "--fps 10 -- {A} {V} {O}", 8,
         "Can't find file\n", "fli render: {A}: No such file or directory"},
    };
    test::TempDir dir;
    const std::string fifo = dir.file("fifo.voc");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string out = dir.file("out.mp4");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir.file("a.fli"));
        std::filesystem::remove(dir.file("v.voc"));
        if (c.anim) {
            dir.write("a.fli", *c.anim);
        }
        if (c.voice) {
            dir.write("v.voc", *c.voice);
        }
        const std::vector<std::pair<std::string, std::string>> names = {
            {"A", dir.file(c.anim ? "a.fli" : "none.fli")},
            {"V", dir.file(c.voice ? "v.voc" : "none.voc")},
            {"O", out},
            {"F", fifo},
        };
        test::ToolRun r = test::fli(dir, "render " + named(c.arguments, names));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, named(c.out, names));
        EXPECT_EQ(r.err, named(c.line, names) + "\n");
        EXPECT_FALSE(std::filesystem::exists(out));
        std::filesystem::remove(out);
    }
}

TEST_F(Render, RefusesAnOutThatIsAnInputOrNoFile)
{
    std::filesystem::create_directory(dir.file("folder.mp4"));
    dir.write("a.mp4", animation());
    struct Case {
        const char* name;
        std::string arguments;
        std::string message;
    };
    const Case cases[] = {
        {"output is the animation", dir.file("a.mp4") + " " + dir.file("a.mp4"), "also an input"},
        {"output is the voice",
         dir.file("a.fli") + " " + dir.file("v.voc") + " " + dir.file("v.voc"), "kind of file"},
        {"output is a folder", dir.file("a.fli") + " " + dir.file("folder.mp4"),
         "a regular file or a new name"},
        {"unknown kind", dir.file("a.fli") + " " + dir.file("out.avi"), "extension"},
        {"loops with a voice",
         dir.file("a.fli") + " " + dir.file("v.voc") + " " + dir.file("o.mp4") + " --loops 2",
         "--loops"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ToolRun r = render(c.arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(has(r.err, c.message)) << r.err;
    }
    EXPECT_EQ(dir.read("v.voc"), voice());
    EXPECT_EQ(dir.read("a.mp4"), animation());
}

} // namespace
} // namespace tandemix

namespace tandemix {
namespace {

// The README's pictures, made by scripts/readme_media.sh, against what the
// script makes now from this build's demo.
class ReadmeMedia : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_ffmpeg()) {
            GTEST_SKIP() << "ffmpeg and ffprobe are needed (make test installs them)";
        }
        std::string build = std::filesystem::path(FLI_TOOL).parent_path().parent_path().string();
        ASSERT_EQ(run(std::string(TANDEMIX_SOURCE_DIR) + "/scripts/readme_media.sh --gif-only " +
                      build + " " + dir.path()),
                  0);
    }

    int run(const std::string& command)
    {
        int raw = std::system((command + " >" + dir.file("run.out") + " 2>&1").c_str());
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    // Every frame's time, duration and pixels (as ffmpeg's checksums).
    std::string frames_of(const std::string& path)
    {
        run("ffmpeg -v error -i " + path + " -f framemd5 " + dir.file("frames.md5"));
        std::string all = dir.read("frames.md5"), kept;
        for (std::size_t at = 0; at < all.size();) {
            std::size_t end = all.find('\n', at);
            std::string line = all.substr(at, end - at);
            if (!line.starts_with("#")) {
                kept += line + "\n";
            }
            at = end == std::string::npos ? all.size() : end + 1;
        }
        return kept;
    }

    Bytes rgb_of(const std::string& command)
    {
        run(command + " -f rawvideo -pix_fmt rgb24 " + dir.file("pixels.rgb"));
        std::string raw = dir.read("pixels.rgb");
        return Bytes(raw.begin(), raw.end());
    }

    test::TempDir dir;
};

const std::string KEPT = std::string(TANDEMIX_SOURCE_DIR) + "/docs/media/";

TEST_F(ReadmeMedia, TheGifIsTheDemoAsRenderedNow)
{
    std::string fresh = frames_of(dir.file("demo.gif"));
    EXPECT_GT(fresh.size(), 0u);
    EXPECT_EQ(frames_of(KEPT + "demo.gif"), fresh)
        << "the demo changed: make the README's pictures again with scripts/readme_media.sh";
}

TEST_F(ReadmeMedia, TheWindowPictureShowsAFrameOfTheDemo)
{
    // The GIF (320 x 240) is the window's picture at half its 640 x 480:
    // pixel (x, y) shows the source pixel that the window's (2x, 2y) does.
    // One of its pictures is the window's exactly.
    Bytes window = rgb_of("ffmpeg -v error -y -i " + KEPT + "window.png -frames:v 1");
    ASSERT_EQ(window.size(), 640u * 480 * 3);
    Bytes half(320 * 240 * 3);
    for (std::size_t y = 0; y < 240; ++y) {
        for (std::size_t x = 0; x < 320; ++x) {
            std::memcpy(&half[(y * 320 + x) * 3], &window[(2 * y * 640 + 2 * x) * 3], 3);
        }
    }
    Bytes all = rgb_of("ffmpeg -v error -y -i " + dir.file("demo.gif"));
    ASSERT_EQ(all.size() % half.size(), 0u);
    bool found = false;
    for (std::size_t at = 0; at < all.size() && !found; at += half.size()) {
        found = std::equal(half.begin(), half.end(), all.begin() + static_cast<std::ptrdiff_t>(at));
    }
    EXPECT_TRUE(found) << "no picture of the demo is the window's";
}

} // namespace
} // namespace tandemix
