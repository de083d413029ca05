// SPDX-License-Identifier: MIT
// The frame index: every frame that a seek gives, in any order, is exactly
// the picture that decoding from the start gives, for FLI and FLC files with
// a ring frame and without.
#include "viewer/frame_index.h"

#include "tests/support/fli_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

namespace tandemix::viewer {
namespace {

using test::Bytes;

// Pictures that change in blocks, with palette changes on some frames.
struct Frames {
    // One byte a pixel, row by row. images[k] and palettes[k] are the whole state of frame k, not
    // its changes, so the two lists must stay equally long.
    std::vector<Bytes> images;
    std::vector<Bytes> palettes; // 6-bit for FLI, 8-bit for FLC
};

// The same seed gives the same pictures on every platform, as the standard fixes the output of
// mt19937. Width and height must be above 8, or the modulo for a block's corner divides by zero.
Frames make_frames(std::size_t count, int width, int height, int colour_max, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Frames f;
    Bytes image(static_cast<std::size_t>(width * height));
    Bytes palette(768);
    for (auto& c : palette) {
        c = static_cast<std::uint8_t>(random() % static_cast<unsigned>(colour_max + 1));
    }
    for (std::size_t k = 0; k < count; ++k) {
        for (int block = 0; block < 3; ++block) {
            // At width 320 the left edge is 0 to 311, so the block ends at column 318 at the
            // latest and never runs into the next row.
            const int bx = static_cast<int>(random() % static_cast<unsigned>(width - 8));
            const int by = static_cast<int>(random() % static_cast<unsigned>(height - 8));
            const auto value = static_cast<std::uint8_t>(random());
            for (int y = by; y < by + 8; ++y) {
                for (int x = bx; x < bx + 8; ++x) {
                    image[static_cast<std::size_t>(y * width + x)] = value;
                }
            }
        }
        // Frames at k = 3, 8, 13 and so on change the first component of one palette entry; the
        // frames between keep the palette as it stands. A seek to k = 6 must therefore bring back
        // a colour set at k = 3.
        if (k % 5 == 3) {
            palette[(random() % 256) * 3] =
                static_cast<std::uint8_t>(random() % static_cast<unsigned>(colour_max + 1));
        }
        // Both are copied, and the working image goes on into the next frame, so changes add up.
        f.images.push_back(image);
        f.palettes.push_back(palette);
    }
    return f;
}

// The first frame carries a full palette and picture, and each later one only its difference from
// the frame before. No later picture can be decoded alone. At least one image is needed.
std::string fli_file(const Frames& f, bool ring)
{
    test::FliFile file;
    file.ring = ring;
    file.speed = 3;
    file.add(
        test::fli_frame({test::fli_color_all(f.palettes[0]), test::fli_brun_image(f.images[0])}));
    for (std::size_t k = 1; k < f.images.size(); ++k) {
        std::vector<Bytes> chunks;
        if (f.palettes[k] != f.palettes[k - 1]) {
            chunks.push_back(test::fli_color_all(f.palettes[k]));
        }
        // An empty difference adds no chunk; with the palette unchanged too, the frame is written
        // without chunks and repeats the picture before it.
        Bytes lc = test::fli_lc_diff(f.images[k - 1], f.images[k]);
        if (!lc.empty()) {
            chunks.push_back(lc);
        }
        file.add(test::fli_frame(chunks));
    }
    // The ring frame leads from the last picture back to the first. It sets the first palette
    // again, since later frames may have changed it, and makes one record more than there are
    // pictures.
    if (ring) {
        file.add(test::fli_frame(
            {test::fli_color_all(f.palettes[0]), test::fli_lc_diff(f.images.back(), f.images[0])}));
    }
    return file.bytes();
}

// Binary mode keeps the bytes as stored. A file that cannot be opened gives an empty vector, not
// an error.
std::vector<std::uint8_t> read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An FLC of the writer; without its ring frame, the last record cut off.
std::vector<std::uint8_t> flc_file(const test::TempDir& dir, const Frames& f, int width, int height,
                                   bool ring)
{
    const std::string path = dir.file(ring ? "ring.flc" : "plain.flc");
    flc::Writer w;
    EXPECT_EQ(flc::create(path, w, static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height), 40),
              flc::Result::OK);
    for (std::size_t k = 0; k < f.images.size(); ++k) {
        EXPECT_EQ(flc::write_frame(w, f.images[k].data(), f.palettes[k].data()), flc::Result::OK);
    }
    EXPECT_EQ(flc::finish(w), flc::Result::OK);
    std::vector<std::uint8_t> bytes = read_bytes(path);
    if (!ring) {
        flc::File file;
        EXPECT_EQ(flc::open(path, file), flc::Result::OK);
        // The last record is the ring frame, so its offset is also the length of the file without
        // it.
        const std::uint32_t last = flc::records(file).back().offset;
        bytes.resize(last);
        // The header's first four bytes hold the file size, low byte first, and must follow the
        // cut: 0x0001F480 is stored as 80 F4 01 00.
        for (int i = 0; i < 4; ++i) {
            bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(last >> (8 * i));
        }
    }
    return bytes;
}

// Frame `index` decoded from the start, record by record.
flc::Image from_start(const std::vector<std::uint8_t>& bytes, std::size_t index)
{
    flc::File file;
    file.accept.deep = true;
    EXPECT_EQ(flc::open_bytes(bytes, file), flc::Result::OK);
    flc::Image image;
    flc::start_image(file, image);
    // Each read changes the same image in place, so no record may be skipped. Index 0 takes one
    // read, index 44 takes 45.
    for (std::size_t k = 0; k <= index; ++k) {
        EXPECT_EQ(flc::read_frame(file, image), flc::Result::OK);
    }
    return image;
}

struct Case {
    // This becomes part of the test's name, so it may hold only letters, digits and underscores,
    // and must differ in each case.
    const char* name;
    bool flc;
    bool ring;
    int width, height;
};

class SeekTest : public ::testing::TestWithParam<Case> {};

TEST_P(SeekTest, EveryFrameInAnyOrderIsTheOneDecodedFromTheStart)
{
    const Case c = GetParam();
    constexpr std::size_t count = 45;
    test::TempDir dir;
    const Frames f = make_frames(count, c.width, c.height, c.flc ? 255 : 63, 7);
    std::vector<std::uint8_t> bytes;
    if (c.flc) {
        bytes = flc_file(dir, f, c.width, c.height, c.ring);
    } else {
        const std::string text = fli_file(f, c.ring);
        bytes.assign(text.begin(), text.end());
    }
    std::vector<flc::Image> truth;
    // Every frame starts over from the first record, 1 + 2 + ... + 45 = 1035 reads in all, so the
    // expected pictures owe nothing to the index under test.
    for (std::size_t k = 0; k < count; ++k) {
        truth.push_back(from_start(bytes, k));
    }
    FrameIndex index;
    // A budget of six pictures: kept pictures MIN_KEEP_INTERVAL apart.
    const std::uint64_t picture =
        static_cast<std::uint64_t>(c.width) * static_cast<std::uint64_t>(c.height);
    ASSERT_EQ(index.open_bytes(bytes, UINT64_MAX, 6 * picture), flc::Result::OK);
    // A file with a ring frame holds 46 records, but the ring frame must not count as a frame to
    // seek to.
    ASSERT_EQ(index.frames(), count);
    EXPECT_EQ(index.stopped(), flc::Result::OK);
    EXPECT_EQ(index.interval(), MIN_KEEP_INTERVAL);
    // The division rounds up because the first frame is kept as well: an interval of 8 would keep
    // 0, 8, 16, 24, 32 and 40, six of 45.
    EXPECT_EQ(index.kept(), (count + MIN_KEEP_INTERVAL - 1) / MIN_KEEP_INTERVAL);
    // Backwards (every seek a restore), then shuffled, then on one at a time.
    std::vector<std::size_t> order;
    // The test comes before the decrement, so the body sees 44 down to 0 and the unsigned counter
    // is never used after it wraps.
    for (std::size_t k = count; k-- > 0;) {
        order.push_back(k);
    }
    std::vector<std::size_t> shuffled = order;
    // The seed is fixed, but standard libraries may shuffle differently from the same seed; the
    // checks hold for any order.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    order.insert(order.end(), shuffled.begin(), shuffled.end());
    for (std::size_t k = 0; k < count; ++k) {
        order.push_back(k);
    }
    for (std::size_t k : order) {
        const flc::Image& got = index.picture(k);
        ASSERT_EQ(got.pixels, truth[k].pixels) << "frame " << k + 1;
        ASSERT_EQ(got.palette, truth[k].palette) << "frame " << k + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SeekTest,
                         ::testing::Values(Case{"fli_ring", false, true, 320, 200},
                                           Case{"fli_no_ring", false, false, 320, 200},
                                           Case{"flc_ring", true, true, 96, 60},
                                           Case{"flc_no_ring", true, false, 96, 60}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(FrameIndex, PassEndsWhereTheRecordsStop)
{
    // Frames 1 to 4 of a header that counts 6: four frames play, the stop named.
    const Frames f = make_frames(4, 320, 200, 63, 1);
    const std::string whole = fli_file(f, false);
    std::vector<std::uint8_t> bytes(whole.begin(), whole.end());
    // Bytes 6 and 7 hold the frame count, low byte first; a count this small needs only the first.
    bytes[6] = 6;
    FrameIndex index;
    ASSERT_EQ(index.open_bytes(bytes), flc::Result::OK);
    EXPECT_EQ(index.frames(), 4u);
    EXPECT_EQ(index.stopped(), flc::Result::END);
}

TEST(FrameIndex, RefusesWhatIsNoAnimationAndAFileWithoutFrames)
{
    FrameIndex index;
    // 200 bytes are more than the 128-byte header, so the refusal is for the type and not for the
    // length.
    EXPECT_EQ(index.open_bytes(std::vector<std::uint8_t>(200, 0x41)), flc::Result::BAD_TYPE);
    test::FliFile empty;
    empty.ring = false;
    // The header promises three frames and none follows. Unlike the test above, where four frames
    // could play, opening itself fails.
    empty.frames = 3;
    const std::string text = empty.bytes();
    EXPECT_EQ(index.open_bytes({text.begin(), text.end()}), flc::Result::SHORT_READ);
}

TEST(FrameIndex, KeepIntervalHoldsTheBudget)
{
    // All 400 pictures take 25,600,000 bytes and would fit, yet the interval does not go below its
    // minimum.
    EXPECT_EQ(keep_interval(400, 64000, DEFAULT_KEEP_BYTES), MIN_KEEP_INTERVAL);
    // A budget below one picture keeps frame 1's alone.
    EXPECT_EQ(keep_interval(400, 64000, 1), 400u);
    // 1000 pictures of 3 MB within 32 MiB: every 90th kept (1000 / 90 + 1 pictures fit).
    const std::size_t k = keep_interval(1000, 3'000'000, DEFAULT_KEEP_BYTES);
    // Both lines count the kept pictures, rounded up, for k and for k - 1: the first must fit and
    // the second must not, so k is the smallest interval that will do. At 32 MiB, 91 keeps 11
    // pictures, 33,000,000 bytes, and 90 keeps 12, too many.
    EXPECT_LE((1000 + k - 1) / k * std::uint64_t{3'000'000}, DEFAULT_KEEP_BYTES);
    EXPECT_GT((1000 + k - 2) / (k - 1) * std::uint64_t{3'000'000}, DEFAULT_KEEP_BYTES);
}

TEST(FrameIndex, PeriodsAreThePlayers)
{
    flc::Header fli;
    fli.magic = flc::FLI_MAGIC;
    fli.speed = 5;
    // 5 x 65 units of 256 PIT counts: 325 x 256 / 1,193,182 s.
    EXPECT_EQ(frame_period_ns(fli), 325ull * 256 * 1'000'000'000 / 1'193'182);
    fli.speed = 0;
    // One VGA frame is 800 dots by 449 lines at 25.175 MHz, about 14.27 ms. The ull suffix
    // matters, as the product is far beyond 32 bits.
    const std::uint64_t retrace = 800ull * 449 * 1'000'000'000 / 25'175'000;
    EXPECT_EQ(frame_period_ns(fli), retrace);
    fli.speed = 0x8001; // negative for the player: no wait but the retrace
    EXPECT_EQ(frame_period_ns(fli), retrace);
    flc::Header flc;
    // The variable hides the namespace of the same name, but a name before :: is not looked up
    // among variables, so the constant is still found.
    flc.magic = flc::FLC_MAGIC;
    flc.delay_us = 40'000;
    EXPECT_EQ(frame_period_ns(flc), 40'000'000u);
    flc.delay_us = 0;
    EXPECT_EQ(frame_period_ns(flc), retrace);
}

} // namespace
} // namespace tandemix::viewer
