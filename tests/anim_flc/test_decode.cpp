// SPDX-License-Identifier: MIT
// The FLC decoder on tiny frames with pixels worked out by hand, and the
// malformed inputs of the FLI suite in FLC form, each with its outcome.
#include "anim_flc/flc.h"
#include "tests/anim_flc/flc_builder.h"
#include "tests/fuzz/flc_harness.h"
#include "tests/support/fuzz_replay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace tandemix {
namespace {

using test::add16;
using test::FlcBytes;

// A non-zero `fill` lets a test tell pixels that a decoder left alone from pixels it set to black.
flc::Image image_of(std::uint16_t w, std::uint16_t h, std::uint8_t fill = 0)
{
    flc::Image image;
    image.reset(w, h);
    std::fill(image.pixels.begin(), image.pixels.end(), fill);
    return image;
}

// Two digits a byte, high half first, so that expected pixels can be written as a string and a
// failed comparison prints them readably.
std::string hex(const std::vector<std::uint8_t>& v)
{
    std::string s;
    static const char* digits = "0123456789abcdef";
    for (std::uint8_t b : v) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// One chunk's data, without the 6-byte chunk header, with the picture and the stop it must give.
struct Case {
    const char* name;
    std::uint16_t kind;
    FlcBytes data;
    std::uint16_t width, height;
    std::string pixels; // hex, after decoding onto an image of 1s
    flc::Stop stop;
};

// Calls the chunk decoders directly, with no file or frame around them, so each outcome belongs to
// one decoder.
TEST(FlcDecode, PixelChunksOnTinyImages)
{
    // In the failing cases, a packet that does not fit is dropped whole and what came before it
    // stays. In "byte run cut short" the run 2, 9 fills row 0 with 09 09, then the data ends and
    // row 1 keeps its 01 01. In "byte run past the image" a run of 5 meets an image of 4 pixels,
    // and not even the first four are set.
    const Case cases[] = {
        // BYTE_RUN: packet count byte ignored; rows of 5 filled by width.
        {"byte run by width",
         flc::BYTE_RUN,
         {0, 3, 7, 0xFE, 2, 3, 0, 0xFB, 1, 2, 3, 4, 5},
         5,
         2,
         "07070702030102030405",
         flc::Stop::COMPLETE},
        {"byte run zero count packet",
         flc::BYTE_RUN,
         {9, 0, 2, 9},
         2,
         1,
         "0909",
         flc::Stop::COMPLETE},
        {"byte run cut short",
         flc::BYTE_RUN,
         {1, 2, 9, 1},
         2,
         2,
         "09090101",
         flc::Stop::SHORT_DATA},
        {"byte run past the image",
         flc::BYTE_RUN,
         {1, 5, 9},
         2,
         2,
         "01010101",
         flc::Stop::PAST_IMAGE},
        {"byte run literal past the data",
         flc::BYTE_RUN,
         {1, 0xFC, 1, 2},
         4,
         1,
         "01010101",
         flc::Stop::SHORT_DATA},
        // DELTA_FLI: skip 1 row, 1 row: packet skip 1, copy 2; packet skip 0, run 2 of 4.
        {"delta fli",
         flc::DELTA_FLI,
         {1, 0, 1, 0, 2, 1, 2, 8, 9, 0, 0xFE, 4},
         5,
         2,
         "01010101010108090404",
         flc::Stop::COMPLETE},
        {"delta fli skip past the image",
         flc::DELTA_FLI,
         {2, 0, 1, 0, 0},
         3,
         2,
         "010101010101",
         flc::Stop::PAST_IMAGE},
        {"delta fli packet past the image",
         flc::DELTA_FLI,
         {0, 0, 1, 0, 1, 2, 2, 5, 5},
         3,
         1,
         "010101",
         flc::Stop::PAST_IMAGE},
        {"delta fli cut short", flc::DELTA_FLI, {0, 0}, 3, 1, "010101", flc::Stop::SHORT_DATA},
        // DELTA_FLC: 2 rows; skip 1 row (FFFF); last pixel 9 (8009) then 1
        // packet: skip 1, copy 1 word (7, 8); next row: skip 0, run 2 of (5, 6).
        {"delta flc skip, last byte, packets",
         flc::DELTA_FLC,
         {2, 0, 0xFF, 0xFF, 0x09, 0x80, 1, 0, 1, 1, 7, 8, 1, 0, 0, 0xFE, 5, 6},
         5,
         3,
         "010101010101070801090506050601",
         flc::Stop::COMPLETE},
        {"delta flc last byte then packet over it",
         flc::DELTA_FLC,
         {1, 0, 0x09, 0x80, 1, 0, 2, 1, 7, 8},
         4,
         1,
         "01010708",
         flc::Stop::COMPLETE},
        {"delta flc skip past the image",
         flc::DELTA_FLC,
         {1, 0, 0xFE, 0xFF, 0, 0},
         2,
         2,
         "01010101",
         flc::Stop::PAST_IMAGE},
        {"delta flc word packet past the image",
         flc::DELTA_FLC,
         {1, 0, 1, 0, 1, 1, 7, 8},
         2,
         1,
         "0101",
         flc::Stop::PAST_IMAGE},
        {"delta flc run cut short",
         flc::DELTA_FLC,
         {1, 0, 1, 0, 0, 0xFF, 7},
         2,
         1,
         "0101",
         flc::Stop::SHORT_DATA},
        {"delta flc missing packet count",
         flc::DELTA_FLC,
         {1, 0},
         2,
         1,
         "0101",
         flc::Stop::SHORT_DATA},
        // The malformed packets of the FLI decoder's suite, in FLC form.
        {"byte run literal past the image",
         flc::BYTE_RUN,
         {1, 0xFB, 1, 2, 3, 4, 5},
         2,
         2,
         "01010101",
         flc::Stop::PAST_IMAGE},
        {"delta fli rows past the bottom: those within apply",
         flc::DELTA_FLI,
         {1, 0, 2, 0, 1, 0, 1, 7, 0},
         3,
         2,
         "010101070101",
         flc::Stop::PAST_IMAGE},
        {"delta fli run past the image",
         flc::DELTA_FLI,
         {0, 0, 1, 0, 1, 2, 0xFE, 5},
         3,
         1,
         "010101",
         flc::Stop::PAST_IMAGE},
        {"delta fli row count 0", flc::DELTA_FLI, {0, 0, 0, 0}, 2, 1, "0101", flc::Stop::COMPLETE},
        {"delta fli literal cut short",
         flc::DELTA_FLI,
         {0, 0, 1, 0, 1, 0, 3, 7, 8},
         3,
         1,
         "010101",
         flc::Stop::SHORT_DATA},
        {"delta flc last pixel past the image",
         flc::DELTA_FLC,
         {1, 0, 0xFF, 0xFF, 0x05, 0x80, 0, 0},
         2,
         1,
         "0101",
         flc::Stop::PAST_IMAGE},
        {"delta flc run past the image",
         flc::DELTA_FLC,
         {1, 0, 1, 0, 0, 0xFE, 7, 8},
         2,
         1,
         "0101",
         flc::Stop::PAST_IMAGE},
        {"delta flc row count 0", flc::DELTA_FLC, {0, 0}, 2, 1, "0101", flc::Stop::COMPLETE},
        {"delta flc rows past the data: those held apply",
         flc::DELTA_FLC,
         {2, 0, 1, 0, 0, 1, 7, 8},
         2,
         2,
         "07080101",
         flc::Stop::SHORT_DATA},
        {"literal", flc::LITERAL, {5, 6, 7, 8, 9, 10}, 3, 2, "05060708090a", flc::Stop::COMPLETE},
        {"literal short", flc::LITERAL, {5, 6, 7}, 2, 2, "01010101", flc::Stop::SHORT_DATA},
    };
    for (const Case& c : cases) {
        // Starting from 1s matters for the expected strings: each 01 that the chunk does not write
        // itself is a pixel the decoder must not touch.
        flc::Image image = image_of(c.width, c.height, 1);
        flc::Stop stop = flc::Stop::COMPLETE;
        switch (c.kind) {
        case flc::BYTE_RUN: stop = flc::decode_byte_run(c.data.data(), c.data.size(), image); break;
        case flc::DELTA_FLI:
            stop = flc::decode_delta_fli(c.data.data(), c.data.size(), image);
            break;
        case flc::DELTA_FLC:
            stop = flc::decode_delta_flc(c.data.data(), c.data.size(), image);
            break;
        // LITERAL has no case of its own, so a row with any new kind would land here unless a case
        // is added for it.
        default: stop = flc::decode_literal(c.data.data(), c.data.size(), image); break;
        }
        // Both are compared because a chunk that stops early may still have drawn: the pixels show
        // how far it got, the stop shows why it ended.
        EXPECT_EQ(hex(image.pixels), c.pixels) << c.name;
        EXPECT_EQ(stop, c.stop) << c.name;
    }
}

TEST(FlcDecode, ColorChunksWidenSixBitsAndStopAtEntry255)
{
    flc::Image image = image_of(1, 1);
    // COLOR_64 entries 1 and 2: 0, 1, 31; 32, 63, 64 (taken modulo 64).
    FlcBytes c64 = test::flc_palette(1, {0, 1, 31, 32, 63, 64});
    // The expected bytes fit v * 4 + v / 16 on the low six bits: 1 gives 04, 31 gives 7d, 32 gives
    // 82, 63 gives ff, and 64 counts as 0.
    EXPECT_EQ(flc::decode_color(c64.data(), c64.size(), image, true), flc::Stop::COMPLETE);
    // Nine bytes are entries 0 to 2. Entry 0 stays black because the packet starts at entry 1.
    EXPECT_EQ(hex({image.palette.begin(), image.palette.begin() + 9}), "00000000047d82ff00");
    // COLOR_256 as stored; a second packet of 2 entries from 255 passes entry 255.
    FlcBytes c256;
    add16(c256, 2);
    // The first packet sets entry 0 and moves on to entry 1; a skip of 254 then leads to 255,
    // where two entries would need a 256th index.
    FlcBytes packets = {0, 1, 200, 100, 50, 254, 2, 1, 2, 3, 4, 5, 6};
    c256.insert(c256.end(), packets.begin(), packets.end());
    EXPECT_EQ(flc::decode_color(c256.data(), c256.size(), image, false), flc::Stop::PAST_PALETTE);
    EXPECT_EQ(hex({image.palette.begin(), image.palette.begin() + 3}), "c86432");
    // 765 is 3 * 255, the red byte of entry 255. It stays 0: the packet is dropped whole, though
    // its first entry would have fitted.
    EXPECT_EQ(image.palette[765], 0);
    // A packet ending at entry 255 applies; a skip past it stops the chunk
    // with the packets before applied; so does a count of packets above those held.
    struct Color {
        // Each case sets exactly one entry, to three non-zero bytes, which the count of zeros
        // below relies on.
        const char* name;
        FlcBytes data;
        flc::Stop stop;
        std::size_t entry; // set to 9, 8, 7
    } const colours[] = {
        {"ending at entry 255", {1, 0, 255, 1, 9, 8, 7}, flc::Stop::COMPLETE, 255},
        {"a skip past entry 255",
         {2, 0, 200, 1, 9, 8, 7, 100, 1, 1, 1, 1},
         flc::Stop::PAST_PALETTE,
         200},
        {"packets above those held", {3, 0, 5, 1, 9, 8, 7}, flc::Stop::SHORT_DATA, 5},
    };
    for (const Color& c : colours) {
        // A new image for each case, so that entries set by an earlier case cannot be counted in
        // this one.
        flc::Image fresh = image_of(1, 1);
        EXPECT_EQ(flc::decode_color(c.data.data(), c.data.size(), fresh, false), c.stop) << c.name;
        EXPECT_EQ(hex({fresh.palette.begin() + static_cast<std::ptrdiff_t>(3 * c.entry),
                       fresh.palette.begin() + static_cast<std::ptrdiff_t>(3 * c.entry + 3)}),
                  "090807")
            << c.name;
        // The palette has 768 bytes. With 765 of them 0, the three checked above are the only ones
        // written, so the packet that stopped the chunk left no trace.
        EXPECT_EQ(std::count(fresh.palette.begin(), fresh.palette.end(), 0), 765) << c.name;
    }
    // Count 0 is 256 entries; data for fewer stops the chunk with none set.
    FlcBytes all = {1, 0, 0, 0, 9, 9, 9};
    // 256 entries need 768 bytes and only 3 are there. The 200 still in entry 0 comes from the
    // COLOR_256 chunk above, as the same image is used again.
    EXPECT_EQ(flc::decode_color(all.data(), all.size(), image, false), flc::Stop::SHORT_DATA);
    EXPECT_EQ(image.palette[0], 200);
}

// What a frame's walk reports and draws when its records or chunks are malformed.
TEST(FlcDecode, MalformedFramesEndWhereTheyMust)
{
    // A 2 x 2 image needs the 4 bytes of `lit`. BLACK carries no data, so it is a bare 6-byte
    // header.
    const FlcBytes black = test::flc_chunk(flc::BLACK, {});
    const FlcBytes lit = test::flc_chunk(flc::LITERAL, {4, 4, 4, 4});
    FlcBytes tiny_chunk = {3, 0, 0, 0, 16, 0};  // size 3: ends the frame
    FlcBytes empty_chunk = {0, 0, 0, 0, 16, 0}; // size 0: ends the frame
    FlcBytes cut_header = lit;
    // Added to the finished chunk, so its size field still says 10 and the 4 bytes stand where a
    // second header would begin.
    cut_header.insert(cut_header.end(), {6, 0, 0, 0}); // 4 bytes: no room for a chunk header
    // Claims 255 bytes but holds 10. In its frame the BLACK chunk that follows counts as part of
    // it, so the picture stays at 5s and one chunk is reported.
    FlcBytes long_chunk = {0xFF, 0, 0, 0, 16, 0, 5, 5, 5, 5};
    FlcBytes pstamp = test::flc_chunk(flc::PSTAMP, {1, 2, 3, 4});
    FlcBytes unknown = test::flc_chunk(14, {1, 2});
    // The record, and what reading it must give: result, pixels and the number of chunks in the
    // report.
    struct Frame {
        const char* name;
        FlcBytes record;
        flc::Result result;
        std::string pixels;
        // Chunks passed over without drawing count too: the PSTAMP and unknown kinds with a
        // literal after them make 3. A chunk whose size ends the frame does not count.
        std::size_t reported;
    };
    const Frame frames[] = {
        {"chunk count beyond the chunks", test::flc_frame({lit}, 5), flc::Result::OK, "04040404",
         1},
        {"chunk size below 6", test::flc_frame({tiny_chunk, lit}), flc::Result::OK, "01010101", 0},
        {"chunk size 0", test::flc_frame({empty_chunk, lit}), flc::Result::OK, "01010101", 0},
        {"chunk header cut by the frame's end", test::flc_frame({cut_header}, 2), flc::Result::OK,
         "04040404", 1},
        {"chunk size past the body", test::flc_frame({long_chunk, black}), flc::Result::OK,
         "05050505", 1},
        {"pstamp and unknown kinds passed over", test::flc_frame({pstamp, unknown, lit}),
         flc::Result::OK, "04040404", 3},
        {"chunks 0", test::flc_frame({lit}, 0), flc::Result::OK, "01010101", 0},
    };
    for (const Frame& f : frames) {
        flc::File file;
        // An ASSERT, since reading a frame makes sense only from a file that opened.
        ASSERT_EQ(flc::open_bytes(test::flc_file(2, 2, {f.record}), file), flc::Result::OK);
        flc::Image image = image_of(2, 2, 1);
        flc::FrameReport report;
        // The result is OK in each of these cases: bad chunks end the walk early but do not fail
        // the frame, so only the pixels and the report tell the cases apart.
        EXPECT_EQ(flc::read_frame(file, image, &report), f.result) << f.name;
        EXPECT_EQ(hex(image.pixels), f.pixels) << f.name;
        EXPECT_EQ(report.chunk_list.size(), f.reported) << f.name;
    }
}

TEST(FlcRead, MalformedFilesAndRecords)
{
    // The cases below change single bytes of this file: a 128-byte header and one empty frame of
    // 16 bytes, 144 in all.
    FlcBytes good = test::flc_file(2, 2, {test::flc_frame({})});
    struct FileCase {
        const char* name;
        FlcBytes bytes;
        // `first` is what the first read_frame gives. It is not checked when `open` is an error,
        // so END merely fills the place there.
        flc::Result open, first;
    };
    FlcBytes short_header(good.begin(), good.begin() + 127);
    FlcBytes other_magic = good;
    // Byte 5 is the magic's high half, so 0xAF12 turns into 0xAE12.
    other_magic[5] = 0xAE;
    FlcBytes depth16 = good;
    // Bytes 12 and 13 hold the depth, 8 and 9 the width. Both values are small, so changing the
    // low byte is enough.
    depth16[12] = 16;
    FlcBytes zero_width = good;
    zero_width[8] = 0;
    FlcBytes only_header(good.begin(), good.begin() + 128);
    FlcBytes cut = test::flc_file(2, 2, {test::flc_frame({test::flc_chunk(flc::BLACK, {})})});
    // Takes one byte off the BLACK chunk's 6-byte header. The frame header is whole, so the read
    // still gives OK, unlike `header_cut`, which keeps only 10 of its 16 bytes.
    cut.pop_back();
    FlcBytes bad_frame = good;
    // The frame starts at 128 and its magic at byte 4 of it; this makes 0xF1FA into 0x12FA.
    bad_frame[128 + 5] = 0x12;
    FlcBytes small_frame = good;
    // An empty frame's size is 16, its own header. 15 is the largest size that cannot hold one.
    small_frame[128] = 15;
    FlcBytes zero_frame = good;
    zero_frame[128] = 0;
    FlcBytes header_cut = good;
    header_cut.resize(128 + 10);
    const FileCase cases[] = {
        {"header shorter than 128 bytes", short_header, flc::Result::BAD_TYPE, flc::Result::END},
        {"another magic", other_magic, flc::Result::BAD_TYPE, flc::Result::END},
        {"depth 16", depth16, flc::Result::BAD_TYPE, flc::Result::END},
        {"width 0", zero_width, flc::Result::BAD_TYPE, flc::Result::END},
        {"header alone", only_header, flc::Result::OK, flc::Result::END},
        {"frame cut by the file's end", cut, flc::Result::OK, flc::Result::OK},
        {"frame header cut", header_cut, flc::Result::OK, flc::Result::SHORT_READ},
        {"frame of another magic", bad_frame, flc::Result::OK, flc::Result::DAMAGED},
        {"frame size below 16", small_frame, flc::Result::OK, flc::Result::DAMAGED},
        {"frame size 0", zero_frame, flc::Result::OK, flc::Result::DAMAGED},
    };
    for (const FileCase& c : cases) {
        flc::File file;
        EXPECT_EQ(flc::open_bytes(c.bytes, file), c.open) << c.name;
        // A file that was refused has no header to size an image from, so the read is tried only
        // after a good open.
        if (c.open == flc::Result::OK) {
            flc::Image image;
            flc::start_image(file, image);
            EXPECT_EQ(flc::read_frame(file, image), c.first) << c.name;
        }
    }
}

// Files as they come: prefix records, speed 0, more frame records than
// `frames` with no frame 2 offset, an FLI through the same reader.
TEST(FlcRead, PrefixesLoopsAndFli)
{
    // Size 12 and type 0xF100. It is shorter than a frame header, so the 16-byte minimum for
    // frames must not be applied to it.
    FlcBytes prefix = {12, 0, 0, 0, 0x00, 0xF1, 0, 0, 0, 0, 0, 0};
    FlcBytes f1 = test::flc_frame({test::flc_chunk(flc::LITERAL, {1, 2, 3, 4})});
    FlcBytes f2 = test::flc_frame({test::flc_chunk(flc::LITERAL, {5, 6, 7, 8})});
    FlcBytes f3 = test::flc_frame({test::flc_chunk(flc::LITERAL, {9, 9, 9, 9})});
    // The header claims one frame while three follow the prefix, and both offset fields are 0, so
    // the reader has to find frames from the records themselves.
    FlcBytes bytes = test::flc_file(2, 2, {prefix, f1, f2, f3}, 1, 0, false);
    flc::File file;
    ASSERT_EQ(flc::open_bytes(bytes, file), flc::Result::OK);
    EXPECT_EQ(file.header.delay_us, 0u);
    flc::Image image;
    flc::start_image(file, image);
    flc::FrameReport report;
    ASSERT_EQ(flc::read_frame(file, image, &report), flc::Result::OK);
    // The prefix is passed over within the read of the frame after it: one call gives both this
    // count and the first picture.
    EXPECT_EQ(report.prefixes, 1u);
    EXPECT_EQ(hex(image.pixels), "01020304");
    ASSERT_EQ(flc::read_frame(file, image), flc::Result::OK);
    ASSERT_EQ(flc::read_frame(file, image), flc::Result::OK);
    EXPECT_EQ(hex(image.pixels), "09090909");
    // The end comes after the last record, not after the one frame that the header claims.
    EXPECT_EQ(flc::read_frame(file, image), flc::Result::END);
    flc::loop(file); // frame 2: the record after frame 1
    ASSERT_EQ(flc::read_frame(file, image), flc::Result::OK);
    EXPECT_EQ(hex(image.pixels), "05060708");

    // An FLI header: 320 x 200 whatever it says, speed in 1/70 s, COLOR 11 6-bit.
    FlcBytes fli = test::flc_file(
        7, 7,
        {test::flc_frame({test::flc_chunk(flc::COLOR_64, test::flc_palette(0, {63, 0, 0})),
                          test::flc_chunk(flc::COLOR_256, test::flc_palette(0, {1, 1, 1}))})});
    // 0xAF12 becomes 0xAF11, the FLI magic.
    fli[4] = 0x11;
    // The speed field starts at 16 and held 40. Now 7/70 s is 100000 microseconds, where an FLC's
    // 7 would mean 7 ms.
    fli[16] = 7;
    ASSERT_EQ(flc::open_bytes(fli, file), flc::Result::OK);
    EXPECT_EQ(file.header.delay_us, 100000u);
    flc::start_image(file, image);
    ASSERT_EQ(flc::read_frame(file, image), flc::Result::OK);
    // 320 * 200, not the 49 pixels that the header's 7 x 7 would give.
    EXPECT_EQ(image.pixels.size(), 64000u);
    // 63 widens to ff. The COLOR_256 chunk comes second in the frame and would have replaced this
    // entry, so the result also shows that an FLI passes that kind over.
    EXPECT_EQ(hex({image.palette.begin(), image.palette.begin() + 3}), "ff0000");
}

// Pictures of small and long runs and literals that change from frame to
// frame: every packet form at every length, on images big enough for the
// decoders' unchecked path.
std::vector<std::vector<std::uint8_t>> varied_frames(std::uint16_t w, std::uint16_t h)
{
    std::vector<std::vector<std::uint8_t>> frames;
    // A fixed seed gives the same pictures on every run, so a failure can be repeated. It must not
    // be 0, from which these shifts and XORs only yield 0 again.
    std::uint32_t seed = 7;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    // Kept outside the frame loop: each picture is drawn over the one before, which is what leaves
    // stretches unchanged for the delta chunks.
    std::vector<std::uint8_t> image(std::size_t{w} * h, 0);
    for (int f = 0; f < 6; ++f) {
        for (std::size_t at = 0; at < image.size();) {
            // Even frames: runs and noise of up to 300 pixels (BYTE_RUN); odd
            // ones keep most pixels, changing short stretches (DELTA_FLC).
            const std::size_t length = 1 + next() % (f % 2 == 0 ? 300 : 12);
            const auto kind = next() % (f % 2 == 0 ? 3 : 12); // 1 run, 2 noise, else kept
            const auto v = static_cast<std::uint8_t>(next());
            // `at` moves on for kept stretches too. The second bound cuts the last stretch at the
            // image's end.
            for (std::size_t i = 0; i < length && at < image.size(); ++i, ++at) {
                if (kind == 1)
                    image[at] = v;
                else if (kind == 2)
                    image[at] = static_cast<std::uint8_t>(next());
            }
        }
        frames.push_back(image);
    }
    return frames;
}

using Decoder = flc::Stop (*)(const std::uint8_t*, std::size_t, flc::Image&);

// `kind` stays 0 when a record has no pixel chunk, which the caller's ASSERT on the kind then
// catches.
struct PixelChunk {
    std::uint16_t kind = 0;
    std::vector<std::uint8_t> data;
};

// The pixel chunk of an encoded frame record.
PixelChunk pixel_chunk(const std::vector<std::uint8_t>& record)
{
    std::size_t at = flc::FRAME_HEADER_BYTES;
    // Goes on only while a whole chunk header is left, so the size and kind bytes read below
    // exist.
    while (at + flc::CHUNK_HEADER_BYTES <= record.size()) {
        // Reads the low three of the four size bytes, enough for chunks under 16 MiB. The size
        // includes the header, so adding it to `at` leads to the next chunk.
        const std::size_t size =
            record[at] | std::size_t{record[at + 1]} << 8 | std::size_t{record[at + 2]} << 16;
        const auto kind = static_cast<std::uint16_t>(record[at + 4] | record[at + 5] << 8);
        // The encoder may put a palette chunk first. The first chunk of another kind is returned
        // with its 6 header bytes taken off, as the decoders expect.
        if (kind != flc::COLOR_256)
            return {kind,
                    {record.begin() + static_cast<std::ptrdiff_t>(at + 6),
                     record.begin() + static_cast<std::ptrdiff_t>(at + size)}};
        at += size;
    }
    return {};
}

// The writer's chunks decode to their pictures on both paths, and a chunk cut
// anywhere stops both paths the same way with the same pixels: the checked
// tail and the unchecked middle of each loop agree.
TEST(FlcDecode, SelectAndMaskedPathsDecodeAlike)
{
    // 37 and 301 are odd while DELTA_FLC packets move two pixels at a time, so a last pixel can be
    // left over in a row.
    struct Size {
        std::uint16_t w, h;
    } const sizes[] = {{37, 23}, {640, 48}, {301, 7}};
    for (const Size& size : sizes) {
        const auto frames = varied_frames(size.w, size.h);
        // The same black palette is given for each picture, so only the pixels change between
        // frames.
        std::vector<std::uint8_t> palette(768, 0);
        std::set<std::uint16_t> kinds;
        for (std::size_t f = 0; f < frames.size(); ++f) {
            // The first frame has no predecessor and is encoded whole; each later one is encoded
            // against the picture before it.
            const std::vector<std::uint8_t> record =
                f == 0 ? flc::encode_frame(nullptr, nullptr, frames[f].data(), palette.data(),
                                           size.w, size.h)
                       : flc::encode_frame(frames[f - 1].data(), palette.data(), frames[f].data(),
                                           palette.data(), size.w, size.h);
            const PixelChunk chunk = pixel_chunk(record);
            kinds.insert(chunk.kind);
            // Rows are chunk kinds and columns the two paths through the same decoder, so
            // `decoders` below points at a pair to compare.
            const Decoder pair[2][2] = {
                {flc::decode_byte_run, flc::decode_byte_run_select},
                {flc::decode_delta_flc, flc::decode_delta_flc_select},
            };
            // The next line treats anything but BYTE_RUN as DELTA_FLC, so another kind has to stop
            // the test here.
            ASSERT_TRUE(chunk.kind == flc::BYTE_RUN || chunk.kind == flc::DELTA_FLC);
            const Decoder* decoders = pair[chunk.kind == flc::BYTE_RUN ? 0 : 1];
            // A delta chunk writes only what changed, so both decoders must start from the picture
            // it was encoded against.
            const std::vector<std::uint8_t> before =
                f == 0 ? std::vector<std::uint8_t>(frames[0].size(), 0) : frames[f - 1];
            // Steps by 97, then jumps to the exact end so that the whole chunk is tried too. For
            // 200 bytes the cuts are 0, 97, 194 and 200; the step of at least 1 then ends the
            // loop.
            for (std::size_t cut = 0; cut <= chunk.data.size();
                 cut += cut + 97 < chunk.data.size()
                            ? 97
                            : std::max<std::size_t>(1, chunk.data.size() - cut)) {
                flc::Image a = image_of(size.w, size.h), b = image_of(size.w, size.h);
                // The same starting picture goes to both images, so that a difference afterwards
                // can only come from the decoding.
                a.pixels = before;
                b.pixels = before;
                const flc::Stop sa = decoders[0](chunk.data.data(), cut, a);
                const flc::Stop sb = decoders[1](chunk.data.data(), cut, b);
                EXPECT_EQ(sa, sb) << size.w << " x " << size.h << " frame " << f << " cut " << cut;
                EXPECT_TRUE(a.pixels == b.pixels)
                    << size.w << " x " << size.h << " frame " << f << " cut " << cut;
                // Agreement alone would not notice both paths making the same mistake, so the
                // uncut chunk is also held against the picture that was encoded.
                if (cut == chunk.data.size()) {
                    EXPECT_EQ(sa, flc::Stop::COMPLETE);
                    EXPECT_TRUE(a.pixels == frames[f])
                        << size.w << " x " << size.h << " frame " << f;
                }
            }
        }
        // Guards the test itself: if the encoder picked one kind for all six pictures, the other
        // decoder pair would go untried without a failure.
        EXPECT_EQ(kinds.size(), 2u) << size.w << " x " << size.h << ": both pixel chunk kinds";
    }
    // DELTA_FLI from a hand-built row of long and short packets on a wide image.
    std::vector<std::uint8_t> lc = {0, 0, 1, 0, 0};
    // Counts the packets as they are added; the count goes into the row's packet byte at index 4
    // once the loop is done.
    std::uint8_t packets = 0;
    for (int k = 0; k < 40; ++k, ++packets) {
        lc.push_back(static_cast<std::uint8_t>(k % 5));
        // Mixes runs (negative) with long and short literals: k = 0 gives a run of 1, k = 1 a
        // literal of 1, k = 2 a literal of 125, k = 3 a run of 4. With the skips, the 40 packets
        // cover 2037 pixels, which fits the row of 4000.
        const int n = k % 3 == 0 ? -(k % 128 + 1) : k % 2 == 0 ? 127 - k : k;
        lc.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(n)));
        // A literal is followed by n bytes, a run by the single byte it repeats.
        for (int i = 0; i < (n >= 0 ? n : 1); ++i)
            lc.push_back(static_cast<std::uint8_t>(k * 7 + i));
    }
    lc[4] = packets;
    // A step of 13 is shorter than many of the literals, so cuts fall inside packets as well as
    // near their edges.
    for (std::size_t cut = 0; cut <= lc.size(); cut += 13) {
        flc::Image a = image_of(4000, 2, 1), b = image_of(4000, 2, 1);
        EXPECT_EQ(flc::decode_delta_fli(lc.data(), cut, a),
                  flc::decode_delta_fli_select(lc.data(), cut, b))
            << cut;
        // The stops can agree while one path has drawn more before stopping, so the pixels are
        // compared at each cut as well.
        EXPECT_TRUE(a.pixels == b.pixels) << cut;
    }
}

TEST(FlcFuzzInputs, SeedsAndRegressionsDecodeWithinBounds)
{
    // Hands the fuzz target's own function to the replay, so stored inputs run through the same
    // code in the ordinary test run as under the fuzzer.
    test::replay_fuzz_inputs(TANDEMIX_SOURCE_DIR, "fuzz_flc", "input.flc", fuzz::flc_fuzz_one);
}

} // namespace
} // namespace tandemix
