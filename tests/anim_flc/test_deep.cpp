// SPDX-License-Identifier: MIT
// The chunk decoders of 15, 16 and 24-bit images on tiny pictures worked out
// by hand, the images as RGB, the postage stamp, and damaged files read as
// far as they hold.
#include "anim_flc/flc.h"
#include "tests/anim_flc/corpus.h"
#include "tests/anim_flc/flc_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace tandemix {
namespace {

using test::add16;
using test::FlcBytes;

// Gives two lowercase digits per byte, high nibble first and with no separators, so byte i of the
// input is always at characters 2i and 2i + 1 of an expected string.
std::string hex(const std::uint8_t* v, std::size_t n)
{
    std::string s;
    static const char* digits = "0123456789abcdef";
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[v[i] >> 4];
        s += digits[v[i] & 15];
    }
    return s;
}

using Decoder = flc::Stop (*)(const std::uint8_t*, std::size_t, flc::Image&);

// One row of the table: the decoders share a signature, so a plain function pointer lets one loop
// run them all. Digits still 11 in the expected pixels mark bytes the decoder must leave alone.
struct DeepCase {
    const char* name;
    Decoder decode;
    flc::Pixels format;
    std::uint16_t width, height;
    FlcBytes data;
    std::string pixels; // hex, after decoding onto an image of 11h bytes
    flc::Stop stop;
};

TEST(FlcDeep, ChunksOnTinyImages)
{
    using P = flc::Pixels;
    using S = flc::Stop;
    // The sign of a count byte means opposite things in the two families. In DTA_BRUN and BYTE_RUN
    // a positive count is a run and a negative one literals: 2, 34 12 gives 34123412, then FFh
    // (-1) copies the one pixel 78 56. In DTA_LC a positive count is literals and a negative one a
    // run: FEh (-2), 7 8 9 gives that pixel twice. Pixels are stored low byte first, and the data
    // bytes go into the image in the order they come.
    const DeepCase cases[] = {
        // DTA_BRUN: counts in pixels; the count byte of each row not read.
        {"dta_brun runs and literals",
         flc::decode_dta_brun,
         P::RGB555,
         3,
         2,
         {9, 2, 0x34, 0x12, 0xFF, 0x78, 0x56, 0, 3, 0xCD, 0xAB},
         "341234127856cdabcdabcdab",
         S::COMPLETE},
        {"dta_brun of 3-byte pixels",
         flc::decode_dta_brun,
         P::BGR24,
         2,
         1,
         {0, 2, 1, 2, 3},
         "010203010203",
         S::COMPLETE},
        {"dta_brun cut short",
         flc::decode_dta_brun,
         P::RGB565,
         2,
         2,
         {0, 0xFE, 1, 2, 3, 4, 0},
         "0102030411111111",
         S::SHORT_DATA},
        {"dta_brun past the image",
         flc::decode_dta_brun,
         P::RGB565,
         2,
         1,
         {0, 3, 1, 2},
         "11111111",
         S::PAST_IMAGE},
        // BYTE_RUN at depth: the 8-bit grammar over the pixels' bytes.
        {"byte run over the bytes",
         flc::decode_deep_byte_run,
         P::RGB555,
         2,
         2,
         {0, 3, 0x22, 0xFF, 0x33, 0, 0xFC, 1, 2, 3, 4},
         "2222223301020304",
         S::COMPLETE},
        // DTA_LC and DELTA_FLC: negative words skip rows; counts in pixels.
        {"dta_lc skip a row, literal",
         flc::decode_dta_lc,
         P::RGB555,
         3,
         2,
         {1, 0, 0xFF, 0xFF, 1, 0, 1, 2, 0xA1, 0xA2, 0xB1, 0xB2},
         "1111111111111111a1a2b1b2",
         S::COMPLETE},
        {"dta_lc run of a pixel",
         flc::decode_dta_lc,
         P::BGR24,
         2,
         1,
         {1, 0, 1, 0, 0, 0xFE, 7, 8, 9},
         "070809070809",
         S::COMPLETE},
        {"dta_lc skip past the image",
         flc::decode_dta_lc,
         P::RGB565,
         1,
         2,
         {1, 0, 0xFE, 0xFF, 0, 0},
         "11111111",
         S::PAST_IMAGE},
        {"dta_lc rows cut short",
         flc::decode_dta_lc,
         P::RGB565,
         1,
         2,
         {2, 0, 1, 0, 0, 1, 5, 6},
         "05061111",
         S::SHORT_DATA},
        {"dta_lc packet past the image",
         flc::decode_dta_lc,
         P::RGB565,
         2,
         1,
         {1, 0, 1, 0, 1, 2, 1, 2, 3, 4},
         "11111111",
         S::PAST_IMAGE},
        // DTA_COPY and LITERAL: odd widths carry one pixel of padding a row.
        {"copy of odd width",
         flc::decode_dta_copy,
         P::RGB555,
         3,
         2,
         {1, 1, 2, 2, 3, 3, 0xEE, 0xEE, 4, 4, 5, 5, 6, 6, 0xEE, 0xEE},
         "010102020303040405050606",
         S::COMPLETE},
        {"copy short of its padding",
         flc::decode_dta_copy,
         P::BGR24,
         1,
         2,
         {1, 2, 3, 0, 0, 0, 4, 5, 6},
         "111111111111",
         S::SHORT_DATA},
    };
    // The pixels are compared for failing decodes too: rows finished before the data ran out must
    // stay, while a packet that would pass the image must write nothing, not even the part that
    // fits.
    for (const DeepCase& c : cases) {
        flc::Image image;
        image.reset(c.width, c.height, c.format);
        // A fill other than 0 tells a byte that was never written from one that was written as 0.
        std::fill(image.pixels.begin(), image.pixels.end(), std::uint8_t{0x11});
        EXPECT_EQ(c.decode(c.data.data(), c.data.size(), image), c.stop) << c.name;
        EXPECT_EQ(hex(image.pixels.data(), image.pixels.size()), c.pixels) << c.name;
    }
}

// A frame on a deep image: the palettes and DELTA_FLI pass over, as ffmpeg
// passes them; BLACK clears every byte.
TEST(FlcDeep, FramesPassOverWhatDepthDoesNotDraw)
{
    flc::Image image;
    image.reset(2, 1, flc::Pixels::RGB565);
    // The body holds the chunks end to end without a frame header, which is why decode_frame is
    // given their number, 4, separately.
    FlcBytes body;
    for (const FlcBytes& chunk :
         {test::flc_chunk(flc::COLOR_256, test::flc_palette(0, {9, 9, 9})),
          test::flc_chunk(flc::DTA_BRUN, {0, 2, 0x34, 0x12}),
          test::flc_chunk(flc::DELTA_FLI, {0, 0, 1, 0, 1, 0, 1, 9}),
          test::flc_chunk(flc::COLOR_64, test::flc_palette(0, {9, 9, 9}))}) {
        body.insert(body.end(), chunk.begin(), chunk.end());
    }
    std::vector<flc::ChunkReport> report;
    flc::decode_frame(image, body.data(), body.size(), 4, &report, 0, flc::Chunks::FLC);
    // The DELTA_FLI between would set the first byte to 9 if it were drawn, so 34 there shows that
    // only the DTA_BRUN run of two pixels reached the image.
    EXPECT_EQ(hex(image.pixels.data(), 4), "34123412");
    // Both palette chunks carry 9 for entry 0; a 0 here shows that neither was applied.
    EXPECT_EQ(image.palette[0], 0);
    // Chunks passed over still get a report, in file order, so the indexes below match the order
    // of the list above.
    ASSERT_EQ(report.size(), 4u);
    EXPECT_EQ(report[0].stop, flc::Stop::PASSED_OVER);
    EXPECT_EQ(report[1].stop, flc::Stop::COMPLETE);
    EXPECT_EQ(report[2].stop, flc::Stop::PASSED_OVER);
    const FlcBytes black = test::flc_chunk(flc::BLACK, {});
    // The same image goes in again, still holding 34 12 34 12, so the zeros below can only come
    // from BLACK. The report is optional: null is passed here.
    flc::decode_frame(image, black.data(), black.size(), 1, nullptr, 0, flc::Chunks::FLC);
    EXPECT_EQ(hex(image.pixels.data(), 4), "00000000");
}

TEST(FlcDeep, ImagesAsRgbWidenTheirComponents)
{
    struct Case {
        flc::Pixels format;
        FlcBytes pixels;
        std::string rgb;
    };
    // The RGB555 row has 7FFFh for white, 8000h for black (the top bit is no colour), and 4210h
    // with 16 in each component. 16 widens to 84h, the 5 bits followed by their own top 3: 128 +
    // 4. RGB565 gives pure red, green and blue, which would show a field read at the wrong shift.
    const Case cases[] = {
        {flc::Pixels::RGB555, {0xFF, 0x7F, 0x00, 0x80, 0x10, 0x42}, "ffffff000000848484"},
        {flc::Pixels::RGB565, {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00}, "ff000000ff000000ff"},
        {flc::Pixels::BGR24, {1, 2, 3, 4, 5, 6, 7, 8, 9}, "030201060504090807"},
        {flc::Pixels::INDEXED, {0, 2, 1}, "000000a0b0c0102030"},
    };
    for (const Case& c : cases) {
        flc::Image image;
        image.reset(3, 1, c.format);
        // The whole vector is replaced, so each case must bring exactly 3 pixels in its format: 3,
        // 6 or 9 bytes.
        image.pixels = c.pixels;
        // Entries 1 and 2 are set and entry 0 stays black. Only the INDEXED case depends on them;
        // its pixels 0, 2, 1 are out of order so that a copy of the palette in sequence would
        // fail.
        image.palette[3] = 0x10;
        image.palette[4] = 0x20;
        image.palette[5] = 0x30;
        image.palette[6] = 0xA0;
        image.palette[7] = 0xB0;
        image.palette[8] = 0xC0;
        std::uint8_t out[9];
        flc::rgb24(image, out);
        EXPECT_EQ(hex(out, 9), c.rgb) << static_cast<int>(c.format);
    }
}

// Returned by value, so each test can damage its own copies. Look-ups with [] give empty bytes for
// a name the corpus lacks, which then shows up as a failed open.
std::map<std::string, FlcBytes> corpus()
{
    std::map<std::string, FlcBytes> files;
    for (const test::CorpusFile& f : test::corpus_files()) {
        files[f.name] = f.bytes;
    }
    return files;
}

// The stamp's three forms, on the six-cube; and where there is none to draw.
TEST(FlcStamp, ThumbnailsOfEachForm)
{
    std::map<std::string, FlcBytes> files = corpus();
    // The corpus's BYTE_RUN pictures: even rows one run, odd rows literals.
    const auto index_pixel = [](std::size_t x, std::size_t y) {
        // On even rows x drops out, which makes the row one run: (9, 4) gives 4 * 13 + 1 = 53,
        // while (2, 1) gives 2 * 7 + 13 + 1 = 28.
        return static_cast<std::uint8_t>(((y % 2 == 0 ? 0 : x) * 7 + y * 13 + 1) & 0xFF);
    };
    for (const char* name : {"stamp_brun.flc", "stamp_copy.flc", "stamp_xlat.flc"}) {
        SCOPED_TRACE(name);
        flc::File file;
        ASSERT_EQ(flc::open_bytes(files[name], file), flc::Result::OK);
        flc::Image thumb;
        ASSERT_EQ(flc::stamp(file, thumb), flc::Result::OK);
        EXPECT_EQ(thumb.format, flc::Pixels::INDEXED);
        // The cube: white at 215, black at 0, (51, 102, 153) at 1 * 36 + 2 * 6 + 3.
        EXPECT_EQ(hex(thumb.palette.data() + 3 * 215, 3), "ffffff");
        EXPECT_EQ(hex(thumb.palette.data() + 3 * 51, 3), "336699");
        // Entry 216 is the first one after the 6 * 6 * 6 colours of the cube, and is expected to
        // be black.
        EXPECT_EQ(hex(thumb.palette.data() + 3 * 216, 3), "000000");
        const std::string n = name;
        if (n == "stamp_xlat.flc") {
            ASSERT_EQ(thumb.width, 6);
            ASSERT_EQ(thumb.height, 3);
            // Frame 1's pixel nearest each stamp pixel, through the table 215 - i % 216.
            for (std::size_t y = 0; y < 3; ++y) {
                for (std::size_t x = 0; x < 6; ++x) {
                    // Integer division picks columns 0, 2, 5, 8, 10, 13 and rows 0, 2, 5 of the 16
                    // x 8 frame. The last stamp pixel is (13, 5): 91 + 65 + 1 = 157, so 215 - 157
                    // = 58 is expected.
                    const std::uint8_t v = index_pixel(x * 16 / 6, y * 8 / 3);
                    EXPECT_EQ(thumb.pixels[y * 6 + x], 215 - v % 216) << x << ", " << y;
                }
            }
        } else {
            ASSERT_EQ(thumb.width, 10);
            ASSERT_EQ(thumb.height, 5);
            // At width 10, pixel 12 is (2, 1), on an odd row and so from literals; the copied
            // stamp has 48 there.
            EXPECT_EQ(thumb.pixels[12], n == "stamp_brun.flc" ? index_pixel(2, 1) : 12 * 4 % 216);
            // Pixel 49 is the last one, (9, 4), so this also shows that the data was read to its
            // end: 196 in the copied stamp.
            EXPECT_EQ(thumb.pixels[49], n == "stamp_brun.flc" ? index_pixel(9, 4) : 49 * 4 % 216);
        }
    }
    // No stamp; a translation other than the six-cube; the limit below it.
    flc::File plain;
    ASSERT_EQ(flc::open_bytes(files["depth0.flc"], plain), flc::Result::OK);
    flc::Image thumb;
    EXPECT_EQ(flc::stamp(plain, thumb), flc::Result::END);
    // A copy, because the limit case below needs the unchanged file. The altered one still opens;
    // it is stamp that turns it down, with the same END as a file without a stamp.
    FlcBytes other = files["stamp_brun.flc"];
    other[128 + 16 + 6 + 774 + 10] = 2; // after frame 1's palette chunk (6 + 2 + 2 + 768 bytes)
    flc::File translated;
    ASSERT_EQ(flc::open_bytes(other, translated), flc::Result::OK);
    EXPECT_EQ(flc::stamp(translated, thumb), flc::Result::END);
    flc::File limited;
    // One byte less than the 10 * 5 pixels of the stamp. The limit is set before opening, and the
    // open itself must still succeed.
    limited.memory_limit = 49;
    ASSERT_EQ(flc::open_bytes(files["stamp_brun.flc"], limited), flc::Result::OK);
    EXPECT_EQ(flc::stamp(limited, thumb), flc::Result::NO_MEMORY);
}

// Damaged real files read as far as they hold, each with what it gives.
TEST(FlcDamaged, FilesReadAsFarAsTheyHold)
{
    std::map<std::string, FlcBytes> files = corpus();
    FlcBytes header_cut = files["depth0.flc"];
    // The last record is 150 bytes long; keeping 10 leaves less than the 16 bytes of a frame
    // header.
    header_cut.resize(header_cut.size() - 150 + 10); // the last record: 10 bytes of its header
    FlcBytes zero_height = files["damaged_size_zero.flc"];
    // Byte 10 is the low byte of the header's height. The height is 8, so its high byte is 0
    // already and one write makes the whole field 0.
    zero_height[10] = 0;
    // Where the open is expected to fail, only the name, the bytes, zero_sides and open are used.
    struct Case {
        const char* name;
        FlcBytes bytes;
        bool zero_sides; // taken by the caller
        flc::Result open;
        std::uint32_t frames;
        flc::Result end;
        std::string quirks;
        std::uint16_t width, height;
        bool cut;            // the last frame read
        flc::Stop last_stop; // its last chunk's
    };
    // The first two cases differ in where the cut falls. Inside a record's data the frame still
    // counts, marked as cut, and reading ends with END; inside its header there is no frame, and
    // reading ends with SHORT_READ. With height 0 and no size in frame 1, both sides become 640 x
    // 480 although the width field still says 16.
    const Case cases[] = {
        {"one byte short", files["damaged_one_byte_short.flc"], false, flc::Result::OK, 4,
         flc::Result::END, "cut", 16, 8, true, flc::Stop::SHORT_DATA},
        {"the last record's header cut", header_cut, false, flc::Result::OK, 3,
         flc::Result::SHORT_READ, "depth-0 cut", 16, 8, false, flc::Stop::COMPLETE},
        {"a count below the records", files["damaged_count_below_records.flc"], false,
         flc::Result::OK, 11, flc::Result::END, "extra-records", 16, 8, false, flc::Stop::COMPLETE},
        {"a file size of 0", files["damaged_size_zero.flc"], false, flc::Result::OK, 4,
         flc::Result::END, "size-0", 16, 8, false, flc::Stop::COMPLETE},
        {"width 0, frame 1's size", files["damaged_width_zero.flc"], true, flc::Result::OK, 4,
         flc::Result::END, "frame-sizes guess-sides", 16, 8, false, flc::Stop::COMPLETE},
        {"height 0, no size in frame 1", zero_height, true, flc::Result::OK, 4, flc::Result::END,
         "size-0 guess-sides", 640, 480, false, flc::Stop::SHORT_DATA}, // 16 x 8 of LITERAL
        {"sides 0 not taken by the caller", files["damaged_sides_zero.flc"], false,
         flc::Result::BAD_TYPE, 0, flc::Result::END, "", 0, 0, false, flc::Stop::COMPLETE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flc::File file;
        // Has to be set before the open, which is where sides of 0 are either guessed or refused
        // with BAD_TYPE.
        file.accept.zero_sides = c.zero_sides;
        ASSERT_EQ(flc::open_bytes(c.bytes, file), c.open);
        if (c.open != flc::Result::OK) {
            continue;
        }
        std::string names;
        for (const std::string& n : flc::quirk_names(file.quirks)) {
            // Joined by single spaces in the order quirk_names gives them, so the expected strings
            // depend on that order.
            names += (names.empty() ? "" : " ") + n;
        }
        EXPECT_EQ(names, c.quirks);
        // For guessed sides the header itself is expected to hold the guess and not the 0 from the
        // file.
        EXPECT_EQ(file.header.width, c.width);
        EXPECT_EQ(file.header.height, c.height);
        flc::Image image;
        flc::FrameReport report, last;
        std::uint32_t frames = 0;
        flc::Result r = flc::Result::OK;
        while ((r = flc::read_frame(file, image, &report)) == flc::Result::OK) {
            ++frames;
            // Kept apart because report is also handed to the call that ends the loop; last stays
            // the report of a frame that was really read.
            last = report;
        }
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(r, c.end);
        EXPECT_EQ(last.cut, c.cut);
        // Must stop the test here, since back() on an empty list is undefined.
        ASSERT_FALSE(last.chunk_list.empty());
        EXPECT_EQ(last.chunk_list.back().stop, c.last_stop);
        EXPECT_EQ(image.pixels.size(), std::size_t{c.width} * c.height);
    }
}

} // namespace
} // namespace tandemix
