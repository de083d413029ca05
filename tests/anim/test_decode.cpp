// SPDX-License-Identifier: MIT
// The frame decoder on tiny frames whose pixels and colours are worked out by
// hand, and on data that breaks the format's limits.
#include "anim/decode.h"
#include "tests/anim/anim_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>

namespace tandemix {
namespace {

using test::Bytes;
using test::FliLine;
using test::FliPacket;

// BRUN data for 200 lines: the given ones first, the rest without packets.
Bytes brun_lines(std::vector<FliLine> lines)
{
    // The 200 lines match the image's height. Lines added by the resize hold no packets, and
    // plain_brun shows such a line as a lone packet count of 0, so its row stays as it was. A
    // longer list would be cut to 200.
    lines.resize(200);
    return test::fli_brun(lines);
}

// Pixels at `offset` expected to hold `bytes`; every other pixel keeps the fill.
struct Span {
    // Counted in pixels from the image's start, row * 320 + column, so 199 * 320 + 5 = 63,685 is
    // column 5 of the bottom row.
    std::uint32_t offset;
    Bytes bytes;
};
// Palette entries from `entry` on expected to hold `rgb`.
struct Entries {
    // An entry number, not a byte offset: check() multiplies it by 3, so entry 10 begins at
    // palette byte 30.
    std::uint32_t entry;
    Bytes rgb;
};

Bytes repeat(std::size_t count, std::uint8_t value)
{
    return Bytes(count, value);
}
// Neighbouring bytes differ, so a literal copied one byte out of place shows up, which a constant
// block would hide. Values start at 100 and would wrap after 156 bytes; the longest ramp used
// here, 128 bytes, ends at 227.
Bytes ramp(std::size_t count)
{
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = static_cast<std::uint8_t>(i + 100);
    return out;
}
// Drops the 6 bytes of chunk header, leaving what the chunk decoders take as their data. The chunk
// must hold at least those 6 bytes, or the range would start beyond its end.
Bytes data_of(const Bytes& chunk)
{
    return Bytes(chunk.begin() + 6, chunk.end());
}
Bytes join(const Bytes& a, const Bytes& b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

// Background for pixels and palette bytes before a decode. 0xEE is 238, above the 227 where a
// 128-byte ramp ends, and it is not 0, so both a drawn ramp and a cleared image can be told from
// untouched pixels.
constexpr std::uint8_t FILL = 0xEE;
constexpr std::uint8_t COLOUR = 0x22;

// One frame with the differences it should make to a filled image and palette. Whatever `pixels`,
// `colours` and `black` do not mention is expected to stay as it was, so a case with empty lists
// asserts that the frame changes nothing.
struct Case {
    const char* name;
    Bytes frame;
    std::vector<Span> pixels;     // changes to the image
    std::vector<Entries> colours; // changes to the Palette
    bool black = false;           // the whole image becomes 0 before `pixels`
};

// Builds the frames that keep to the format, with expectations written out by hand instead of
// being computed by a second decoder. check() applies `black` first and then the spans in list
// order, so a later span may overwrite part of an earlier one.
std::vector<Case> well_formed_cases()
{
    test::FliImage copy_image = test::fli_image();
    // 251 does not divide 320, so each row starts 69 values further on than the row above (320 -
    // 251). An image copied with a wrong row offset therefore cannot match.
    for (std::size_t i = 0; i < copy_image.size(); ++i)
        copy_image[i] = static_cast<std::uint8_t>(i % 251);
    // The same 768 bytes serve twice: flat as the expected palette, and grouped in threes below as
    // the packet's entries.
    Bytes all_entries;
    for (int i = 0; i < 768; ++i)
        all_entries.push_back(static_cast<std::uint8_t>(i % 64));
    std::vector<test::FliRgb> all_rgb;
    all_rgb.reserve(256);
    for (int i = 0; i < 256; ++i)
        all_rgb.push_back({all_entries[3 * static_cast<std::size_t>(i)],
                           all_entries[3 * static_cast<std::size_t>(i) + 1],
                           all_entries[3 * static_cast<std::size_t>(i) + 2]});

    return {
        {"brun runs and literals fill the row from its left edge",
         test::fli_frame({brun_lines({{FliPacket::repeat(3, 5), FliPacket::literal({1, 2})}})}),
         {{0, {5, 5, 5, 1, 2}}},
         {}},
        {"brun n = 0 consumes its byte",
         test::fli_frame({brun_lines({{FliPacket::raw(0, {9}), FliPacket::repeat(2, 4)}})}),
         {{0, {4, 4}}},
         {}},
        {"brun 0x80 copies 128 bytes",
         test::fli_frame({brun_lines({{FliPacket::literal(ramp(128))}})}),
         {{0, ramp(128)}},
         {}},
        {"brun packets run on into the next row; each line starts its own row",
         test::fli_frame({brun_lines(
             {{FliPacket::repeat(127, 1), FliPacket::repeat(127, 1), FliPacket::repeat(100, 2)},
              {FliPacket::repeat(3, 9)}})}),
         {{0, repeat(254, 1)}, {254, repeat(100, 2)}, {320, {9, 9, 9}}},
         {}},
        {"brun line without packets leaves its row",
         test::fli_frame({brun_lines({{}, {FliPacket::literal({7})}})}),
         {{320, {7}}},
         {}},
        {"lc skip 199, one line: only the bottom row",
         test::fli_frame({test::fli_lc(199, {{FliPacket::literal({1, 2, 3}, 5)}})}),
         {{199 * 320 + 5, {1, 2, 3}}},
         {}},
        {"lc n = 0 reads no byte but its skip moves on",
         test::fli_frame(
             {test::fli_lc(0, {{FliPacket::raw(0, {}, 10), FliPacket::literal({7}, 2)}})}),
         {{12, {7}}},
         {}},
        {"lc 0x80 repeats 128 times",
         test::fli_frame({test::fli_lc(1, {{FliPacket::repeat(128, 3, 4)}})}),
         {{324, repeat(128, 3)}},
         {}},
        {"lc line without packets leaves its row",
         test::fli_frame({test::fli_lc(0, {{}, {FliPacket::literal({5, 6}, 1)}})}),
         {{321, {5, 6}}},
         {}},
        {"lc skips run on across the row's end",
         test::fli_frame(
             {test::fli_lc(0, {{FliPacket::raw(0, {}, 255), FliPacket::literal({8}, 100)}})}),
         {{355, {8}}},
         {}},
        {"color (skip 10, count 2), (skip 5, count 1) sets 10, 11, 17",
         test::fli_frame({test::fli_color({{10, {{1, 2, 3}, {4, 5, 6}}}, {5, {{7, 8, 9}}}})}),
         {},
         {{10, {1, 2, 3, 4, 5, 6}}, {17, {7, 8, 9}}}},
        {"color count 0 sets all 256 entries",
         test::fli_frame({test::fli_color({{0, all_rgb}})}),
         {},
         {{0, all_entries}}},
        {"color packet count 0 sets none", test::fli_frame({test::fli_color({})}), {}, {}},
        {"color bytes above 63 are stored unchanged",
         test::fli_frame({test::fli_color({{255, {{64, 200, 255}}}})}),
         {},
         {{255, {64, 200, 255}}}},
        {"two color chunks apply in order, the second wins",
         test::fli_frame(
             {test::fli_color({{3, {{1, 1, 1}, {2, 2, 2}}}}), test::fli_color({{4, {{9, 9, 9}}}})}),
         {},
         {{3, {1, 1, 1, 9, 9, 9}}}},
        {"kinds 14 and 18 are passed over by their size",
         test::fli_frame({test::fli_chunk(14, {1, 2, 3, 4, 5}), test::fli_chunk(18, {}),
                          test::fli_lc(0, {{FliPacket::literal({3})}})}),
         {{0, {3}}},
         {}},
        {"black clears the image and passes over its data",
         test::fli_frame({test::fli_black(10), test::fli_lc(0, {{FliPacket::literal({4}, 1)}})}),
         {{1, {4}}},
         {},
         true},
        {"copy supplies the whole image",
         test::fli_frame({test::fli_copy(copy_image)}),
         {{0, copy_image}},
         {}},
        {"copy reads 64,000 bytes whatever its size says",
         test::fli_frame({test::fli_chunk(16, copy_image, 6)}),
         {{0, copy_image}},
         {}},
        {"chunks 0 with a body applies nothing",
         test::fli_frame({test::fli_black()}, {.chunks = 0, .size = {}}),
         {},
         {}},
        {"chunks -1 applies nothing",
         test::fli_frame({test::fli_black()}, {.chunks = -1, .size = {}}),
         {},
         {}},
        {"more chunks counted than held: those held apply",
         test::fli_frame({test::fli_lc(0, {{FliPacket::literal({6})}})}, {.chunks = 5, .size = {}}),
         {{0, {6}}},
         {}},
        {"a filler byte counted in an odd chunk's size is passed over",
         test::fli_frame(
             {test::fli_chunk(
                  12, join(data_of(test::fli_lc(0, {{FliPacket::literal({1, 2, 3})}})), {0xFF})),
              test::fli_color({{1, {{7, 7, 7}}}})}),
         {{0, {1, 2, 3}}},
         {{1, {7, 7, 7}}}},
    };
}

// Builds the expected image and palette from the fixture's present contents plus the case's
// changes, then decodes and compares all 64,000 pixels and 768 palette bytes. The fixture must be
// filled beforehand, since its contents are the baseline.
void check(test::AnimFixture& f, const Case& c)
{
    // Taken before the decode; copied afterwards, it would contain the decoder's own output and
    // the comparison would prove nothing.
    test::FliImage expected(f.pixels(), f.pixels() + 64000);
    if (c.black)
        std::memset(expected.data(), 0, expected.size());
    // Spans are copied without a bounds check, so offset + length must stay within 64,000.
    for (const Span& s : c.pixels)
        std::memcpy(expected.data() + s.offset, s.bytes.data(), s.bytes.size());
    Bytes colours(f.palette(), f.palette() + 768);
    // The colours go in the same way, three bytes to an entry: entry 255 lands on bytes 765 to
    // 767, the last of the palette.
    for (const Entries& e : c.colours)
        std::memcpy(colours.data() + 3 * e.entry, e.rgb.data(), e.rgb.size());

    f.decode(c.frame);
    std::size_t wrong = 0, first = 0;
    // Counts all differing pixels but reports one, so that a badly decoded image gives a single
    // failure message. The && keeps `wrong` from rising on equal pixels, and `first` is set while
    // the count is still 0.
    for (std::size_t i = 0; i < 64000; ++i) {
        if (f.pixels()[i] != expected[i] && wrong++ == 0)
            first = i;
    }
    EXPECT_EQ(wrong, 0u) << c.name << ": first wrong pixel at " << first << " is "
                         << int(f.pixels()[first]) << ", expected " << int(expected[first]);
    EXPECT_TRUE(std::equal(colours.begin(), colours.end(), f.palette())) << c.name;
    // The comparisons above cover just the image and the palette; this one asks the fixture
    // whether the guard bytes it keeps survived the decode.
    EXPECT_TRUE(f.guards_intact()) << c.name;
}

} // namespace
} // namespace tandemix

namespace tandemix {
namespace {

TEST(DecodeFrame, AppliesEachChunkKindAsWorkedOutByHand)
{
    for (const Case& c : well_formed_cases()) {
        // A new fixture for each case, so that pixels or colours left by one frame cannot make the
        // next one pass or fail.
        test::AnimFixture f;
        f.fill(FILL, COLOUR);
        check(f, c);
    }
}

// Data that breaks the format's limits: what was applied before the
// offending packet stays, nothing is read past the body (bytes of POISON lie
// there) nor written past the image or the Palette.
std::vector<Case> malformed_cases()
{
    // Row 199 starts at 63,680 with 320 pixels left. Two runs of 127 take 254 and leave 66, so the
    // third run, of 127, does not fit. It is expected to be dropped whole, not clipped to 66
    // pixels.
    std::vector<FliLine> brun_past_end(200);
    brun_past_end[199] = {FliPacket::repeat(127, 1), FliPacket::repeat(127, 1),
                          FliPacket::repeat(127, 1)};
    // The same position reached by a literal: 100 bytes against the 66 pixels left, so none of
    // them is expected in the image.
    std::vector<FliLine> brun_literal_past_end(200);
    brun_literal_past_end[199] = {FliPacket::repeat(127, 1), FliPacket::repeat(127, 1),
                                  FliPacket::literal(ramp(100))};
    std::vector<FliLine> many_lines(150, FliLine{FliPacket::repeat(2, 3)});
    Bytes brun_cut = test::fli_brun({{FliPacket::repeat(2, 3)}, {FliPacket::literal(ramp(10))}});
    brun_cut.resize(brun_cut.size() - 4);
    // One byte short is enough: of the 20-byte literal, 19 bytes remain and none is drawn, whereas
    // the complete literal {1, 2} before it is.
    Bytes lc_cut = test::fli_lc(0, {{FliPacket::literal({1, 2}), FliPacket::literal(ramp(20))}});
    lc_cut.resize(lc_cut.size() - 1);
    // The second packet sets entries 1 and 2 and lacks its last byte. Entry 1 is complete in the
    // data but is still expected to keep its old colour, because a packet applies whole or not at
    // all.
    Bytes color_cut = test::fli_color({{0, {{1, 2, 3}}}, {0, {{4, 5, 6}, {7, 8, 9}}}});
    color_cut.resize(color_cut.size() - 1);
    test::FliImage image = test::fli_image(9);
    // Copy data has no packets, so missing 2 of the 64,000 bytes leaves the whole image untouched.
    Bytes copy_short = test::fli_copy(image);
    copy_short.resize(copy_short.size() - 2);

    // Lines that each draw a single 4 at the left edge, so the rows reached can be read off the
    // expected spans directly.
    auto lc_rows = [](std::size_t rows) {
        std::vector<FliLine> lines(rows, FliLine{FliPacket::literal({4})});
        return lines;
    };
    // Some of the limits: a literal at skip 255 on row 199 lands on pixel 63,935, and a further
    // skip of 255 from 63,936 gives 64,191, past 64,000, which stops even a packet that draws
    // nothing. For colours, entry 0 leaves the position at 1, and skip 249 leads to 250: 7 entries
    // would need 257 and are refused, while 6 end exactly at 256 and apply. Sizes 0 and 5 are
    // below the 6-byte header, so the black chunk after them must not run.
    return {
        {"brun run past the image's end stops there",
         test::fli_frame({test::fli_brun(brun_past_end)}),
         {{199 * 320, repeat(254, 1)}},
         {}},
        {"brun literal past the image's end stops there",
         test::fli_frame({test::fli_brun(brun_literal_past_end)}),
         {{199 * 320, repeat(254, 1)}},
         {}},
        {"brun with fewer lines than the screen's height",
         test::fli_frame({test::fli_brun(many_lines)}),
         [] {
             // Built in a loop because 150 rows change. Rows 150 to 199 have no data and are left
             // out, so they must keep the fill.
             std::vector<Span> rows;
             for (std::uint32_t r = 0; r < 150; ++r)
                 rows.push_back({r * 320, {3, 3}});
             return rows;
         }(),
         {}},
        {"brun literal cut short by the body's end",
         test::fli_frame({brun_cut}),
         {{0, {3, 3}}},
         {}},
        {"lc lines to skip 200 changes nothing",
         test::fli_frame({test::fli_lc(200, lc_rows(1))}),
         {},
         {}},
        {"lc lines past the bottom row stop there",
         test::fli_frame({test::fli_lc(198, lc_rows(5))}),
         {{198 * 320, {4}}, {199 * 320, {4}}},
         {}},
        {"lc skips past the image's end stop the packet",
         test::fli_frame(
             {test::fli_lc(199, {{FliPacket::literal({1}, 255), FliPacket::raw(0, {}, 255),
                                  FliPacket::literal({2})}})}),
         {{199 * 320 + 255, {1}}},
         {}},
        {"lc repeat past the image's end",
         test::fli_frame({test::fli_lc(199, {{FliPacket::repeat(128, 6, 250)}})}),
         {},
         {}},
        {"lc line count 0 changes nothing", test::fli_frame({test::fli_lc(3, {})}), {}, {}},
        {"lc literal cut short by the body's end", test::fli_frame({lc_cut}), {{0, {1, 2}}}, {}},
        {"color packet past entry 255 stops the chunk",
         test::fli_frame(
             {test::fli_color({{0, {{1, 1, 1}}}, {249, std::vector<test::FliRgb>(7, {2, 2, 2})}})}),
         {},
         {{0, {1, 1, 1}}}},
        {"color packet ending at entry 255 applies",
         test::fli_frame({test::fli_color({{250, std::vector<test::FliRgb>(6, {2, 2, 2})}})}),
         {},
         {{250, repeat(18, 2)}}},
        {"color skips past entry 255",
         test::fli_frame({test::fli_color({{200, {{1, 1, 1}}}, {200, {{2, 2, 2}}}})}),
         {},
         {{200, {1, 1, 1}}}},
        {"color entries cut short by the body's end",
         test::fli_frame({color_cut}),
         {},
         {{0, {1, 2, 3}}}},
        {"color packet count above the packets held",
         test::fli_frame({test::fli_chunk(11, {9, 0, 4, 1, 7, 7, 7})}),
         {},
         {{4, {7, 7, 7}}}},
        {"copy with fewer than 64,000 bytes in the body is not applied",
         test::fli_frame({copy_short}),
         {},
         {}},
        {"a chunk of size 0 ends the frame",
         test::fli_frame(
             {test::fli_chunk(12, data_of(test::fli_lc(0, lc_rows(1))), 0), test::fli_black()}),
         {},
         {}},
        {"a chunk of size 5 ends the frame",
         test::fli_frame({test::fli_chunk(13, {}, 5), test::fli_black()}),
         {},
         {}},
        {"a chunk size past the body: its data up to the body's end, then the frame ends",
         test::fli_frame({test::fli_chunk(12, data_of(test::fli_lc(0, lc_rows(2))), 4000)}),
         {{0, {4}}, {320, {4}}},
         {}},
        {"a chunk header cut by the body's end",
         test::fli_frame({test::fli_lc(0, lc_rows(1)), Bytes{0x20, 0, 0, 0, 13}}),
         {{0, {4}}},
         {}},
    };
}

TEST(DecodeFrame, DataBreakingTheLimitsStaysWithinTheBodyImageAndPalette)
{
    for (const Case& c : malformed_cases()) {
        test::AnimFixture f;
        f.fill(FILL, COLOUR);
        check(f, c);
    }
}

// Calls the chunk decoders directly, without a frame or chunk header, because a frame's result
// shows in pixels and colours but not why a chunk stopped.
TEST(DecodeChunks, ReportHowTheDataEnded)
{
    test::AnimFixture f;
    struct StopCase {
        const char* name;
        Bytes data;
        std::function<DecodeStop(FarPtr, std::uint32_t)> decode;
        DecodeStop expected;
    };
    // The decoders take far pointers to the pixels and palette, read here from the fixture's
    // Screen record. The lambdas below capture them, along with the 200 lines that BRUN needs as
    // an argument, so that the three decoders share one signature.
    FarPtr pixels = far_record<Screen>(f.screen())->pixels;
    FarPtr palette = far_record<Screen>(f.screen())->palette;
    auto brun = [&](FarPtr d, std::uint32_t n) { return anim_decode_brun(d, pixels, 200, n); };
    auto lc = [&](FarPtr d, std::uint32_t n) { return anim_decode_lc(d, pixels, n); };
    auto color = [&](FarPtr d, std::uint32_t n) { return anim_color_to_palette(d, palette, n); };
    // "brun short" holds one line of no packets, so the data runs out at row 1. "lc past image"
    // begins at row 200, one below the last. "lc header short" has 3 of the 4 bytes giving first
    // row and line count. "color past palette" asks for two entries from 255, where one is left.
    StopCase cases[] = {
        {"brun complete", data_of(brun_lines({})), brun, DECODE_COMPLETE},
        {"brun short", data_of(test::fli_brun({{}})), brun, DECODE_SHORT_DATA},
        {"lc complete", data_of(test::fli_lc(4, {{FliPacket::literal({1})}})), lc, DECODE_COMPLETE},
        {"lc past image", data_of(test::fli_lc(200, {{}})), lc, DECODE_PAST_IMAGE},
        {"lc header short", {1, 0, 1}, lc, DECODE_SHORT_DATA},
        {"color complete", data_of(test::fli_color({{255, {{1, 2, 3}}}})), color, DECODE_COMPLETE},
        {"color past palette", data_of(test::fli_color({{255, {{1, 2, 3}, {1, 2, 3}}}})), color,
         DECODE_PAST_PALETTE},
        {"color empty", {}, color, DECODE_SHORT_DATA},
    };
    for (const StopCase& c : cases) {
        // The extra 16 bytes keep the request above zero for the empty case; the decoder is still
        // told the true length.
        FarPtr data = f.t().block(static_cast<std::uint32_t>(c.data.size() + 16));
        // An empty vector's data() may be null, and memcpy must not be given a null pointer even
        // for 0 bytes.
        if (!c.data.empty())
            std::memcpy(far_bytes(data, static_cast<std::uint32_t>(c.data.size())), c.data.data(),
                        c.data.size());
        EXPECT_EQ(c.decode(data, static_cast<std::uint32_t>(c.data.size())), c.expected) << c.name;
    }
}

// Changes one field of a valid Screen at a time and expects the decode to leave both image and
// palette alone.
TEST(DecodeFrame, RefusesScreensOfAnotherShape)
{
    test::AnimFixture f;
    struct ShapeCase {
        const char* name;
        std::function<void(Screen&)> change;
    } cases[] = {
        {"width 319", [](Screen& s) { s.width = 319; }},
        {"height 100", [](Screen& s) { s.height = 100; }},
        {"rows of 640 bytes", [](Screen& s) { s.row_bytes = 640; }},
        {"pixel area of 16 bytes", [](Screen& s) { s.pixel_bytes = 16; }},
        {"image crossing its segment's end", [](Screen& s) { s.pixels.offset = 0x1000; }},
    };
    // If it were applied, this frame would turn pixel 0 from FILL to 0 and palette byte 0 from
    // COLOUR to 1, so looking at the first byte of each is enough to notice.
    Bytes frame = test::fli_frame({test::fli_black(), test::fli_color({{0, {{1, 2, 3}}}})});
    for (const ShapeCase& c : cases) {
        // The fixture is shared by the cases here, so the fill is renewed, and the Screen is put
        // back after each decode; otherwise the changes would add up and a later case would be
        // refused for an earlier one's reason.
        f.fill(FILL, COLOUR);
        Screen* s = far_record<Screen>(f.screen());
        Screen saved = *s;
        c.change(*s);
        f.decode(frame);
        *s = saved;
        EXPECT_EQ(f.pixels()[0], FILL) << c.name;
        EXPECT_EQ(f.palette()[0], COLOUR) << c.name;
    }
}

} // namespace
} // namespace tandemix

namespace tandemix {
namespace {

// LC data of random lines: mostly short packets a few pixels apart, now and
// then long ones, wide skips, rows that run on past their end and lines to
// skip near or past the image's end.
Bytes random_lc(std::mt19937& random)
{
    // A number from 0 to n - 1; n must not be 0.
    auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    std::vector<FliLine> lines(1 + below(12));
    for (FliLine& line : lines) {
        line.resize(below(40));
        for (FliPacket& p : line) {
            auto skip = static_cast<std::uint8_t>(below(4) == 0 ? below(256) : below(8));
            // One packet in eight gets 1 to 127 pixels, the others 0 to 19. A count of 0 goes out
            // as an empty literal, but is raised to 1 for a run: LC marks a run by a negative
            // count, and there is no negative zero.
            int count =
                below(8) == 0 ? 1 + static_cast<int>(below(127)) : static_cast<int>(below(20));
            if (below(2) == 0)
                p = FliPacket::repeat(std::max(count, 1), static_cast<std::uint8_t>(random()),
                                      skip);
            else
                p = FliPacket::literal(
                    Bytes(static_cast<std::size_t>(count), static_cast<std::uint8_t>(random())),
                    skip);
            // The packets were built from one repeated value; this gives their bytes separate
            // values without altering how many there are, so a shifted copy becomes visible.
            for (std::uint8_t& b : p.bytes)
                b = static_cast<std::uint8_t>(random());
        }
    }
    // One time in three the first line is 185 to 204, so that the drawing comes near the bottom of
    // the image or, from 200 on, starts beyond it.
    auto skip_lines = static_cast<std::uint16_t>(below(3) == 0 ? 185 + below(20) : below(200));
    return data_of(test::fli_lc(skip_lines, lines));
}

// BRUN data of 200 random lines: mostly short packets, now and then long
// ones, n = 0 runs, and lines whose packets run on past the row's end.
Bytes random_brun(std::mt19937& random)
{
    auto below = [&](std::uint32_t n) { return static_cast<std::uint32_t>(random() % n); };
    std::vector<FliLine> lines(200);
    for (FliLine& line : lines) {
        // One line in six may have up to 59 packets, which can run far beyond the row's 320
        // pixels; the others have at most 7.
        line.resize(below(6) == 0 ? below(60) : below(8));
        for (FliPacket& p : line) {
            int count =
                below(8) == 0 ? 1 + static_cast<int>(below(127)) : static_cast<int>(below(20));
            auto value = static_cast<std::uint8_t>(random());
            // In BRUN a count of 0 still has a byte after it, so the packet is written raw with
            // one. Literals below take count + 1 bytes, 2 to 128, which reaches the longest
            // literal that a signed count byte can express.
            if (count == 0)
                p = FliPacket::raw(0, {value});
            else if (below(2) == 0)
                p = FliPacket::repeat(count, value);
            else
                p = FliPacket::literal(Bytes(static_cast<std::size_t>(count + 1), value));
            for (std::uint8_t& b : p.bytes)
                b = static_cast<std::uint8_t>(random());
        }
    }
    return data_of(test::fli_brun(lines));
}

// BRUN data whose last line fills row 199 with runs and then `last`, which
// ends `past` pixels past the image's end (0: at its last pixel).
Bytes brun_to_the_end(const FliPacket& last, int pixels, int past)
{
    // The runs before `last` must sum to 320 - pixels + past, and a BRUN run holds at most 127.
    // With 128 pixels: 100 + 92 + 128 = 320. With 1 pixel and past = 1: 100 + 100 + 120 + 1 = 321.
    // Choosing one or two runs of 100 keeps the filler between 20 and 120; two runs before a
    // 128-pixel packet would make it negative. `pixels` must equal the length of `last`.
    std::vector<FliLine> lines(200);
    int first = pixels > 100 ? 100 : 200;
    for (int i = 0; i < first / 100; ++i)
        lines[199].push_back(FliPacket::repeat(100, 9));
    lines[199].push_back(FliPacket::repeat(320 - first - pixels + past, 8));
    lines[199].push_back(last);
    return data_of(test::fli_brun(lines));
}

// The AVX-512 builds of the LC and BRUN loops against the select builds on
// the same data and the same image: every pixel, the bytes past the image and
// the DecodeStop agree, on packets of every length at the data's end and the
// image's end, and on random data cut at random lengths; and whole data gives
// the same with more bytes after it.
TEST(DecodeBuilds, MaskedAndSelectAgree)
{
    // The masked functions are called directly below, so a processor that cannot run them has to
    // leave the test here.
    if (!anim_masked_available())
        GTEST_SKIP() << "no AVX-512 on this processor: only the select build runs here";
    test::AnimFixture f;
    FarPtr pixels = far_record<Screen>(f.screen())->pixels;
    using Decode = std::function<DecodeStop(FarPtr, std::uint32_t)>;
    Decode lc_select = [&](FarPtr d, std::uint32_t n) {
        return anim_decode_lc_select(d, pixels, n);
    };
    Decode lc_masked = [&](FarPtr d, std::uint32_t n) {
        return anim_decode_lc_masked(d, pixels, n);
    };
    Decode brun_select = [&](FarPtr d, std::uint32_t n) {
        return anim_decode_brun_select(d, pixels, 200, n);
    };
    Decode brun_masked = [&](FarPtr d, std::uint32_t n) {
        return anim_decode_brun_masked(d, pixels, 200, n);
    };
    // `whole` is set for cases made to stop in a known way; without it a case just compares the
    // two builds with each other.
    struct BuildCase {
        std::string name;
        Bytes data;
        bool brun;
        // How the whole data ends, where the case is made to end one way.
        std::optional<DecodeStop> whole = {};
    };
    std::vector<BuildCase> cases;
    for (int count = 1; count <= 128; ++count) {
        // The count is a signed byte and the formats use its sign in opposite ways. An LC literal
        // ends at 127 and a run at 128; in BRUN the run ends at 127 and the literal at 128. Hence
        // the different caps on `count` in this loop.
        Bytes literal = ramp(static_cast<std::size_t>(std::min(count, 127)));
        cases.push_back({"LC literal and run of " + std::to_string(count) + " on a row",
                         data_of(test::fli_lc(
                             10, {{FliPacket::literal(literal, 3), FliPacket::repeat(count, 7, 1),
                                   FliPacket::literal({1, 2}, 0)}})),
                         false});
        Bytes brun_literal = ramp(static_cast<std::size_t>(count));
        cases.push_back({"BRUN literal and run of " + std::to_string(count) + " on a row",
                         data_of(test::fli_brun({{FliPacket::literal(brun_literal),
                                                  FliPacket::repeat(std::min(count, 127), 7),
                                                  FliPacket::literal({1, 2})}})),
                         true});
        // After a run of 10 at 63,780 the last packet ends at the image's last
        // pixel, or one past it.
        for (int past = 0; past <= 1; ++past) {
            // The run of 10 ends at 63,790, leaving 210 pixels, so a skip of 210 - length puts the
            // packet's end at 64,000. For length 128 and past = 1 the skip is 83, and 63,790 + 83
            // + 128 = 64,001. The results lie between 82 and 210 and so fit the skip byte.
            auto skip_for = [&](std::size_t length) {
                return static_cast<std::uint8_t>(210 - static_cast<int>(length) + past);
            };
            DecodeStop end = past != 0 ? DECODE_PAST_IMAGE : DECODE_COMPLETE;
            std::string where =
                past != 0 ? " ending one past the image's end" : " ending at the image's end";
            cases.push_back(
                {"LC run of " + std::to_string(count) + where,
                 data_of(test::fli_lc(
                     199,
                     {{FliPacket::repeat(10, 9, 100),
                       FliPacket::repeat(count, 4, skip_for(static_cast<std::size_t>(count)))}})),
                 false, end});
            cases.push_back({"LC literal of " + std::to_string(literal.size()) + where,
                             data_of(test::fli_lc(
                                 199, {{FliPacket::repeat(10, 9, 100),
                                        FliPacket::literal(literal, skip_for(literal.size()))}})),
                             false, end});
            if (count <= 127)
                cases.push_back({"BRUN run of " + std::to_string(count) + where,
                                 brun_to_the_end(FliPacket::repeat(count, 4), count, past), true,
                                 end});
            cases.push_back({"BRUN literal of " + std::to_string(count) + where,
                             brun_to_the_end(FliPacket::literal(brun_literal), count, past), true});
        }
    }
    // A fixed seed repeats the same cases on each run, so a failing name such as "random LC data
    // 17" can be found again. The numbers are drawn in sequence, so adding or reordering draws
    // changes all the data after them.
    std::mt19937 random(20240613);
    for (int i = 0; i < 200; ++i)
        cases.push_back({"random LC data " + std::to_string(i), random_lc(random), false});
    for (int i = 0; i < 100; ++i)
        cases.push_back({"random BRUN data " + std::to_string(i), random_brun(random), true});

    FarPtr data = f.t().block(0xFF00);
    f.fill(FILL, COLOUR);
    // Pixels differ from their neighbours, and by 193 (modulo 256) from the pixel above, so an
    // untouched pixel can hardly be mistaken for one moved from nearby.
    Bytes pattern(64000);
    for (std::uint32_t p = 0; p < 64000; ++p)
        pattern[p] = static_cast<std::uint8_t>(p * 7 + p / 320);
    for (const BuildCase& c : cases) {
        // Every cut of short data, a few cuts of long data, and the whole.
        std::vector<std::uint32_t> lengths;
        auto size = static_cast<std::uint32_t>(c.data.size());
        // Below 64 bytes the step is 1. From 64 on it is random, 1 to size / 8, giving at least 8
        // cuts; size / 8 is then at least 8, so the remainder is never taken by zero. The loop
        // stops short of `size`, which is added afterwards so that the whole data is decoded last.
        for (std::uint32_t n = 0; n < size;
             n += size < 64 ? 1 : 1 + static_cast<std::uint32_t>(random() % (size / 8)))
            lengths.push_back(n);
        lengths.push_back(size);
        // The data is placed once, and a cut is made by passing a smaller length. The bytes after
        // the cut are then the real continuation, not a filler.
        std::memcpy(far_bytes(data, size), c.data.data(), size);
        for (std::uint32_t n : lengths) {
            // Restores the pattern before decoding, so both builds start from the same image, and
            // copies the result out because the next run overwrites it.
            auto run = [&](const Decode& decode, Bytes& image, std::uint32_t bytes) {
                std::memcpy(f.pixels(), pattern.data(), pattern.size());
                DecodeStop stop = decode(data, bytes);
                image.assign(f.pixels(), f.pixels() + 64000);
                EXPECT_TRUE(f.guards_intact()) << c.name << ", " << n << " bytes";
                return stop;
            };
            Bytes select_image;
            Bytes masked_image;
            DecodeStop select = run(c.brun ? brun_select : lc_select, select_image, n);
            DecodeStop masked = run(c.brun ? brun_masked : lc_masked, masked_image, n);
            EXPECT_EQ(masked, select) << c.name << ", " << n << " bytes";
            if (c.whole && n == size) {
                EXPECT_EQ(select, *c.whole) << c.name;
            }
            if (std::memcmp(select_image.data(), masked_image.data(), 64000) != 0) {
                std::size_t p = 0;
                // Needs no bound, since memcmp has just found a difference.
                while (select_image[p] == masked_image[p])
                    ++p;
                ADD_FAILURE() << c.name << ", " << n << " bytes: pixel " << p << " is "
                              << int(masked_image[p]) << ", the select build gives "
                              << int(select_image[p]);
            }
            // Data that ends for its own reasons ends the same with bytes after
            // it, where whole lines are taken without a test per packet.
            if (n != size || select == DECODE_SHORT_DATA)
                continue;
            // The padding is at most 8,192 bytes and is trimmed so that data and padding together
            // stay within the 0xFF00-byte block. Short data was left out above because its decoder
            // would go on to read the padding as packets.
            std::uint32_t padding = std::min<std::uint32_t>(8192, 0xFF00 - size);
            std::memset(far_bytes(data, size + padding) + size, 0xA5, padding);
            for (const Decode* decode :
                 {c.brun ? &brun_select : &lc_select, c.brun ? &brun_masked : &lc_masked}) {
                Bytes padded_image;
                EXPECT_EQ(run(*decode, padded_image, size + padding), select)
                    << c.name << ", with bytes after it";
                // Both builds are held against the image from the unpadded data, so this also
                // shows that none of the padding was drawn.
                EXPECT_TRUE(padded_image == select_image) << c.name << ", with bytes after it";
            }
        }
    }
}

} // namespace
} // namespace tandemix

namespace tandemix {
namespace {

// LC decoding as plainly as it can be written: each packet's counts checked
// against the data's end and the image's end before it is drawn.
DecodeStop plain_lc(const Bytes& data, std::uint8_t* image)
{
    // Four bytes come first: the first row and the number of lines, both low byte first. Data
    // shorter than that is reported as short before anything is read.
    std::size_t at_data = 4;
    if (data.size() < 4)
        return DECODE_SHORT_DATA;
    std::uint32_t row = static_cast<std::uint32_t>(data[0] | data[1] << 8) * 320;
    std::uint32_t lines = static_cast<std::uint32_t>(data[2] | data[3] << 8);
    for (std::uint32_t line = 0; line < lines; ++line, row += 320) {
        // The row is tested before the data's end, so a line that is both below the image and
        // missing from the data counts as DECODE_PAST_IMAGE. The order of the tests in this
        // function defines which stop the other builds must report.
        if (row >= 64000)
            return DECODE_PAST_IMAGE;
        if (at_data == data.size())
            return DECODE_SHORT_DATA;
        std::uint32_t packets = data[at_data++];
        // Packets move `at` and leave `row` alone, so a line that runs on past its row's end does
        // not shift the start of the next one.
        std::uint32_t at = row;
        for (std::uint32_t p = 0; p < packets; ++p) {
            if (data.size() - at_data < 2)
                return DECODE_SHORT_DATA;
            at += data[at_data];
            // Read as signed: 0x80 is -128, a run of 128. The negation below is done in int, where
            // 128 fits.
            auto n = static_cast<std::int8_t>(data[at_data + 1]);
            at_data += 2;
            std::uint32_t count =
                n < 0 ? static_cast<std::uint32_t>(-n) : static_cast<std::uint32_t>(n);
            // A run carries one byte whatever its length; a literal carries `count`, so n = 0
            // carries none and just applies its skip.
            std::size_t need = n < 0 ? 1 : count;
            if (data.size() - at_data < need)
                return DECODE_SHORT_DATA;
            // Testing `at` first keeps 64000 - at from wrapping round to a huge number. A packet
            // with count 0 at exactly 64,000 passes. Because both limits are tested before the
            // loop, a packet is drawn whole or not at all.
            if (at > 64000 || count > 64000 - at)
                return DECODE_PAST_IMAGE;
            for (std::uint32_t i = 0; i < count; ++i)
                image[at + i] = data[at_data + (n < 0 ? 0 : i)];
            at_data += need;
            at += count;
        }
    }
    return DECODE_COMPLETE;
}

// BRUN decoding of 200 lines as plainly as plain_lc.
DecodeStop plain_brun(const Bytes& data, std::uint8_t* image)
{
    std::size_t at_data = 0;
    // BRUN data has no header: the first line belongs to row 0 and the loop ends after row 199,
    // whatever bytes follow.
    for (std::uint32_t row = 0; row < 64000; row += 320) {
        if (at_data == data.size())
            return DECODE_SHORT_DATA;
        std::uint32_t packets = data[at_data++];
        std::uint32_t at = row;
        for (std::uint32_t p = 0; p < packets; ++p) {
            // Asks for two bytes although the next line takes one, since a BRUN packet has at
            // least one data byte after its count. A longer literal is checked again once its
            // length is known.
            if (data.size() - at_data < 2)
                return DECODE_SHORT_DATA;
            auto n = static_cast<std::int8_t>(data[at_data++]);
            std::uint32_t count =
                n < 0 ? static_cast<std::uint32_t>(-n) : static_cast<std::uint32_t>(n);
            // The signs are the reverse of LC: negative is a literal of -n bytes, anything else a
            // run with one byte. For n = 0 that byte is consumed and nothing is drawn.
            std::size_t need = n < 0 ? count : 1;
            if (data.size() - at_data < need)
                return DECODE_SHORT_DATA;
            if (at > 64000 || count > 64000 - at)
                return DECODE_PAST_IMAGE;
            for (std::uint32_t i = 0; i < count; ++i)
                image[at + i] = data[at_data + (n < 0 ? i : 0)];
            at_data += need;
            at += count;
        }
    }
    return DECODE_COMPLETE;
}

// The LC and BRUN loops draw runs of packets without a test where nothing
// they hold can stop them, and test each packet near the data's end and the
// image's end. Packets that end at, just before and just past either end, at
// every distance from it where the loops change paths, are drawn and stop
// the chunk as the plain decodings draw and stop, in every build.
TEST(DecodeLoops, NearTheDataAndImageEndsAsThePlainDecodings)
{
    test::AnimFixture f;
    FarPtr pixels = far_record<Screen>(f.screen())->pixels;
    // One decoder under test. `brun` picks the cases it can read, and the public functions are
    // listed beside the builds so that whichever path they take is covered as well.
    struct Build {
        std::string name;
        bool brun;
        std::function<DecodeStop(FarPtr, std::uint32_t)> decode;
    };
    std::vector<Build> builds = {
        {"anim_decode_lc", false,
         [&](FarPtr d, std::uint32_t n) { return anim_decode_lc(d, pixels, n); }},
        {"LC select build", false,
         [&](FarPtr d, std::uint32_t n) { return anim_decode_lc_select(d, pixels, n); }},
        {"anim_decode_brun", true,
         [&](FarPtr d, std::uint32_t n) { return anim_decode_brun(d, pixels, 200, n); }},
        {"BRUN select build", true,
         [&](FarPtr d, std::uint32_t n) { return anim_decode_brun_select(d, pixels, 200, n); }},
    };
    // Added just where the processor can run them; elsewhere the other four are still compared
    // with the plain decodings.
    if (anim_masked_available()) {
        builds.push_back({"LC masked build", false, [&](FarPtr d, std::uint32_t n) {
                              return anim_decode_lc_masked(d, pixels, n);
                          }});
        builds.push_back({"BRUN masked build", true, [&](FarPtr d, std::uint32_t n) {
                              return anim_decode_brun_masked(d, pixels, 200, n);
                          }});
    }
    struct EndCase {
        std::string name;
        bool brun;
        Bytes data;
        std::vector<std::uint32_t> lengths; // the cuts of the data decoded
    };
    std::vector<EndCase> cases;
    // Appends the lengths from size - bytes up to size, both included: 1,200 gives 1,201 cuts.
    // Data no longer than `bytes` is cut at every length from 0.
    auto every_cut_of_the_last = [](EndCase& c, std::uint32_t bytes) {
        auto size = static_cast<std::uint32_t>(c.data.size());
        for (std::uint32_t n = size > bytes ? size - bytes : 0; n <= size; ++n)
            c.lengths.push_back(n);
    };

    // The data's end: lines of the longest packets (127-byte LC literals and
    // 128-byte BRUN literals, whose data comes closest to the most a packet
    // can take) with now and then a run or a short literal, cut at every
    // length of the last 1,200 bytes. The BRUN data ends after 10 lines.
    {
        // Both formats stay far from the image's end, so the data's end alone decides. The last
        // BRUN line starts at pixel 2,880 and holds at most 12 * 128 = 1,536 pixels.
        std::vector<FliLine> lc(3);
        std::vector<FliLine> brun(10);
        int k = 0;
        for (std::size_t l = 0; l < brun.size(); ++l) {
            // `k` goes on counting across the lines, so the mixture differs from line to line.
            // Multiples of 5 become runs, the remaining multiples of 9 short literals, and the
            // rest the longest literal of the format.
            for (int p = 0; p < 12; ++p, ++k) {
                auto skip = static_cast<std::uint8_t>(k % 7 == 0 ? 2 : 0);
                auto value = static_cast<std::uint8_t>(k);
                if (k % 5 == 0) {
                    if (l < 3)
                        lc[l].push_back(FliPacket::repeat(1 + k % 128, value, skip));
                    brun[l].push_back(FliPacket::repeat(1 + k % 127, value));
                } else if (k % 9 == 0) {
                    if (l < 3)
                        lc[l].push_back(
                            FliPacket::literal(ramp(static_cast<std::size_t>(k % 20)), skip));
                    brun[l].push_back(
                        FliPacket::literal(ramp(static_cast<std::size_t>(1 + k % 20))));
                } else {
                    if (l < 3)
                        lc[l].push_back(FliPacket::literal(ramp(127), skip));
                    brun[l].push_back(FliPacket::literal(ramp(128)));
                }
            }
        }
        EndCase c{"LC packets up to the data's end", false, data_of(test::fli_lc(20, lc)), {}};
        every_cut_of_the_last(c, 1200);
        cases.push_back(c);
        EndCase b{"BRUN packets up to the data's end", true, data_of(test::fli_brun(brun)), {}};
        every_cut_of_the_last(b, 1200);
        cases.push_back(b);
    }
    // The image's end: a line on one of the last rows whose first packet
    // puts the packets after it at every distance from the image's end; LC
    // 128-pixel runs and 127-byte literals after skips of 255, BRUN runs and
    // literals of 127 and 128 pixels running on across the rows' ends, the
    // last ending at the image's last pixel or past it. Whole, and a byte
    // short.
    for (std::uint16_t row = 195; row < 200; ++row) {
        for (int first = 0; first < 256; ++first) {
            // The first packet draws one pixel after a skip of `first`, which shifts everything
            // behind it by one pixel per case. From row 195 with first = 0 the packets end at
            // 62,401, 62,784, 63,166, 63,549 and 63,931, and the next no longer fits.
            FliLine line{FliPacket::repeat(1, 5, static_cast<std::uint8_t>(first))};
            for (int p = 0; p < 14; ++p) {
                if (p % 2 == 0)
                    line.push_back(FliPacket::repeat(128, static_cast<std::uint8_t>(p), 255));
                else
                    line.push_back(FliPacket::literal(ramp(127), 255));
            }
            EndCase c{"LC row " + std::to_string(row) + ", first skip " + std::to_string(first),
                      false,
                      data_of(test::fli_lc(row, {line})),
                      {}};
            auto size = static_cast<std::uint32_t>(c.data.size());
            c.lengths = {size, size - 1};
            cases.push_back(c);
        }
    }
    for (std::size_t row = 196; row < 200; ++row) {
        for (int first = 1; first < 128; ++first) {
            std::vector<FliLine> lines(200);
            lines[row].push_back(FliPacket::repeat(first, 5));
            // The number of packets grows with the rows left: 4 packets give 510 pixels against
            // the 320 of row 199, and 16 give 2,040 against the 1,280 from row 196. On row 199 a
            // first run of 65 makes 65 + 128 + 127 = 320, so one packet ends exactly at 64,000 and
            // the next is refused there.
            for (std::size_t p = 0; p < 4 * (200 - row); ++p) {
                if (p % 2 == 0)
                    lines[row].push_back(FliPacket::literal(ramp(128)));
                else
                    lines[row].push_back(FliPacket::repeat(127, static_cast<std::uint8_t>(p)));
            }
            EndCase c{"BRUN row " + std::to_string(row) + ", first run " + std::to_string(first),
                      true,
                      data_of(test::fli_brun(lines)),
                      {}};
            auto size = static_cast<std::uint32_t>(c.data.size());
            c.lengths = {size, size - 1};
            cases.push_back(c);
        }
    }

    FarPtr data = f.t().block(0xFF00);
    Bytes pattern(64000);
    for (std::uint32_t p = 0; p < 64000; ++p)
        pattern[p] = static_cast<std::uint8_t>(p * 13 + p / 320);
    Bytes expected;
    for (const EndCase& c : cases) {
        std::memcpy(far_bytes(data, static_cast<std::uint32_t>(c.data.size())), c.data.data(),
                    c.data.size());
        for (std::uint32_t n : c.lengths) {
            expected = pattern;
            // The plain decoders take the end from the vector's size, so they get a shortened
            // copy, while the builds get the full data in place and the length n.
            Bytes cut(c.data.begin(), c.data.begin() + n);
            DecodeStop plain =
                c.brun ? plain_brun(cut, expected.data()) : plain_lc(cut, expected.data());
            for (const Build& b : builds) {
                if (b.brun != c.brun)
                    continue;
                // Each build draws over the image of the one before it, so the pattern is restored
                // to match the start that `expected` had.
                std::memcpy(f.pixels(), pattern.data(), pattern.size());
                EXPECT_EQ(b.decode(data, n), plain)
                    << b.name << ", " << c.name << ", " << n << " bytes";
                if (std::memcmp(f.pixels(), expected.data(), 64000) != 0) {
                    std::size_t p = 0;
                    while (f.pixels()[p] == expected[p])
                        ++p;
                    ADD_FAILURE() << b.name << ", " << c.name << ", " << n << " bytes: pixel " << p
                                  << " is " << int(f.pixels()[p]) << ", the plain decoding gives "
                                  << int(expected[p]);
                }
                EXPECT_TRUE(f.guards_intact()) << b.name << ", " << c.name;
            }
        }
    }
}

} // namespace
} // namespace tandemix
