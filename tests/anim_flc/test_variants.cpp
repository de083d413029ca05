// SPDX-License-Identifier: MIT
// The variants of real files as ffmpeg (a black box) decodes them: every
// corpus file that ffmpeg reads, picture for picture in the file's own pixel
// format and as RGB, its frame times and its sound; then what the reader
// reports of each variant.
#include "anim_flc/flc.h"
#include "tests/anim_flc/corpus.h"
#include "tests/anim_flc/flc_builder.h"
#include "tests/support/ffmpeg_frames.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

namespace tandemix {
namespace {

using test::FlcBytes;

// Decodes each corpus file twice, with the flc reader and by running ffmpeg in a shell, and
// compares the two. our_frames gathers pixels, RGB, sound and durations in an Ours; output_of runs
// a command and ffmpeg_frames cuts its raw output into pictures. The tests that run ffmpeg first
// ask have_ffmpeg and are skipped without it, since a missing program would otherwise look like a
// file with no frames. The later tests need no ffmpeg: they hold the reader's reports to values
// written out here.
bool have_ffmpeg()
{
    return std::system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") ==
           0;
}

// The stream is a temporary, so the file is flushed and closed when the statement ends, before a
// command opens it.
void save(const std::string& path, const FlcBytes& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// What a command prints on its standard output.
std::string output_of(const std::string& command)
{
    std::string out;
    // A pipe that can't be opened gives an empty string, the same as a command that prints
    // nothing. Callers notice by comparing with what they expect.
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        // Reads until fread returns 0. Appending by count and not as a C string keeps the zero
        // bytes that raw video and sound are full of.
        for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) {
            out.append(buffer, n);
        }
        ::pclose(p);
    }
    return out;
}

// ffmpeg's frames of the file's video in `pix_fmt`, `frame_bytes` each.
std::vector<std::string> ffmpeg_frames(const std::string& path, const std::string& pix_fmt,
                                       std::size_t frame_bytes)
{
    // The path stands between single quotes in the shell command, so it must not hold one itself.
    // -nostdin keeps ffmpeg from reading the test's own input.
    const std::string raw = output_of("ffmpeg -v quiet -nostdin -i '" + path +
                                      "' -map 0:v -f rawvideo -pix_fmt " + pix_fmt + " -");
    std::vector<std::string> frames;
    // A frame size of 0 would never move `at` forward, hence the first test. Bytes at the end that
    // don't fill a whole frame are dropped.
    for (std::size_t at = 0; frame_bytes > 0 && at + frame_bytes <= raw.size(); at += frame_bytes) {
        frames.push_back(raw.substr(at, frame_bytes));
    }
    return frames;
}

// What our reader makes of one file. The four lists run in step: entry n of each belongs to frame
// n + 1, and a frame without sound should leave an empty string rather than no entry.
struct Ours {
    std::vector<std::string> native, rgb, sound;
    std::vector<std::uint64_t> durations;
    flc::Pixels format = flc::Pixels::INDEXED;
    std::uint16_t width = 0, height = 0;
};

Ours our_frames(const FlcBytes& bytes)
{
    Ours ours;
    flc::File file;
    // A file that doesn't open gives empty lists and not a test failure here; the caller has to
    // check for that, as the first test does with ASSERT_FALSE.
    if (test::open_every_variant(bytes, file) != flc::Result::OK) {
        return ours;
    }
    flc::Image image;
    flc::start_image(file, image);
    flc::FrameReport report;
    // Any result but OK ends the loop, the END after the last frame as well as damage. A frame
    // that fails to decode therefore shows up as a frame count below ffmpeg's.
    while (flc::read_frame(file, image, &report) == flc::Result::OK) {
        // Three bytes a pixel. std::size_t in the first factor makes the product wide enough for
        // large pictures, and the string must have its full size before rgb24 writes into it.
        std::string rgb(std::size_t{image.width} * image.height * 3, '\0');
        flc::rgb24(image, reinterpret_cast<std::uint8_t*>(rgb.data()));
        ours.native.emplace_back(image.pixels.begin(), image.pixels.end());
        ours.rgb.push_back(rgb);
        ours.sound.emplace_back(report.sound.begin(), report.sound.end());
        ours.durations.push_back(report.duration_us);
    }
    // Format and size are taken once, after the loop, since ffmpeg's output is cut into frames by
    // one size for the whole file.
    ours.format = image.format;
    ours.width = image.width;
    ours.height = image.height;
    return ours;
}

TEST(FlcVariants, FfmpegDecodesEveryCorpusFileItReadsAsWeDo)
{
    if (!have_ffmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed: the variants are not compared";
    }
    test::TempDir dir;
    std::size_t compared = 0;
    for (const test::CorpusFile& f : test::corpus_files()) {
        // The corpus entry names the ffmpeg pixel format to compare in; an empty name marks a file
        // that is left out of the comparison.
        if (f.ffmpeg.empty()) {
            continue;
        }
        SCOPED_TRACE(f.name);
        const std::string path = dir.file(f.name);
        save(path, f.bytes);
        const Ours ours = our_frames(f.bytes);
        ASSERT_FALSE(ours.rgb.empty());
        const std::size_t pixels = std::size_t{ours.width} * ours.height;
        const std::vector<std::string> rgb = ffmpeg_frames(path, "rgb24", 3 * pixels);
        // The counts must agree before the loop indexes both lists by the same n.
        ASSERT_EQ(ours.rgb.size(), rgb.size());
        for (std::size_t n = 0; n < rgb.size(); ++n) {
            // EXPECT_TRUE on the comparison, and not EXPECT_EQ, so a failure names the frame
            // instead of printing whole pictures as text.
            EXPECT_TRUE(ours.rgb[n] == rgb[n]) << "frame " << n + 1 << " as RGB";
        }
        // For pal8 the indices are compared. They come through a helper that hands them over in a
        // field of their own, so the plain cutting into frames is not used.
        if (f.ffmpeg == "pal8") {
            const std::vector<test::PaletteFrame> theirs =
                test::ffmpeg_pal8_frames(dir, path, pixels);
            ASSERT_EQ(ours.native.size(), theirs.size());
            for (std::size_t n = 0; n < theirs.size(); ++n) {
                EXPECT_TRUE(ours.native[n] == theirs[n].pixels) << "frame " << n + 1 << " indices";
            }
        } else {
            // The frame size follows our reader's format. If that had the wrong number of bytes a
            // pixel, ffmpeg's output would be cut into the wrong number of frames.
            const std::vector<std::string> native =
                ffmpeg_frames(path, f.ffmpeg, pixels * flc::pixel_bytes(ours.format));
            ASSERT_EQ(ours.native.size(), native.size());
            for (std::size_t n = 0; n < native.size(); ++n) {
                EXPECT_TRUE(ours.native[n] == native[n]) << "frame " << n + 1 << " in " << f.ffmpeg;
            }
        }
        ++compared;
    }
    // A floor on the files compared, so the test can't pass by finding an empty corpus or one
    // whose format names are missing.
    EXPECT_GE(compared, 18u);
}

// Each frame starts where ffmpeg puts it: the speed's, 5/70 s for the
// 12-byte header, a block of sound's with sound. The sound's samples are
// ffmpeg's audio stream, frame by frame.
TEST(FlcVariants, FrameTimesAndSoundAreFfmpegs)
{
    if (!have_ffmpeg()) {
        GTEST_SKIP() << "ffmpeg is not installed: the frame times are not compared";
    }
    test::TempDir dir;
    for (const test::CorpusFile& f : test::corpus_files()) {
        // Four files are enough here, and each gets its time a different way; the other corpus
        // files are passed over.
        if (f.name != "magic_carpet.dat" && f.name != "tftd_sound.flc" && f.name != "depth0.flc" &&
            f.name != "f5fa_frames.fli") {
            continue;
        }
        SCOPED_TRACE(f.name);
        const std::string path = dir.file(f.name);
        save(path, f.bytes);
        const Ours ours = our_frames(f.bytes);
        const std::string times =
            output_of("ffprobe -v error -select_streams v -show_entries frame=pts_time -of "
                      "csv=p=0 '" +
                      path + "'");
        std::vector<double> theirs;
        // One time a line. Empty lines are skipped, and a last line without a newline ends at the
        // end of the text; `at` then lands one past it and the loop stops.
        for (std::size_t at = 0; at < times.size();) {
            std::size_t end = times.find('\n', at);
            end = end == std::string::npos ? times.size() : end;
            if (end > at) {
                theirs.push_back(std::stod(times.substr(at, end - at)));
            }
            at = end + 1;
        }
        ASSERT_EQ(theirs.size(), ours.durations.size());
        // The start of frame n + 1 is the sum of the durations before it. Durations are whole
        // microseconds, so the sum may lag by up to one for each frame: at 5/70 s, three frames
        // make 3 x 71428 = 214284 against a true 214285.7. The margin of 1 + n takes that in.
        std::uint64_t start_us = 0;
        for (std::size_t n = 0; n < theirs.size(); ++n) {
            // ffprobe prints microseconds, rounded; ours are whole ones summed.
            EXPECT_LE(std::fabs(theirs[n] * 1e6 - static_cast<double>(start_us)),
                      1.0 + static_cast<double>(n))
                << "frame " << n + 1;
            // Added after the comparison, because a frame's own duration moves only the frames
            // after it. Frame 1 is compared with 0.
            start_us += ours.durations[n];
        }
        std::string sound;
        for (const std::string& s : ours.sound) {
            sound += s;
        }
        // The question mark in "0:a?" makes the audio stream optional, so a file without sound
        // gives no output and is compared with our empty string.
        EXPECT_TRUE(sound ==
                    output_of("ffmpeg -v quiet -nostdin -i '" + path + "' -map 0:a? -f u8 -"));
        if (f.name == "tftd_sound.flc") {
            // Three frames with a block of 1470 samples each, one byte a sample: 4410 bytes.
            EXPECT_EQ(sound.size(), 3u * 1470);
            EXPECT_EQ(output_of("ffprobe -v error -select_streams a -show_entries "
                                "stream=sample_rate,channels,codec_name -of csv=p=0 '" +
                                path + "'"),
                      "pcm_u8,22050,1\n");
        }
    }
}

// What the reader says of each variant: the quirks, the pixels, the timing.
TEST(FlcVariants, TheReaderNamesWhatEachFileDoes)
{
    struct Expect {
        const char* quirks;
        flc::Pixels pixels;
        std::uint64_t delay_us;
    };
    // The delays are whole microseconds, cut and not rounded: 5 * 1000000 / 70 is 71428 and 1470 *
    // 1000000 / 22050 is 66666. Both products fit in an int. Quirk names must stand in the order
    // that quirk_names gives them, as they are compared as one string.
    const std::map<std::string, Expect> expected = {
        {"f5fa_frames.flc", {"f5fa-frames", flc::Pixels::INDEXED, 40000}},
        {"f5fa_frames.fli", {"f5fa-frames", flc::Pixels::INDEXED, 5 * 1000000 / 70}},
        {"depth15_af44.flc", {"deep", flc::Pixels::RGB555, 50000}},
        {"depth16_af44.flc", {"deep", flc::Pixels::RGB565, 50000}},
        {"depth24_af44.flc", {"deep", flc::Pixels::BGR24, 50000}},
        {"depth15_af12.flc", {"deep", flc::Pixels::RGB555, 50000}},
        {"depth16_af12.flc", {"deep guess-flx-555", flc::Pixels::RGB555, 50000}},
        {"depth24_af12.flc", {"deep", flc::Pixels::BGR24, 50000}},
        {"depth0.flc", {"depth-0", flc::Pixels::INDEXED, 40000}},
        {"magic_carpet.dat", {"short-header", flc::Pixels::INDEXED, 71428}},
        {"tftd_sound.flc", {"sound", flc::Pixels::INDEXED, 1470 * 1000000 / 22050}},
        {"frame_delays.flc", {"frame-delays frame-sizes", flc::Pixels::INDEXED, 40000}},
        {"header_extra.flc", {"header-extra extra-records", flc::Pixels::INDEXED, 40000}},
        {"stamp_brun.flc", {"stamp", flc::Pixels::INDEXED, 40000}},
        {"unknown_kinds.flc", {"unknown-chunks other-records", flc::Pixels::INDEXED, 40000}},
        {"wide_5000.flc", {"", flc::Pixels::INDEXED, 40000}},
    };
    std::size_t seen = 0;
    for (const test::CorpusFile& f : test::corpus_files()) {
        const auto e = expected.find(f.name);
        // Corpus files without an entry in the table are not this test's concern.
        if (e == expected.end()) {
            continue;
        }
        SCOPED_TRACE(f.name);
        ++seen;
        flc::File file;
        ASSERT_EQ(test::open_every_variant(f.bytes, file), flc::Result::OK);
        std::string names;
        for (const std::string& n : flc::quirk_names(file.quirks)) {
            names += (names.empty() ? "" : " ") + n;
        }
        EXPECT_EQ(names, e->second.quirks);
        EXPECT_EQ(file.header.pixels, e->second.pixels);
        EXPECT_EQ(file.header.delay_us, e->second.delay_us);
        // Deep files stay refused where the caller reads indices only.
        flc::File plain;
        // The same bytes opened the plain way: files with indexed pixels still open, the RGB ones
        // give BAD_TYPE. That protects callers who would take each byte for an index.
        EXPECT_EQ(flc::open_bytes(f.bytes, plain), e->second.pixels == flc::Pixels::INDEXED
                                                       ? flc::Result::OK
                                                       : flc::Result::BAD_TYPE);
    }
    // Catches an entry whose file was renamed or taken out of the corpus; without this the loop
    // would pass it by in silence.
    EXPECT_EQ(seen, expected.size());
}

// The fields that frame records and the header carry beyond the pictures.
TEST(FlcVariants, FrameRecordsAndHeaderReportWhatTheyCarry)
{
    // Looking up a missing name with [] adds an entry with no bytes, so a renamed corpus file
    // appears here as an empty file.
    std::map<std::string, FlcBytes> files;
    for (const test::CorpusFile& f : test::corpus_files()) {
        files[f.name] = f.bytes;
    }
    {
        SCOPED_TRACE("own delays: 0 keeps the header's speed; the size is reported only");
        flc::File file;
        ASSERT_EQ(test::open_every_variant(files["frame_delays.flc"], file), flc::Result::OK);
        flc::Image image;
        flc::FrameReport r;
        const std::uint64_t durations[] = {40000, 100000, 40000, 250000};
        for (std::uint64_t d : durations) {
            ASSERT_EQ(flc::read_frame(file, image, &r), flc::Result::OK);
            EXPECT_EQ(r.duration_us, d);
            // A duration of 40000 stands for a record whose own delay is 0 and which falls back on
            // the header's speed. The other two are the record's own: 100 ms and 250 ms.
            EXPECT_EQ(r.delay_ms * std::uint64_t{1000}, d == 40000 ? 0 : d);
        }
        // The record gives 32 x 16, yet the picture keeps the header's 16 x 8. Sizing the image by
        // the record would change its pixel count halfway through the file.
        EXPECT_EQ(r.width, 32);
        EXPECT_EQ(r.height, 16);
        EXPECT_EQ(image.width, 16);
        EXPECT_EQ(image.pixels.size(), 16u * 8);
    }
    {
        SCOPED_TRACE("the header's last 40 bytes and the records beyond the count");
        flc::File file;
        ASSERT_EQ(test::open_every_variant(files["header_extra.flc"], file), flc::Result::OK);
        EXPECT_EQ(file.header.extra[0], 28);
        EXPECT_EQ(file.header.extra[8], 8);
        EXPECT_EQ(file.header.extra[22], 0xFF);
        // The header counts 2 frames while the file holds 10 records, so the list must come from
        // walking the file and not from the count.
        EXPECT_EQ(file.header.frames, 2);
        EXPECT_EQ(file.survey.frame_records, 10u);
        const std::vector<flc::RecordReport> list = flc::records(file);
        ASSERT_EQ(list.size(), 10u);
        EXPECT_EQ(list[0].offset, 128u);
        // The last record ends exactly at the end of the file, so the list leaves no bytes over.
        EXPECT_EQ(list.back().offset + std::size_t{list.back().size}, file.bytes.size());
    }
    {
        SCOPED_TRACE("sound: each frame's block, the records passed over");
        flc::File file;
        ASSERT_EQ(test::open_every_variant(files["tftd_sound.flc"], file), flc::Result::OK);
        EXPECT_EQ(file.header.sound_rate, 22050u);
        EXPECT_EQ(file.survey.sound_records, 3u);
        EXPECT_EQ(file.survey.sound_block, 1470u);
        flc::Image image;
        flc::FrameReport r;
        for (unsigned n = 0; n < 3; ++n) {
            ASSERT_EQ(flc::read_frame(file, image, &r), flc::Result::OK);
            ASSERT_EQ(r.sound.size(), 1470u);
            // For the three frames this gives 99, 101 and 103. The value differs from frame to
            // frame, so a block handed to the wrong frame is noticed.
            EXPECT_EQ(r.sound[1], 128 + (3 + 2 * n) - 32); // the corpus's ramp, sample 1
            ASSERT_EQ(r.passed.size(), 1u);
            EXPECT_EQ(r.passed[0].magic, flc::SOUND_MAGIC);
            // The sound record lies directly before its frame: 1470 samples and 16 bytes more make
            // 1486.
            EXPECT_EQ(r.passed[0].offset + 1486u, r.offset);
        }
        EXPECT_EQ(flc::read_frame(file, image, &r), flc::Result::END);
        // Looped: frame 2 again with its own block of sound before it.
        flc::loop(file);
        ASSERT_EQ(flc::read_frame(file, image, &r), flc::Result::OK);
        EXPECT_EQ(r.sound.size(), 1470u);
        // The value is 101, the same as for frame 2 in the first pass, which shows that the loop
        // went back to the sound record and not just to the frame behind it.
        EXPECT_EQ(r.sound[1], 128 + 5 - 32);
    }
    {
        SCOPED_TRACE("F5FAh records, the unknown kinds");
        flc::File file;
        ASSERT_EQ(test::open_every_variant(files["f5fa_frames.flc"], file), flc::Result::OK);
        EXPECT_EQ(file.survey.f5fa_records, 3u);
        flc::Image image;
        flc::FrameReport r;
        ASSERT_EQ(flc::read_frame(file, image, &r), flc::Result::OK);
        // The first frame has the usual magic and the second the F5FAh one; the report keeps the
        // value found in the record, though both kinds are drawn.
        EXPECT_EQ(r.magic, flc::FRAME_MAGIC);
        ASSERT_EQ(flc::read_frame(file, image, &r), flc::Result::OK);
        EXPECT_EQ(r.magic, flc::FRAME_MAGIC_F5FA);
        flc::File unknown;
        ASSERT_EQ(test::open_every_variant(files["unknown_kinds.flc"], unknown), flc::Result::OK);
        EXPECT_EQ(unknown.survey.unknown_kinds, (std::vector<std::uint16_t>{20, 22}));
        EXPECT_EQ(unknown.survey.other_records, 1u);
    }
}

// Sizes up to 65,535 a side where memory allows; a clear result where not.
TEST(FlcVariants, AnySizeThatMemoryHolds)
{
    flc::File file;
    FlcBytes wide;
    for (const test::CorpusFile& f : test::corpus_files()) {
        if (f.name == "wide_5000.flc") {
            wide = f.bytes;
        }
    }
    ASSERT_EQ(flc::open_bytes(wide, file), flc::Result::OK);
    flc::Image image;
    ASSERT_EQ(flc::read_frame(file, image), flc::Result::OK);
    ASSERT_EQ(image.pixels.size(), 10000u);
    // Row 0 runs of (x * 7 + 1) from each 100th pixel, row 1 literals.
    EXPECT_EQ(image.pixels[4999], (4900 * 7 + 1) & 0xFF);
    // Row 1 starts at index 5000, the width. Pixel 4321 of it is 4321 * 7 + 14 = 30261, whose low
    // byte is 53.
    EXPECT_EQ(image.pixels[5000 + 4321], (4321 * 7 + 13 + 1) & 0xFF);
    // 65,535 x 65,535 at 24 bits: 12.9 GB, refused by the limit or the host.
    test::FlcHeader h;
    h.magic = flc::FLX_MAGIC;
    h.width = h.height = 65535;
    h.depth = 24;
    const FlcBytes huge =
        test::flc_file_as(h, {test::flc_frame({test::flc_chunk(flc::BLACK, {})})});
    flc::File big;
    // One GiB, far below the 12.9 GB needed, so the refusal doesn't hang on how much memory the
    // host would grant.
    big.memory_limit = std::uint64_t{1} << 30;
    // Opening succeeds: the size is refused only when a picture has to be allocated, so a caller
    // can still look at the header of such a file.
    ASSERT_EQ(test::open_every_variant(huge, big), flc::Result::OK);
    // The ull suffix keeps the product in 64 bits; 65535 * 65535 alone is 4,294,836,225, more than
    // an int holds.
    EXPECT_EQ(flc::picture_bytes(big), 65535ull * 65535 * 3);
    flc::Image none;
    EXPECT_EQ(flc::read_frame(big, none), flc::Result::NO_MEMORY);
    EXPECT_TRUE(none.pixels.empty());
    EXPECT_EQ(big.next, flc::HEADER_BYTES); // the walk stays at the record
}

} // namespace
} // namespace tandemix
