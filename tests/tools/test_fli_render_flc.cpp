// SPDX-License-Identifier: MIT
// fli render on FLC files: files of the FLC tests' builder and the FLC files
// of ../shared/flc rendered and read back with ffprobe and ffmpeg (black
// boxes), picture for picture against anim_flc/'s own decoding scaled, with the
// lengths that the player's loop gives an FLI file under the same options.
#include "anim_flc/flc.h"
#include "tests/anim_flc/flc_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/voc_builder.h"
#include "tests/tools/fli_run.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tandemix {
namespace {

using test::Bytes;
using test::FlcBytes;
using test::has;

// About 14.27 ms, or 70 frames a second. The tests below use it as the slack allowed around a
// sound, and as the whole period of a frame in a file of speed 0.
constexpr double RETRACE_S = 1796.0 / 125875; // one frame of the display
constexpr int RATE = 10000;

// The shell's status is 0 only when the program was found and ran, so both must be installed.
// Their version texts go to /dev/null and stay out of the test log.
bool have_ffmpeg()
{
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0 &&
           std::system("ffprobe -version >/dev/null 2>&1") == 0;
}

// The length comes from the iterators and not from a terminator, so the many zero bytes of an FLC
// file survive the change of type.
std::string text_of(const FlcBytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// Frame f of a w x h test animation: a palette of its own and diagonal
// bands whose phase moves with f, so that every frame and colour differ.
FlcBytes frame_record(int w, int h, int f)
{
    FlcBytes rgb(768);
    for (std::size_t i = 0; i < 768; ++i) {
        // An entry's first component is 111 times its index plus the frame's shift; 111 is odd, so
        // modulo 256 it differs for all 256 entries. Entry 0 is (0, 37, 74) in frame 0 and (101,
        // 138, 175) in frame 1.
        rgb[i] = static_cast<std::uint8_t>((i * 37 + static_cast<std::size_t>(f) * 101) % 256);
    }
    FlcBytes pixels(static_cast<std::size_t>(w * h));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Bands step every 3 columns and 2 rows, through indexes 0 to 39. The top left pixel
            // has index 0 in frame 0 and 7 in frame 1, which through their palettes is (0, 37, 74)
            // and then (110, 147, 184).
            pixels[static_cast<std::size_t>(y * w + x)] =
                static_cast<std::uint8_t>((x / 3 + y / 2 + 7 * f) % 40);
        }
    }
    // Each record carries its whole palette and all its pixels, so it decodes to the same picture
    // whatever was shown before it. That is what lets frame 0's record serve as the ring frame
    // too.
    return test::flc_frame({test::flc_chunk(flc::COLOR_256, test::flc_palette(0, rgb)),
                            test::flc_chunk(flc::LITERAL, pixels)});
}

// An animation of `frames` frames; with a ring frame (frame 1 again) unless
// `ring` is false.
FlcBytes animation(int w, int h, int frames, std::uint32_t speed_ms, bool ring = true)
{
    std::vector<FlcBytes> records;
    records.reserve(static_cast<std::size_t>(frames) + 1);
    for (int f = 0; f < frames; ++f) {
        records.push_back(frame_record(w, h, f));
    }
    if (ring) {
        records.push_back(frame_record(w, h, 0));
    }
    // The header's count leaves the ring frame out: 4 frames with a ring are 5 records under a
    // count of 4.
    return test::flc_file(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), records,
                          frames, speed_ms);
}

using Rgb = std::string;

// Every record of `path` as anim_flc/ decodes it, as RGB scaled by `scale`.
std::vector<Rgb> decoded(const std::string& path, int scale)
{
    std::vector<Rgb> out;
    flc::File file;
    // A file that does not open gives an empty list, so a caller that may meet one has to check
    // the size before taking picture 0.
    if (flc::open(path, file) != flc::Result::OK) {
        return out;
    }
    flc::Image image;
    flc::start_image(file, image);
    // The loop ends at the first result other than OK and includes the ring frame, so 4 frames
    // with a ring give 5 pictures. Each read changes the same image, hence the copy into a new
    // string on every turn.
    while (flc::read_frame(file, image) == flc::Result::OK) {
        int w = image.width * scale, h = image.height * scale;
        Rgb rgb(static_cast<std::size_t>(w * h * 3), '\0');
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Integer division repeats each source pixel: at scale 3, output columns 0 to 2
                // take source column 0 and column 3 takes source column 1.
                std::size_t i =
                    image.pixels[static_cast<std::size_t>((y / scale) * image.width + x / scale)];
                for (std::size_t c = 0; c < 3; ++c) {
                    rgb[static_cast<std::size_t>(y * w + x) * 3 + c] =
                        static_cast<char>(image.palette[3 * i + c]);
                }
            }
        }
        out.push_back(rgb);
    }
    return out;
}

// The same call makes the samples written to v.voc and the samples looked for in the WAV, so the
// two must keep the same arguments.
Bytes tone(double hz, int samples)
{
    return test::tone_bytes(hz, samples, RATE);
}

// 0.5 s of a 440 Hz tone.
constexpr int VOICE_SAMPLES = 5000;
constexpr double VOICE_S = double(VOICE_SAMPLES) / RATE;

// Fixture for the tool run as a user would run it. A test writes an FLC into the directory beside
// v.voc, calls render(), then reads the output through pictures(), video_stream() and end_of().
// The pictures wanted come from decoded(), which uses flc/ directly, so the tool's output is never
// compared with itself.
class RenderFlc : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!have_ffmpeg()) {
            // The skip returns from SetUp, and GoogleTest then leaves the test's body out, so
            // nothing runs without v.voc in place.
            GTEST_SKIP() << "ffmpeg and ffprobe are needed (make test installs them)";
        }
        dir.write("v.voc", test::VocBuilder()
                               .sound(test::voc_byte_tc(RATE), 0, tone(440, VOICE_SAMPLES))
                               .terminator()
                               .str());
    }

    // The command's status is not handed on; the tests judge a command by what it printed or
    // wrote.
    std::string shell(const std::string& command) { return test::shell(dir, command); }

    test::ToolRun render(const std::string& arguments)
    {
        return test::fli(dir, "render " + arguments);
    }

    // Each picture of `file` as ffmpeg decodes it (one per picture stored,
    // RGB of `bytes` bytes), with its start time in seconds.
    struct Shown {
        double t;
        Rgb rgb;
    };
    // Times and pixels come from two separate runs and are paired by order alone. `bytes` has to
    // be the exact size of one picture, as it is the only thing that divides the raw stream: 33 x
    // 17 at scale 3 is 99 * 51 * 3 = 15147.
    std::vector<Shown> pictures(const std::string& file, std::size_t bytes)
    {
        std::string times = shell("ffprobe -v error -select_streams v -show_entries "
                                  "frame=pts_time -of csv=p=0 " +
                                  dir.file(file));
        // Passthrough stops ffmpeg from repeating or dropping pictures to reach a constant rate,
        // which would break the pairing with the times.
        shell("ffmpeg -v error -y -i " + dir.file(file) +
              " -fps_mode passthrough -f rawvideo -pix_fmt rgb24 " + dir.file("pictures.rgb"));
        std::string raw = dir.read("pictures.rgb");
        std::vector<Shown> out;
        std::size_t at = 0;
        // Stops when either the pixels or the times run out; an incomplete picture at the end is
        // dropped.
        for (std::size_t p = 0; p + bytes <= raw.size() && at < times.size(); p += bytes) {
            // atof stops at the first character that is not part of a number, so the line need not
            // be cut out first.
            out.push_back({std::atof(times.c_str() + at), raw.substr(p, bytes)});
            std::size_t line = times.find('\n', at);
            at = line == std::string::npos ? times.size() : line + 1;
        }
        return out;
    }

    // The end of the last picture or sound packet, in seconds.
    double end_of(const std::string& file) { return test::media_end_seconds(dir, file); }

    // One line of width, height and pixel aspect for a video stream; empty when the file has none,
    // which the sound test relies on for the WAV.
    std::string video_stream(const std::string& file)
    {
        return shell("ffprobe -v error -select_streams v -show_entries "
                     "stream=width,height,sample_aspect_ratio -of csv=p=0 " +
                     dir.file(file));
    }

    test::TempDir dir;
};

TEST_F(RenderFlc, ShowsEveryFrameAtItsSizeScaledForItsPeriod)
{
    // Picture files keep the pictures exactly: each one anim_flc/'s frame,
    // scaled, from its time on; pixels square unless 320 x 200.
    struct Case {
        const char* name;
        int w, h, frames, scale;
        const char* out;
        const char* options;
        std::vector<int> order; // the frames shown, from 0
        const char* aspect;
        bool ring = true;
    };
    const Case cases[] = {
        {"odd size, once through", 33, 17, 4, 3, "a.gif", "", {0, 1, 2, 3}, "1:1"},
        {"odd size, two passes", 33, 17, 3, 2, "a.apng", "--loops 2", {0, 1, 2, 0, 1, 2}, "1:1"},
        {"640 x 480", 640, 480, 3, 1, "a.gif", "", {0, 1, 2}, "1:1"},
        // Its own pixels: 4:3 is test_fli_render_gif.cpp's.
        {"320 x 200", 320, 200, 2, 1, "a.apng", "--square", {0, 1}, "1:1"},
        // Each pass from frame 1 again.
        {"no ring frame",
         33,
         17,
         3,
         1,
         "a.gif",
         "--loops 3",
         {0, 1, 2, 0, 1, 2, 0, 1, 2},
         "1:1",
         false},
    };
    const double period = 0.1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("a.flc", text_of(animation(c.w, c.h, c.frames, 100, c.ring)));
        test::ToolRun r = render(dir.file("a.flc") + " " + dir.file(c.out) + " --scale " +
                                 std::to_string(c.scale) + " " + c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(video_stream(c.out), std::to_string(c.w * c.scale) + "," +
                                           std::to_string(c.h * c.scale) + "," + c.aspect + "\n");
        std::vector<Rgb> want = decoded(dir.file("a.flc"), c.scale);
        ASSERT_EQ(want.size(), std::size_t(c.frames + (c.ring ? 1 : 0)));
        std::vector<Shown> got = pictures(c.out, want[0].size());
        ASSERT_EQ(got.size(), c.order.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            SCOPED_TRACE("picture " + std::to_string(k));
            EXPECT_TRUE(got[k].rgb == want[static_cast<std::size_t>(c.order[k])]);
            EXPECT_NEAR(got[k].t, double(k) * period, 0.011);
        }
        EXPECT_NEAR(end_of(c.out), double(c.order.size()) * period, 0.011);
    }
}

TEST_F(RenderFlc, WithAVoiceItLoopsThroughTheRingFrameForTheVoicesLength)
{
    dir.write("a.flc", text_of(animation(33, 17, 3, 100)));
    test::ToolRun r = render(dir.file("a.flc") + " " + dir.file("v.voc") + " " + dir.file("a.gif") +
                             " --scale 2");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Rgb> want = decoded(dir.file("a.flc"), 2);
    std::vector<Shown> got = pictures("a.gif", want[0].size());
    // 0.5 s at 0.1 s a frame: frames 1, 2, 3, the ring frame (frame 1), 2.
    const int order[] = {0, 1, 2, 0, 1};
    ASSERT_EQ(got.size(), std::size(order));
    for (std::size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE("picture " + std::to_string(k));
        EXPECT_TRUE(got[k].rgb == want[static_cast<std::size_t>(order[k])]);
        EXPECT_NEAR(got[k].t, double(k) * 0.1, 0.02);
    }
    // The voice sets the end, not a whole number of passes: a pass takes 0.3 s, so the second one
    // is cut after 0.2 s.
    EXPECT_NEAR(end_of("a.gif"), VOICE_S, 0.02);
}

TEST_F(RenderFlc, TheSoundIsTheVoiceAsThePlayerPlaysIt)
{
    dir.write("a.flc", text_of(animation(33, 17, 3, 100)));
    struct Case {
        const char* out;
        bool video;
    };
    for (const Case& c : {Case{"a.wav", false}, Case{"a.mp4", true}, Case{"a.webm", true}}) {
        SCOPED_TRACE(c.out);
        test::ToolRun r = render(dir.file("a.flc") + " " + dir.file("v.voc") + " " +
                                 dir.file(c.out) + " --scale 2");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NEAR(end_of(c.out), VOICE_S, RETRACE_S + 0.03);
        EXPECT_EQ(video_stream(c.out).empty(), !c.video);
        // Only the WAV is compared sample for sample; for the MP4 and WebM the length and the
        // presence of a video stream are checked.
        if (!c.video) {
            // The voice's samples whole, silence around them, nothing else.
            shell("ffmpeg -v error -y -i " + dir.file(c.out) + " -f u8 -c:a pcm_u8 " +
                  dir.file("wav.raw"));
            std::string raw = dir.read("wav.raw");
            // The WAV is read as unsigned 8-bit samples, the form tone() gives, so a plain byte
            // search finds the voice. Silence in that form is 0x80, the middle of the range, and
            // not 0.
            Bytes played = tone(440, VOICE_SAMPLES);
            std::size_t at = raw.find(std::string(played.begin(), played.end()));
            ASSERT_NE(at, std::string::npos) << "the voice is not in the file whole";
            EXPECT_EQ(raw.substr(0, at), std::string(at, '\x80'));
            std::string after = raw.substr(at + played.size());
            // 10000 * 0.01427 cut to a whole number allows 142 samples of silence after the voice.
            EXPECT_LE(after.size(), std::size_t(RATE * RETRACE_S));
            EXPECT_EQ(after, std::string(after.size(), '\x80'));
        }
    }
}

TEST_F(RenderFlc, LengthsFollowTheOptionsAsForAnFli)
{
    struct Case {
        const char* name;
        FlcBytes file;
        bool voice;
        const char* options;
        double seconds;
    };
    const Case cases[] = {
        // Each frame for its period, the last one included.
        {"once through", animation(33, 17, 4, 50), false, "", 4 * 0.05},
        {"loops", animation(33, 17, 4, 50), false, "--loops 3", 3 * 4 * 0.05},
        // Speed 0: a frame per retrace.
        {"speed 0", animation(33, 17, 5, 0), false, "", 5 * RETRACE_S},
        {"no ring frame", animation(33, 17, 3, 50, false), false, "--loops 2", 2 * 3 * 0.05},
        // A count of 0 over three records, no frame offsets: frame 1 alone.
        {"count 0",
         test::flc_file(33, 17,
                        {frame_record(33, 17, 0), frame_record(33, 17, 1), frame_record(33, 17, 2)},
                        0, 50, false),
         false, "--loops 2", 2 * 0.05},
        {"voice", animation(33, 17, 4, 50), true, "", VOICE_S},
        {"voice cut by --seconds", animation(33, 17, 4, 50), true, "--seconds 0.3", 0.3},
        {"loops cut by --seconds", animation(33, 17, 4, 50), false, "--loops 100 --seconds 0.3",
         0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("a.flc", text_of(c.file));
        // At 100 frames a second an output frame lasts 10 ms, which keeps the rounding of the end
        // inside the 0.011 allowed below. Speed 0 wants 71.3 ms, so an end at 70 or 80 ms passes.
        test::ToolRun r = render(dir.file("a.flc") + " " + (c.voice ? dir.file("v.voc") : "") +
                                 " " + dir.file("a.mp4") + " --fps 100 " + c.options);
        ASSERT_EQ(r.status, 0) << r.err;
        // The sound's last packet may run to the end of a retrace.
        EXPECT_NEAR(end_of("a.mp4"), c.seconds, c.voice ? 0.03 : 0.011);
        // Holds both ways: a run cut by --seconds must say so, and a run that reaches its own end
        // must not.
        EXPECT_EQ(has(r.err, "stopped"), has(c.options, "--seconds")) << r.err;
    }
}

TEST_F(RenderFlc, AVideosOddSidesGetABlackColumnAndRow)
{
    dir.write("a.flc", text_of(animation(33, 17, 2, 100)));
    test::ToolRun r = render(dir.file("a.flc") + " " + dir.file("a.mp4") + " --scale 1");
    ASSERT_EQ(r.status, 0) << r.err;
    // 33 x 17 grows by one each way, as video that stores colour at half size needs even sides.
    // The pixels stay square.
    EXPECT_EQ(video_stream("a.mp4"), "34,18,1:1\n");
    // At scale 2, the pictures as anim_flc/ decodes them, as near as H.264 keeps
    // them: frames 0.09 s apart, sampled every 0.05 s, so that no sample
    // falls on a frame's time, which the loop keeps to a clock unit.
    dir.write("b.flc", text_of(animation(33, 17, 2, 90)));
    // Scale 2 makes the sides 66 x 34, already even, so the video's pictures have the same size as
    // those of decoded() and can be compared byte by byte.
    r = render(dir.file("b.flc") + " " + dir.file("b.mp4") + " --scale 2 --fps 20");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<Rgb> want = decoded(dir.file("b.flc"), 2);
    std::vector<Shown> got = pictures("b.mp4", want[0].size());
    // Two frames of 0.09 s last 0.18 s, which takes samples at 0, 0.05, 0.10 and 0.15 s. The
    // second frame starts at 0.09 s, so samples 0 and 1 show frame 0 and samples 2 and 3 show
    // frame 1, hence k / 2 below.
    ASSERT_EQ(got.size(), 4u);
    for (std::size_t k = 0; k < got.size(); ++k) {
        SCOPED_TRACE("picture " + std::to_string(k));
        const Rgb& w = want[k / 2];
        double sum = 0;
        for (std::size_t i = 0; i < w.size(); ++i) {
            // Rgb holds char, which may be signed; without the cast a level of 200 could count as
            // -56.
            double d = double(static_cast<std::uint8_t>(w[i])) -
                       double(static_cast<std::uint8_t>(got[k].rgb[i]));
            sum += d * d;
        }
        // The floor of 1e-9 avoids a division by zero for equal pictures. 30 dB stands for a mean
        // squared error of 65, about 8 levels of 255.
        EXPECT_GT(10 * std::log10(255.0 * 255.0 / std::max(sum / double(w.size()), 1e-9)), 30.0);
    }
}

TEST_F(RenderFlc, AnFlcWithAnFliNameIsReadByItsMagic)
{
    dir.write("a.fli", text_of(animation(33, 17, 2, 100)));
    test::ToolRun r = render(dir.file("a.fli") + " " + dir.file("a.gif"));
    ASSERT_EQ(r.status, 0) << r.err;
    // No --scale is given, so this also fixes the default at 2: 33 x 17 becomes 66 x 34.
    EXPECT_EQ(video_stream("a.gif"), "66,34,1:1\n");
}

TEST_F(RenderFlc, TheSharedFilesAsFlcDecodesThem)
{
    std::string shared = test::shared_dir();
    if (shared.empty() || !std::filesystem::is_directory(shared + "/flc")) {
        GTEST_SKIP() << "../shared/flc is not here";
    }
    for (const auto& entry : std::filesystem::directory_iterator(shared + "/flc")) {
        std::string path = entry.path().string();
        flc::File file;
        // Entries that flc/ does not open are passed over, so the directory may hold other files.
        if (flc::open(path, file) != flc::Result::OK) {
            continue;
        }
        SCOPED_TRACE(path);
        test::ToolRun r = render(path + " " + dir.file("s.gif") + " --scale 1");
        ASSERT_EQ(r.status, 0) << r.err;
        // Frames 1 to N, each for the header's speed; a frame that changes
        // nothing stays the picture before it.
        std::vector<Rgb> all = decoded(path, 1);
        // A header count of 0 still plays frame 1, as in the "count 0" case above.
        std::size_t n = std::max<std::size_t>(1, file.header.frames);
        // There may be more records than n, such as a ring frame; only the first n are compared.
        ASSERT_GE(all.size(), n);
        std::vector<Rgb> want;
        for (std::size_t i = 0; i < n; ++i) {
            // Only neighbours are merged: A, A, B becomes A, B, while A, B, A stays three
            // pictures.
            if (want.empty() || all[i] != want.back()) {
                want.push_back(all[i]);
            }
        }
        std::vector<Shown> got = pictures("s.gif", all[0].size());
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t k = 0; k < got.size(); ++k) {
            EXPECT_TRUE(got[k].rgb == want[k]) << "picture " << k;
        }
        // The length counts all n frames, merged ones included: three frames of 100000 us end at
        // 0.3 s even if only two pictures are stored.
        EXPECT_NEAR(end_of("s.gif"), double(n * file.header.delay_us) / 1e6, 0.011);
    }
}

TEST_F(RenderFlc, AFileThatCannotBePlayedSaysWhyAndLeavesOutAlone)
{
    dir.write("out.gif", "kept");
    dir.write("bad.voc", "not a voice file, but long enough to be read as one.");
    FlcBytes deep = animation(8, 8, 1, 100);
    deep[12] = 16; // depth 16
    FlcBytes damaged = animation(8, 8, 3, 100);
    // Frame 2's record magic.
    std::size_t frame2 = 128 + frame_record(8, 8, 0).size();
    // A record opens with its four-byte size, so offset 4 is the low byte of its magic. The record
    // before it stays whole, and the message therefore has to name frame 2.
    damaged[frame2 + 4] = 0x34;
    struct Case {
        const char* name;
        std::string file;
        std::string voice;
        // In the cases below a bad animation gives 8, a missing voice file 5 and a file that is no
        // voice 6; only the last one prints to standard output.
        int status;
        std::string out;
        std::string err;
    };
    // The first file is built with explicit lengths because it contains zero bytes: 6 + 14 = 20
    // bytes, matching the size of 0x14 in its first field, so only the short header is wrong.
    const Case cases[] = {
        {"shorter than a header", std::string("\x14\0\0\0\x12\xAF", 6) + std::string(14, '\0'), "",
         8, "", "shorter than its 128-byte header"},
        {"depth 16", text_of(deep), "", 8, "", "depth 16"},
        {"a damaged frame", text_of(damaged), "", 8, "", "damaged at frame 2"},
        {"fewer records than frames",
         text_of(test::flc_file(8, 8, {frame_record(8, 8, 0), frame_record(8, 8, 1)}, 5)), "", 8,
         "", "ends after frame 2 of 5"},
        {"no voice file", text_of(animation(8, 8, 2, 100)), dir.file("none.voc"), 5, "", ""},
        {"not a voice file", text_of(animation(8, 8, 2, 100)), dir.file("bad.voc"), 6,
         "Open " + dir.file("bad.voc") + " file error\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("x.flc", c.file);
        test::ToolRun r =
            render(dir.file("x.flc") + " " + c.voice + " " + dir.file("out.gif") + " --scale 1");
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(has(r.err, c.err)) << r.err;
        // One out.gif serves all the cases, so it has to come through every failure unchanged,
        // whether the animation or the voice was at fault.
        EXPECT_EQ(dir.read("out.gif"), "kept");
    }
}

} // namespace
} // namespace tandemix
