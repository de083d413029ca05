// SPDX-License-Identifier: MIT
// The writer's chunks byte for byte on tiny images worked out by hand, and
// its files read back whole.
#include "anim_flc/flc.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace tandemix {
namespace {

std::string hex(const std::uint8_t* p, std::size_t n)
{
    std::string s;
    static const char* digits = "0123456789abcdef";
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

std::string without_spaces(std::string s)
{
    std::erase(s, ' ');
    return s;
}

// The pixel chunk of a later frame whose palette did not change, on images of
// 16 rows where only the last row changes (so that the changes are shorter
// than the whole image): u16 kind, then the data, pad byte included.
TEST(FlcEncode, LaterFramesTakeTheShortestChunk)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> before, after; // the last row
        std::string chunk;
    };
    std::string whole_odd = "0f00";
    for (int row = 0; row < 15; ++row) {
        whole_odd += "010300";
    }
    whole_odd += "01fd010203";
    // Every DELTA_FLC below starts: 1 row with packets, skip 15 rows (FFF1h).
    const Case cases[] = {
        {"last pixel of an even row: skip 2, one word",
         {0, 0, 0, 0},
         {0, 0, 0, 5},
         "0700 0100 f1ff 0100 0201 0005"},
        {"a run of 3 words",
         {0, 0, 0, 0, 0, 0},
         {7, 7, 7, 7, 7, 7},
         "0700 0100 f1ff 0100 00fd 0707"},
        {"odd row reached by an odd skip",
         {0, 0, 0, 0, 0},
         {0, 1, 2, 3, 4},
         "0700 0100 f1ff 0100 0102 0102 0304"},
        // An odd row changed throughout cannot be written in words.
        {"odd row changed throughout: BYTE_RUN", {0, 0, 0}, {1, 2, 3}, whole_odd},
        // One literal of 3 words (8 bytes) through the unchanged pixel 2
        // beats a packet of 1 word and one of 2 (4 + 6).
        {"literal through an unchanged pixel",
         {0, 0, 9, 0, 0, 0},
         {1, 2, 9, 4, 5, 6},
         "0700 0100 f1ff 0100 0003 0102 0904 0506"},
    };
    std::vector<std::uint8_t> palette(768, 3);
    for (const Case& c : cases) {
        const auto width = static_cast<std::uint16_t>(c.before.size());
        std::vector<std::uint8_t> before(std::size_t{width} * 15, 0);
        std::vector<std::uint8_t> after = before;
        before.insert(before.end(), c.before.begin(), c.before.end());
        after.insert(after.end(), c.after.begin(), c.after.end());
        std::vector<std::uint8_t> frame = flc::encode_frame(
            before.data(), palette.data(), after.data(), palette.data(), width, 16);
        ASSERT_GE(frame.size(), 22u) << c.name;
        EXPECT_EQ(frame[6], 1) << c.name; // one chunk
        EXPECT_EQ(frame.size() % 2, 0u) << c.name;
        EXPECT_EQ(hex(frame.data() + 20, frame.size() - 20), without_spaces(c.chunk)) << c.name;
    }
}

TEST(FlcEncode, PaletteChangesAreOnePacketPerChangedStretch)
{
    std::vector<std::uint8_t> before(768, 0);
    std::vector<std::uint8_t> after = before;
    after[3 * 2] = 9;       // entry 2
    after[3 * 3 + 2] = 8;   // entry 3
    after[3 * 255 + 1] = 7; // entry 255
    std::vector<std::uint8_t> pixels = {1, 2};
    std::vector<std::uint8_t> frame =
        flc::encode_frame(pixels.data(), before.data(), pixels.data(), after.data(), 2, 1);
    // Entries 2 and 3 (one packet), then 255: skip 251. 21 bytes, one pad.
    EXPECT_EQ(hex(frame.data() + 16, frame.size() - 16), std::string("16000000") + "0400" + "0200" +
                                                             "0202" + "090000" + "000008" + "fb01" +
                                                             "000700" + "00");
}

TEST(FlcEncode, WrittenFileReadsBackWithItsRingFrame)
{
    test::TempDir dir;
    const std::string path = dir.file("out.flc");
    flc::Writer writer;
    EXPECT_EQ(flc::create(path, writer, 0, 3, 10), flc::Result::BAD_SIZE);
    ASSERT_EQ(flc::create(path, writer, 3, 2, 70), flc::Result::OK);
    std::vector<std::uint8_t> palette(768, 0);
    const std::vector<std::vector<std::uint8_t>> frames = {
        {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}, {9, 9, 9, 9, 9, 9}};
    for (const auto& f : frames) {
        ASSERT_EQ(flc::write_frame(writer, f.data(), palette.data()), flc::Result::OK);
    }
    ASSERT_EQ(flc::finish(writer), flc::Result::OK);
    flc::File file;
    ASSERT_EQ(flc::open(path, file), flc::Result::OK);
    EXPECT_EQ(file.header.frames, 3);
    EXPECT_EQ(file.header.flags, 3);
    EXPECT_EQ(file.header.speed, 70u);
    EXPECT_EQ(file.header.size, file.bytes.size());
    flc::Image image;
    flc::start_image(file, image);
    flc::FrameReport report;
    for (const auto& f : frames) {
        ASSERT_EQ(flc::read_frame(file, image, &report), flc::Result::OK);
        EXPECT_EQ(image.pixels, f);
    }
    ASSERT_EQ(flc::read_frame(file, image), flc::Result::OK); // the ring frame
    EXPECT_EQ(image.pixels, frames[0]);
    EXPECT_EQ(flc::read_frame(file, image), flc::Result::END);
    flc::loop(file);
    EXPECT_EQ(file.next, file.header.frame2);
    ASSERT_EQ(flc::read_frame(file, image, &report), flc::Result::OK);
    EXPECT_EQ(report.size, 16u); // frame 2 equals frame 1: a bare record
    EXPECT_EQ(flc::finish(writer), flc::Result::BAD_SIZE);
}

// The 4 GiB less a byte that the header's size counts, reached over a hole
// (a sparse file): a record that would pass it is refused before a byte of
// it is written, with the size it would have brought the file to.
TEST(FlcEncode, NoRecordTakesTheFilePastWhatItsHeaderCounts)
{
    test::TempDir dir;
    const std::string path = dir.file("out.flc");
    const std::vector<std::uint8_t> palette(768, 0);
    const std::vector<std::uint8_t> first(64, 1), second(64, 2);
    // The lengths of frame 1, frame 2 and the ring frame of these pictures.
    const std::size_t one =
        flc::encode_frame(nullptr, nullptr, first.data(), palette.data(), 8, 8).size();
    const std::size_t two =
        flc::encode_frame(first.data(), palette.data(), second.data(), palette.data(), 8, 8).size();
    const std::size_t ring =
        flc::encode_frame(second.data(), palette.data(), first.data(), palette.data(), 8, 8).size();
    struct Case {
        const char* name;
        std::uint64_t end; // where the file ends before frame 1
        flc::Result frame1, frame2, finished;
    } const cases[] = {
        {"every record fits, to the last byte", flc::FILE_LIMIT_BYTES - one - two - ring,
         flc::Result::OK, flc::Result::OK, flc::Result::OK},
        {"the ring frame a byte past", flc::FILE_LIMIT_BYTES - one - two - ring + 1,
         flc::Result::OK, flc::Result::OK, flc::Result::FILE_LIMIT},
        // Finished after frame 1: its ring frame changes nothing, 16 bytes.
        {"frame 2 a byte past", flc::FILE_LIMIT_BYTES - one - two + 1, flc::Result::OK,
         flc::Result::FILE_LIMIT, flc::Result::OK},
    };
    for (const Case& c : cases) {
        flc::Writer writer;
        ASSERT_EQ(flc::create(path, writer, 8, 8, 40), flc::Result::OK) << c.name;
        ASSERT_EQ(std::fseek(writer.out, static_cast<long>(c.end), SEEK_SET), 0) << c.name;
        writer.size = c.end;
        const std::uint64_t sizes[] = {c.end + one, c.end + one + two, c.end + one + two + ring};
        const flc::Result results[] = {
            flc::write_frame(writer, first.data(), palette.data()),
            flc::write_frame(writer, second.data(), palette.data()),
        };
        const flc::Result expected[] = {c.frame1, c.frame2};
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(results[i], expected[i]) << c.name << ", frame " << i + 1;
            if (results[i] == flc::Result::FILE_LIMIT) {
                EXPECT_EQ(writer.refused_size, sizes[i]) << c.name;
            }
        }
        std::fflush(writer.out);
        EXPECT_EQ(std::filesystem::file_size(path), writer.size)
            << c.name << ": nothing of a refused record";
        EXPECT_EQ(flc::finish(writer), c.finished) << c.name;
        if (c.finished == flc::Result::FILE_LIMIT) {
            EXPECT_EQ(writer.refused_size, sizes[2]) << c.name;
        }
        EXPECT_EQ(std::filesystem::file_size(path), writer.size) << c.name;
        if (c.finished == flc::Result::OK) {
            // The finished header counts the whole file.
            std::FILE* in = std::fopen(path.c_str(), "rb");
            std::uint8_t size[4] = {};
            ASSERT_EQ(std::fread(size, 1, 4, in), 4u);
            std::fclose(in);
            const std::uint32_t counted = std::uint32_t{size[0]} | std::uint32_t{size[1]} << 8 |
                                          std::uint32_t{size[2]} << 16 |
                                          std::uint32_t{size[3]} << 24;
            EXPECT_EQ(counted, writer.size) << c.name;
        }
        std::filesystem::remove(path);
    }
}

} // namespace
} // namespace tandemix
