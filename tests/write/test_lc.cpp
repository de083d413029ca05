// SPDX-License-Identifier: MIT
#include "write/encode.h"

#include "tests/support/test_machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tandemix {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t IMAGE = 64000;
constexpr std::uint32_t OUT = 64800;
// Marks bytes the encoder has not written. The tests that look for it paint small pixel values, so
// a written byte at the places they check differs from it.
constexpr std::uint8_t UNTOUCHED = 0xCC;

// A previous and a current 320 x 200 image in DOS memory, both all 0, and an
// output block filled with UNTOUCHED.
struct Images {
    // Must stay first: the blocks are taken from the machine while the members are initialised in
    // order.
    test::TestMachine machine;
    FarPtr prev = machine.block(IMAGE);
    FarPtr cur = machine.block(IMAGE);
    FarPtr out = machine.block(OUT);
    std::uint8_t* prev_px = far_bytes(prev, IMAGE);
    std::uint8_t* cur_px = far_bytes(cur, IMAGE);
    std::uint8_t* out_bytes = far_bytes(out, OUT);

    Images() { std::memset(out_bytes, UNTOUCHED, OUT); }

    std::uint8_t* row(int y) { return cur_px + 320 * y; }
    // Copies the output from `from` up to end. The length is a difference of linear addresses, so
    // end must be a non-null pointer into out; tests where the encoder may give up check for null
    // first.
    Bytes written(FarPtr end, std::uint32_t from = 0) const
    {
        std::uint32_t n = ptr_linear(end) - ptr_linear(out);
        return Bytes(out_bytes + from, out_bytes + n);
    }
    // Alternating 1, 2, ... over a whole row: every pixel differs from the
    // previous image (0) and from both neighbours.
    void alternate(int y)
    {
        for (int x = 0; x < 320; ++x)
            row(y)[x] = static_cast<std::uint8_t>(1 + x % 2);
    }
};

// Copies the values over the row from pixel `from` on. Nothing is clipped, so they must fit in
// what is left of the row.
void set(std::uint8_t* row, int from, Bytes values)
{
    std::memcpy(row + from, values.data(), values.size());
}

Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// A record is a packet count, then packets of skip, signed count and data. A positive count is
// that many literal pixels, a negative one a run of one value: 0xFC is -4. A skip holds at most
// 255, so pixel 300 is reached through a packet that skips 255 and resends one unchanged pixel,
// then a skip of 0x2C: 255 + 1 + 44 = 300.
TEST(LcLine, LineRecordsToTheByte)
{
    struct Case {
        const char* name;
        void (*paint)(std::uint8_t* prev, std::uint8_t* row);
        Bytes record;
    } const cases[] = {
        {"one changed pixel 300 in, through the packet 255, +1",
         [](std::uint8_t*, std::uint8_t* r) { r[300] = 5; },
         {0x02, 0xFF, 0x01, 0x00, 0x2C, 0x01, 0x05}},
        {"changed pixel exactly 256 in: the skip after 255, +1 is 0",
         [](std::uint8_t*, std::uint8_t* r) { r[256] = 5; },
         {0x02, 0xFF, 0x01, 0x00, 0x00, 0x01, 0x05}},
        {"four equal changed pixels make a run",
         [](std::uint8_t*, std::uint8_t* r) { std::memset(r + 10, 7, 4); },
         {0x01, 0x0A, 0xFC, 0x07}},
        {"three make a literal",
         [](std::uint8_t*, std::uint8_t* r) { std::memset(r + 10, 7, 3); },
         {0x01, 0x0A, 0x03, 0x07, 0x07, 0x07}},
        {"last three pixels of the row",
         [](std::uint8_t*, std::uint8_t* r) { std::memset(r + 317, 7, 3); },
         {0x02, 0xFF, 0x01, 0x00, 0x3D, 0x03, 0x07, 0x07, 0x07}},
        {"a literal stops before a run of five",
         [](std::uint8_t*, std::uint8_t* r) {
             set(r, 0, {1, 2, 3, 4, 9});
             // Pixels 0 to 4 form a literal of 5; the run at pixel 5 follows with skip 0 and count
             // 0xFB, or -5.
             std::memset(r + 5, 8, 5);
         },
         {0x02, 0x00, 0x05, 0x01, 0x02, 0x03, 0x04, 0x09, 0x00, 0xFB, 0x08}},
        {"a whole row of one value: runs of 127, 127, 66",
         [](std::uint8_t*, std::uint8_t* r) { std::memset(r, 1, 320); },
         {0x03, 0x00, 0x81, 0x01, 0x00, 0x81, 0x01, 0x00, 0xBE, 0x01}},
        {"four pixels left after a literal go into one last literal",
         [](std::uint8_t*, std::uint8_t* r) {
             // Pixel 315 is reached by 255 + 1 + 0x3B. The four equal pixels after it would be
             // long enough for a run elsewhere, but as the last four of the row they are written
             // as a literal.
             r[315] = 9;
             std::memset(r + 316, 8, 4);
         },
         {0x03, 0xFF, 0x01, 0x00, 0x3B, 0x01, 0x09, 0x00, 0x04, 0x08, 0x08, 0x08, 0x08}},
        {"the 4-pixel end of a row includes unchanged pixels",
         [](std::uint8_t*, std::uint8_t* r) {
             // Pixels 317 and 318 are unchanged, yet the closing literal sends their zeros again
             // along with 5 and 6.
             r[316] = 5;
             r[319] = 6;
         },
         {0x02, 0xFF, 0x01, 0x00, 0x3C, 0x04, 0x05, 0x00, 0x00, 0x06}},
        {"a run stops where four unchanged pixels begin",
         [](std::uint8_t* p, std::uint8_t* r) {
             // Pixels 14 to 17 already hold 7 in the previous image. The run therefore covers 10
             // to 13, the next packet skips 4, and pixels 18 and 19 are too few for a run and
             // become a literal.
             std::memset(p + 14, 7, 4);
             std::memset(r + 10, 7, 10);
         },
         {0x02, 0x0A, 0xFC, 0x07, 0x04, 0x02, 0x07, 0x07}},
        {"a run whose last two pixels are unchanged is cut to four",
         [](std::uint8_t* p, std::uint8_t* r) {
             std::memset(p + 14, 7, 2);
             std::memset(r + 10, 7, 6);
         },
         {0x01, 0x0A, 0xFC, 0x07}},
    };
    for (const Case& c : cases) {
        // Fresh images for each case, since paint sets only the pixels it needs and relies on
        // zeros elsewhere.
        Images im;
        c.paint(im.prev_px, im.cur_px);
        FarPtr end = anim_lc_line(im.prev, im.cur, im.out, 320);
        EXPECT_EQ(im.written(end), c.record) << c.name;
        // A line record gets no pad byte, even when its length is odd; evening out is done for the
        // frame's data as a whole.
        EXPECT_EQ(im.out_bytes[c.record.size()], UNTOUCHED) << c.name;
    }
}

TEST(LcLine, LongestRecordsStayUnder400BytesAnd255Packets)
{
    Images im;
    // Every pixel differs from the previous row and from its neighbours:
    // literals of 127, 127 and 66 pixels.
    im.alternate(0);
    // One count byte, three packets of 2 bytes each and 320 pixels: 1 + 6 + 320 = 327.
    EXPECT_EQ(im.written(anim_lc_line(im.prev, im.cur, im.out, 320)).size(), 327u);

    // A single changed pixel, then four equal changed ones, over and over.
    for (int x = 0; x < 320; ++x)
        im.row(1)[x] = x % 5 == 0 ? 1 : 2;
    Bytes record =
        im.written(anim_lc_line(ptr_add(im.prev, 320), ptr_add(im.cur, 320), im.out, 320));
    EXPECT_EQ(record.size(), 388u);
    EXPECT_EQ(record[0], 128);
}

// The data begins with the first changed row and the number of rows up to the last changed one,
// two bytes each. An unchanged row in between is a single zero byte. For rows 10 and 12 that is 4
// + 7 + 1 + 7 = 19 bytes and a pad; for rows 0 and 199 it is 4 + 7 + 198 + 7 = 216, which needs
// none.
TEST(LcFrame, RowsSkippedDescribedAndDropped)
{
    Images im;
    // For equal images the end is out + 2 although nothing is written, so the caller can tell this
    // from giving up, which returns null.
    EXPECT_EQ(ptr_linear(anim_lc_frame(im.prev, im.cur, im.out, 320, 200)), ptr_linear(im.out) + 2)
        << "equal images";
    EXPECT_EQ(im.out_bytes[0], UNTOUCHED) << "equal images write nothing";

    const Bytes pixel_300 = {0x02, 0xFF, 0x01, 0x00, 0x2C, 0x01, 0x05};
    struct Case {
        const char* name;
        std::vector<int> rows; // rows whose pixel 300 becomes 5
        Bytes data;
    } const cases[] = {
        {"only row 199", {199}, concat({{0xC7, 0x00, 0x01, 0x00}, pixel_300, {0x00}})},
        {"rows 10 and 12",
         {10, 12},
         concat({{0x0A, 0x00, 0x03, 0x00}, pixel_300, {0x00}, pixel_300, {0x00}})},
        {"rows 0 and 199",
         {0, 199},
         concat({{0x00, 0x00, 0xC8, 0x00}, pixel_300, Bytes(198, 0), pixel_300})},
        {"rows 3 and 5, the zero records below dropped",
         {3, 5},
         concat({{0x03, 0x00, 0x03, 0x00}, pixel_300, {0x00}, pixel_300, {0x00}})},
    };
    for (const Case& c : cases) {
        Images frame;
        for (int y : c.rows)
            frame.row(y)[300] = 5;
        FarPtr end = anim_lc_frame(frame.prev, frame.cur, frame.out, 320, 200);
        EXPECT_EQ(frame.written(end), c.data) << c.name;
        EXPECT_EQ(ptr_linear(end) % 2, 0u) << c.name;
    }
}

TEST(LcFrame, GivesUpOnceTheLineRecordsReachTheLimit)
{
    {
        // Every row of 327 bytes: 184 rows, to row 183, first pass 59,999.
        Images im;
        for (int y = 0; y < 200; ++y)
            im.alternate(y);
        EXPECT_TRUE(ptr_is_null(anim_lc_frame(im.prev, im.cur, im.out, 320, 200)));
        // Records start after the 4-byte row header, so this is the last byte of row 183's record.
        // That record is written in full before the limit stops the encoder: 183 * 327 = 59,841
        // and 184 * 327 = 60,168.
        EXPECT_NE(im.out_bytes[4 + 184 * 327 - 1], UNTOUCHED);
        EXPECT_EQ(im.out_bytes[4 + 184 * 327], UNTOUCHED) << "nothing written after row 183";
    }
    {
        Images im;
        for (int y = 0; y < 183; ++y)
            im.alternate(y);
        FarPtr end = anim_lc_frame(im.prev, im.cur, im.out, 320, 200);
        ASSERT_FALSE(ptr_is_null(end)) << "183 rows";
        // The 17 unchanged rows below are dropped. 4 + 59,841 is odd, hence the pad byte.
        EXPECT_EQ(im.written(end).size(), 4u + 183 * 327 + 1) << "183 rows and a pad byte";
    }
    // 183 rows of 327 bytes and one row of 129 + 2 + k + 1 bytes: 59,999 bytes
    // of line records are kept, 60,000 are not. The zero records of unchanged
    // rows count while they are written, even those dropped at the end.
    struct Case {
        // With k = 26 the last record is 129 + 2 + 26 + 1 = 158 bytes, and 59,841 + 158 = 59,999.
        // Starting at row 16 puts the short row at 199 with nothing below it, and the 16 unchanged
        // rows above add no records. Starting at row 0 leaves 16 rows below, and the first of
        // their zero bytes already reaches 60,000.
        const char* name;
        int first_row;
        int last_row_pixels;
        bool kept;
    } const cases[] = {
        {"59,999 bytes", 16, 127 + 26, true},
        {"60,000 bytes", 16, 127 + 27, false},
        {"59,999 bytes and 16 unchanged rows below", 0, 127 + 26, false},
    };
    for (const Case& c : cases) {
        Images im;
        for (int y = c.first_row; y < c.first_row + 183; ++y)
            im.alternate(y);
        std::uint8_t* last = im.row(c.first_row + 183);
        // The rest of the row stays 0 as in the previous image and needs no packet, so the record
        // is one literal of 127 pixels and one of 26 or 27.
        for (int x = 0; x < c.last_row_pixels; ++x)
            last[x] = static_cast<std::uint8_t>(1 + x % 2);
        FarPtr end = anim_lc_frame(im.prev, im.cur, im.out, 320, 200);
        EXPECT_EQ(!ptr_is_null(end), c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(im.written(end).size(), 4u + 59999 + 1) << c.name;
        }
    }
}

TEST(LcFrame, OddWidthRowsCompareTheirLastPixel)
{
    Images im;
    // Rows lie as far apart as the width passed in, here 7 bytes, so row 1 ends at index 13;
    // row(), which steps by 320, does not apply. The expected record skips 6 pixels and sends one,
    // and 4 + 4 bytes need no pad.
    im.cur_px[2 * 7 - 1] = 4; // the last pixel of row 1 of an image 7 wide
    FarPtr end = anim_lc_frame(im.prev, im.cur, im.out, 7, 3);
    EXPECT_EQ(im.written(end), (Bytes{0x01, 0x00, 0x01, 0x00, 0x01, 0x06, 0x01, 0x04}));
}

} // namespace
} // namespace tandemix
