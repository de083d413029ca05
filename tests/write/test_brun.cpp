// SPDX-License-Identifier: MIT
#include "write/encode.h"

#include "tests/support/test_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace tandemix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Equal to 200 rows of 324 bytes, the size of a frame in which each row needs three literals. The
// 800 bytes beyond 64,000 let a test see whether the encoder wrote past its limit.
constexpr std::uint32_t OUT = 64800;
constexpr std::uint8_t UNTOUCHED = 0xCC;

// Reads one BRUN line record at `data` for a row of `width` pixels. Fails the
// test when its packets do not cover exactly the row; returns the pixels and
// the bytes the record took.
struct Line {
    Bytes pixels;
    std::size_t bytes = 0;
    bool exact = false;
};

// A record is a packet count followed by packets. A positive count n repeats one value n times,
// and a negative one is followed by -n literal pixels.
Line read_line(const std::uint8_t* data, std::size_t width)
{
    Line line;
    std::size_t at = 0;
    int packets = data[at++];
    for (int p = 0; p < packets; ++p) {
        auto n = static_cast<std::int8_t>(data[at++]);
        if (n > 0) {
            line.pixels.insert(line.pixels.end(), static_cast<std::size_t>(n), data[at++]);
        } else if (n < 0) {
            // The negation is done as int, so a count byte of 0x80 gives a literal of 128 pixels.
            std::size_t count = static_cast<std::size_t>(-n);
            line.pixels.insert(line.pixels.end(), data + at, data + at + count);
            at += count;
        } else {
            // A count of 0 covers no pixels but still has its value byte, which must be stepped
            // over to stay in line.
            ++at;
        }
    }
    line.bytes = at;
    line.exact = line.pixels.size() == width;
    return line;
}

// The shortest packet bytes for `row`, trying every packet at every position
// (memoised by position).
std::size_t shortest_by_search(const Bytes& row)
{
    std::size_t w = row.size();
    // best[p] is the cheapest cost of the pixels from p to the end. It is filled from the end
    // backwards, so best[p + n] is known when p needs it. The packet count byte is not included.
    std::vector<std::size_t> best(w + 1, 0);
    for (std::size_t p = w; p-- > 0;) {
        std::size_t b = SIZE_MAX;
        for (std::size_t n = 1; n <= 128 && p + n <= w; ++n) {
            b = std::min(b, 1 + n + best[p + n]);
        }
        // The run ends at the first pixel that differs from row[p], or at 127, the largest
        // positive count.
        for (std::size_t n = 1; n <= 127 && p + n <= w && row[p + n - 1] == row[p]; ++n) {
            b = std::min(b, 2 + best[p + n]);
        }
        best[p] = b;
    }
    return best[0];
}

// The same without memoising: every sequence of packets in turn.
std::size_t shortest_by_enumeration(const Bytes& row, std::size_t p = 0)
{
    if (p == row.size())
        return 0;
    std::size_t b = SIZE_MAX;
    bool equal = true;
    for (std::size_t n = 1; p + n <= row.size(); ++n) {
        b = std::min(b, 1 + n + shortest_by_enumeration(row, p + n));
        equal = equal && row[p + n - 1] == row[p];
        if (equal) {
            b = std::min(b, 2 + shortest_by_enumeration(row, p + n));
        }
    }
    return b;
}

// Members are initialised in the order they are declared: the blocks need the machine, and the
// byte pointers need the blocks.
struct Encoder {
    test::TestMachine machine;
    FarPtr image = machine.block(64000);
    FarPtr out = machine.block(OUT);
    std::uint8_t* px = far_bytes(image, 64000);
    std::uint8_t* out_bytes = far_bytes(out, OUT);

    Encoder() { std::memset(out_bytes, UNTOUCHED, OUT); }

    // Encodes `row` as an image one row high; the line record.
    Bytes row(const Bytes& pixels)
    {
        std::memcpy(px, pixels.data(), pixels.size());
        auto width = static_cast<std::uint16_t>(pixels.size());
        FarPtr end = anim_brun_frame(image, image, out, width, 1);
        // The length comes from the returned end, so bytes left by an earlier, longer row do not
        // matter. Rows must be at most 320 wide, since a wider one yields a null end.
        return Bytes(out_bytes, out_bytes + (ptr_linear(end) - ptr_linear(out)));
    }
};

void expect_shortest(Encoder& e, const Bytes& row, std::size_t shortest, const std::string& name)
{
    Bytes record = e.row(row);
    Line line = read_line(record.data(), row.size());
    ASSERT_TRUE(line.exact) << name;
    EXPECT_EQ(line.pixels, row) << name;
    EXPECT_EQ(line.bytes, record.size()) << name;
    // Lengths are compared and not packets, because different sequences can tie. The 1 is the
    // packet count byte.
    EXPECT_EQ(record.size(), 1 + shortest) << name;
}

TEST(Brun, RowsAreAsShortAsAnyPacketSequence)
{
    Encoder e;
    // Every row of up to 7 pixels over three values, against every sequence
    // of packets.
    for (std::size_t width = 1; width <= 7; ++width) {
        std::size_t rows = 1;
        for (std::size_t i = 0; i < width; ++i)
            rows *= 3;
        for (std::size_t code = 0; code < rows; ++code) {
            Bytes row(width);
            std::size_t c = code;
            for (std::size_t i = 0; i < width; ++i, c /= 3)
                row[i] = static_cast<std::uint8_t>(c % 3);
            expect_shortest(e, row, shortest_by_enumeration(row),
                            "small row " + std::to_string(width) + "/" + std::to_string(code));
        }
    }
}

TEST(Brun, RandomRowsAreAsShortAsTheSearchFinds)
{
    Encoder e;
    std::mt19937 random(11);
    // Rows of 320 built from stretches: runs of every length up to past the
    // packet limits, noise, and pairs, over few or many values.
    for (int trial = 0; trial < 600; ++trial) {
        Bytes row;
        int values = trial % 3 == 0 ? 2 : (trial % 3 == 1 ? 5 : 256);
        while (row.size() < 320) {
            int kind = static_cast<int>(random() % 4);
            std::size_t length = kind == 0 ? 1 + random() % 300 : 1 + random() % 12;
            for (std::size_t i = 0; i < length; ++i) {
                std::uint8_t v =
                    static_cast<std::uint8_t>(random() % static_cast<unsigned>(values));
                if (kind == 0 && i > 0)
                    v = row.back();
                if (kind == 1 && i % 2 == 1)
                    v = row.back();
                row.push_back(v);
            }
        }
        row.resize(320);
        expect_shortest(e, row, shortest_by_search(row), "random row " + std::to_string(trial));
    }
    for (int width : {127, 128, 129, 255, 256, 257, 319, 320}) {
        for (bool flat : {false, true}) {
            Bytes row(static_cast<std::size_t>(width));
            for (int x = 0; x < width; ++x)
                row[static_cast<std::size_t>(x)] = flat ? 9 : static_cast<std::uint8_t>(x);
            expect_shortest(e, row, shortest_by_search(row),
                            "width " + std::to_string(width) + (flat ? " flat" : " ramp"));
        }
    }
}

TEST(Brun, EveryRowOfAFrameIsDescribedExactly)
{
    Encoder e;
    for (int i = 0; i < 64000; ++i) {
        int x = i % 320, y = i / 320;
        e.px[i] = static_cast<std::uint8_t>(((x / 7) ^ (y / 5)) % 4 == 0 ? (x * y) % 251
                                                                         : (x / 40 + y / 25));
    }
    FarPtr end = anim_brun_frame(e.image, e.image, e.out, 320, 200);
    ASSERT_FALSE(ptr_is_null(end));
    std::size_t at = 0;
    for (int y = 0; y < 200; ++y) {
        Line line = read_line(e.out_bytes + at, 320);
        ASSERT_TRUE(line.exact) << "row " << y;
        EXPECT_EQ(line.pixels, Bytes(e.px + 320 * y, e.px + 320 * (y + 1))) << "row " << y;
        at += line.bytes;
    }
    EXPECT_EQ(ptr_linear(end) - ptr_linear(e.out), at);
}

// Images of one row repeated, the row's shortest record 320 bytes, are exactly
// the 64,000 bytes of room: the encoder must not give up on them early.
TEST(Brun, KeepsRandomImagesThatFillTheRoomExactly)
{
    Encoder e;
    std::mt19937 random(17);
    int kept = 0;
    for (int trial = 0; trial < 400 && kept < 30; ++trial) {
        // Pixels unlike their neighbours (324 bytes) with a few short runs,
        // and now and then a long one, that bring the record down.
        Bytes row(320);
        for (std::size_t x = 0; x < 320; ++x)
            row[x] = static_cast<std::uint8_t>(x % 2 + 2 * (random() % 2));
        int runs = 1 + static_cast<int>(random() % 3);
        for (int r = 0; r < runs; ++r) {
            std::size_t at = random() % 310, length = 2 + random() % (trial % 5 == 0 ? 140 : 7);
            for (std::size_t x = at; x < std::min<std::size_t>(320, at + length); ++x)
                row[x] = 9;
        }
        if (shortest_by_search(row) + 1 != 320)
            continue;
        ++kept;
        for (int y = 0; y < 200; ++y)
            std::memcpy(e.px + 320 * y, row.data(), 320);
        FarPtr end = anim_brun_frame(e.image, e.image, e.out, 320, 200);
        ASSERT_FALSE(ptr_is_null(end)) << "trial " << trial;
        EXPECT_EQ(ptr_linear(end) - ptr_linear(e.out), 64000u) << "trial " << trial;
    }
    EXPECT_GE(kept, 10) << "rows of 320 bytes found";
}

TEST(Brun, GivesUpBeyondTheRoomWithoutWritingPastIt)
{
    // 197 rows of 324 bytes (alternating pixels: three literals), two flat
    // rows of 7 (three runs) and one row of L alternating pixels followed by
    // zeros: 158 bytes for L = 151, 159 for L = 152.
    struct Case {
        const char* name;
        int alternating;
        bool kept;
    } const cases[] = {{"64,000 bytes", 151, true}, {"64,001 bytes", 152, false}};
    for (const Case& c : cases) {
        Encoder e;
        std::memset(e.px, 0, 64000);
        for (int y = 0; y < 197; ++y) {
            for (int x = 0; x < 320; ++x)
                e.px[320 * y + x] = static_cast<std::uint8_t>(1 + x % 2);
        }
        for (int x = 0; x < c.alternating; ++x)
            e.px[320 * 199 + x] = static_cast<std::uint8_t>(1 + x % 2);
        FarPtr end = anim_brun_frame(e.image, e.image, e.out, 320, 200);
        EXPECT_EQ(!ptr_is_null(end), c.kept) << c.name;
        if (c.kept) {
            EXPECT_EQ(ptr_linear(end) - ptr_linear(e.out), 64000u) << c.name;
        }
        EXPECT_EQ(e.out_bytes[64000], UNTOUCHED) << c.name;
    }

    Encoder noise;
    std::mt19937 random(3);
    for (int i = 0; i < 64000; ++i)
        noise.px[i] = static_cast<std::uint8_t>(random());
    EXPECT_TRUE(ptr_is_null(anim_brun_frame(noise.image, noise.image, noise.out, 320, 200)));
    EXPECT_TRUE(ptr_is_null(anim_brun_frame(noise.image, noise.image, noise.out, 321, 1)))
        << "wider than a frame";
}

} // namespace
} // namespace tandemix
