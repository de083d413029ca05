// SPDX-License-Identifier: MIT
#include "write/compress.h"

#include "anim/fli.h"
#include "tests/support/test_machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace tandemix {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Reads four bytes, lowest first: 0A 03 00 00 gives 0x030A, or 778. The vector is indexed
// unchecked, so the caller must know that at + 3 lies inside it.
std::uint32_t u32(const Bytes& b, std::size_t at)
{
    std::uint32_t v = 0;
    // The test compares before it decrements, so the body sees i = 3, 2, 1, 0 and the unsigned
    // index is never used after wrapping.
    for (std::size_t i = 4; i-- > 0;)
        v = v << 8 | b[at + i];
    return v;
}
std::uint16_t u16(const Bytes& b, std::size_t at)
{
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

// Two frames' images and Palettes in DOS memory (all 0 at first) and a work
// buffer filled with 0xCC.
struct Frames {
    // The machine has to stay the first member: members are initialised in declaration order, the
    // blocks come out of it, and the byte pointers below are taken from the blocks.
    test::TestMachine machine;
    FarPtr prev = machine.block(64000);
    FarPtr cur = machine.block(64000);
    FarPtr prev_pal = machine.block(768);
    FarPtr pal = machine.block(768);
    FarPtr buffer = machine.block(MAX_FRAME_BYTES);
    std::uint8_t* prev_px = far_bytes(prev, 64000);
    std::uint8_t* cur_px = far_bytes(cur, 64000);
    std::uint8_t* prev_rgb = far_bytes(prev_pal, 768);
    std::uint8_t* rgb = far_bytes(pal, 768);

    Frames() { std::memset(far_bytes(buffer, MAX_FRAME_BYTES), 0xCC, MAX_FRAME_BYTES); }

    // Without a previous frame both its image and its Palette are passed as FAR_NULL. The result
    // is a copy of the n bytes reported, so a test can keep one frame and build another into the
    // same buffer.
    Bytes build(std::uint16_t kind, bool with_previous = true)
    {
        std::uint32_t n = anim_compress_frame(buffer, with_previous ? prev : FAR_NULL,
                                              with_previous ? prev_pal : FAR_NULL, cur, pal, kind);
        const std::uint8_t* b = far_bytes(buffer, MAX_FRAME_BYTES);
        return Bytes(b, b + n);
    }
    // COLOR data (the bytes after the ChunkHeader) of an FLI_LC frame that
    // starts with its COLOR chunk.
    Bytes color_data(const Bytes& frame) const
    {
        // 22 is the 16-byte frame header plus the 6-byte ChunkHeader. The chunk's size counts its
        // own header, so the data ends at 16 + size: a size of 14 gives bytes 22 to 29. A frame of
        // a bare header has no size to read here.
        return Bytes(frame.begin() + 22, frame.begin() + 16 + u32(frame, 16));
    }
};

// Checks the 16 bytes in front of the chunks: total size, magic, chunk count and eight zero bytes.
// The ASSERT keeps the reads below in range, but it only leaves this helper; the calling test goes
// on.
void expect_frame_header(const Bytes& frame, int chunks, const char* name)
{
    ASSERT_GE(frame.size(), 16u) << name;
    EXPECT_EQ(u32(frame, 0), frame.size()) << name;
    EXPECT_EQ(u16(frame, 4), FLI_FRAME_MAGIC) << name;
    EXPECT_EQ(u16(frame, 6), chunks) << name;
    EXPECT_EQ(Bytes(frame.begin() + 8, frame.begin() + 16), Bytes(8, 0)) << name;
}

TEST(CompressFrame, FirstFrameCarriesTheWholePaletteAndTheImage)
{
    Frames f;
    for (int i = 0; i < 768; ++i)
        f.rgb[i] = static_cast<std::uint8_t>(i % 64);
    for (int i = 0; i < 64000; ++i)
        f.cur_px[i] = static_cast<std::uint8_t>((i / 320) / 10);
    Bytes frame = f.build(FLI_BRUN);
    expect_frame_header(frame, 2, "first frame");
    // The size 0x030A is 778: 6 bytes of header, 2 of packet count, 2 of packet and 768 of
    // colours. The single packet skips 0 entries and has the count 0, which stands for 256 because
    // the count is one byte.
    EXPECT_EQ(Bytes(frame.begin() + 16, frame.begin() + 26),
              (Bytes{0x0A, 0x03, 0x00, 0x00, 0x0B, 0x00, 0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Bytes(frame.begin() + 26, frame.begin() + 794), Bytes(f.rgb, f.rgb + 768));
    EXPECT_EQ(u16(frame, 794 + 4), FLI_BRUN);
    EXPECT_EQ(u32(frame, 794), frame.size() - 794);
    // Twenty bands of one colour: three runs per row.
    EXPECT_EQ(frame.size(), 794u + 6 + 200 * 7);

    // The same with a previous frame given: still complete.
    EXPECT_EQ(f.build(FLI_BRUN, true), frame);
    // A later frame with nothing to compare against is built complete too.
    EXPECT_EQ(f.build(FLI_LC, false), frame);
}

// Both images and both Palettes start as zeros, so whatever a case's change function sets is the
// whole difference between the two frames.
TEST(CompressFrame, LaterFramesKeepOnlyTheChunksThatChange)
{
    struct Case {
        const char* name;
        void (*change)(Frames&);
        int chunks;
        std::uint16_t first_type;
    } const cases[] = {
        {"nothing changed", [](Frames&) {}, 0, 0},
        {"only the Palette", [](Frames& f) { f.rgb[30] = 5; }, 1, FLI_COLOR},
        {"only the image", [](Frames& f) { f.cur_px[1000] = 5; }, 1, FLI_LC},
        {"both",
         [](Frames& f) {
             f.rgb[30] = 5;
             f.cur_px[1000] = 5;
         },
         2, FLI_COLOR},
    };
    for (const Case& c : cases) {
        Frames f;
        c.change(f);
        Bytes frame = f.build(FLI_LC);
        expect_frame_header(frame, c.chunks, c.name);
        // An unchanged frame is the bare 16-byte header; leaving here avoids reading a chunk type
        // beyond its end.
        if (c.chunks == 0) {
            EXPECT_EQ(frame.size(), 16u) << c.name;
            continue;
        }
        EXPECT_EQ(u16(frame, 16 + 4), c.first_type) << c.name;
        // Follows the chunk sizes from the end of the frame header. Landing exactly on the frame's
        // size shows that the sizes add up and nothing trails the last chunk.
        std::size_t at = 16;
        for (int i = 0; i < c.chunks; ++i) {
            EXPECT_EQ(u32(frame, at) % 2, 0u) << c.name << ": chunk " << i << " ends even";
            at += u32(frame, at);
        }
        EXPECT_EQ(at, frame.size()) << c.name;
    }
}

// A packet is a skip, a count and three bytes per entry. The skip counts from the end of the
// packet before: for entries 0 and 2 the second skip is 1, not 2. Only blue changes, so an entry
// must count as changed when just its third byte differs.
TEST(CompressFrame, ColorPacketsForTheChangedEntries)
{
    struct Case {
        const char* name;
        std::vector<int> entries; // entries whose blue component changes
        Bytes packets;            // the data after the packet count, pad included
        std::uint16_t packet_count;
    } const cases[] = {
        {"only entry 255", {255}, {0xFF, 0x01, 0, 0, 1, 0}, 1},
        {"entries 0 and 2", {0, 2}, {0x00, 0x01, 0, 0, 1, 0x01, 0x01, 0, 0, 1}, 2},
        {"entries 10-19 and 21-30, 20 unchanged",
         {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30},
         [] {
             Bytes b{0x0A, 0x0A};
             for (int i = 0; i < 10; ++i)
                 b.insert(b.end(), {0, 0, 1});
             b.insert(b.end(), {0x01, 0x0A});
             for (int i = 0; i < 10; ++i)
                 b.insert(b.end(), {0, 0, 1});
             return b;
         }(),
         2},
    };
    for (const Case& c : cases) {
        Frames f;
        for (int e : c.entries)
            f.rgb[3 * e + 2] = 1;
        Bytes data = f.color_data(f.build(FLI_LC));
        EXPECT_EQ(u16(data, 0), c.packet_count) << c.name;
        EXPECT_EQ(Bytes(data.begin() + 2, data.end()), c.packets) << c.name;
    }

    Frames f;
    f.rgb[3 * 255 + 2] = 1;
    // 6 bytes of header, 2 of packet count, 5 of packet and 1 of padding make 14.
    EXPECT_EQ(u32(f.build(FLI_LC), 16), 14u) << "entry 255: 7 bytes and a pad byte";
    Frames two;
    two.rgb[2] = two.rgb[8] = 1;
    // Two packets of 5 bytes give 6 + 2 + 10 = 18, already even, so there is no pad byte.
    EXPECT_EQ(u32(two.build(FLI_LC), 16), 18u) << "entries 0 and 2";

    Frames all;
    // The values run from 1 to 63 and are never 0, so every byte differs from the all-zero
    // previous Palette and one packet has to hold all 256 entries.
    for (int i = 0; i < 768; ++i)
        all.rgb[i] = static_cast<std::uint8_t>(1 + i % 63);
    Bytes frame = all.build(FLI_LC);
    EXPECT_EQ(u32(frame, 16), 778u) << "all 256 entries";
    Bytes data = all.color_data(frame);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 4), (Bytes{0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Bytes(data.begin() + 4, data.end()), Bytes(all.rgb, all.rgb + 768));
}

TEST(CompressFrame, ColorDeltaOverAnOddByteCountComparesTheLastByte)
{
    Frames f;
    f.rgb[2] = 9; // the blue of entry 0: the third byte of one entry
    FarPtr out = f.buffer;
    FarPtr end = anim_color_delta(f.prev_pal, f.pal, out, 1);
    const std::uint8_t* b = far_bytes(out, 8);
    // The data is 2 + 2 + 3 = 7 bytes, and the returned end lies after the byte that makes it
    // even. The comparison below covers the 7 data bytes only.
    EXPECT_EQ(ptr_linear(end) - ptr_linear(out), 8u);
    EXPECT_EQ(Bytes(b, b + 7), (Bytes{0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x09}));
}

// anim_color_delta's data as its steps read, entry by entry and byte by byte:
// empty when the Palettes are equal.
Bytes color_delta_steps(const Bytes& prev, const Bytes& cur)
{
    if (prev == cur)
        return {};
    // The first two bytes are held back for the packet count, which is known only after the loop.
    Bytes out(2, 0);
    std::size_t packets = 0, pos = 0, remaining = 768;
    while (remaining > 0) {
        std::size_t k = 0;
        // k counts equal bytes, not entries, and the division drops a partly equal entry. If the
        // first change is the blue of entry 5, k is 17 and skip is 5, so entry 5 goes into the
        // packet whole.
        while (k < remaining && prev[pos + k] == cur[pos + k])
            ++k;
        std::size_t skip = k / 3;
        pos += 3 * skip;
        remaining -= 3 * skip;
        // Equal entries at the end of the Palette produce no packet. This also keeps skip at 255
        // or less, so it fits its byte.
        if (remaining == 0)
            break;
        out.push_back(static_cast<std::uint8_t>(skip));
        ++packets;
        // Measures the packet without moving pos, which still marks where its colours are copied
        // from.
        std::size_t scan = pos, length = remaining, count = 0;
        for (;;) {
            std::size_t d = 0;
            // Passes over entries whose three bytes all differ. The entry where the scan stops has
            // at least one equal byte and is judged as a whole below.
            while (d < length && prev[scan + d] != cur[scan + d])
                ++d;
            count += d / 3;
            scan += 3 * (d / 3);
            length -= 3 * (d / 3);
            // Has to come before the comparison, which would otherwise read past byte 767.
            if (length == 0)
                break;
            // Only a wholly equal entry ends the packet. One with some equal bytes is added and
            // the scan resumes after it.
            if (prev[scan] == cur[scan] && prev[scan + 1] == cur[scan + 1] &&
                prev[scan + 2] == cur[scan + 2])
                break;
            ++count;
            scan += 3;
            length -= 3;
        }
        // A count of 256 is stored as 0, which happens only when one packet covers the whole
        // Palette.
        out.push_back(static_cast<std::uint8_t>(count & 0xFF));
        out.insert(out.end(), cur.begin() + static_cast<long>(pos),
                   cur.begin() + static_cast<long>(pos + 3 * count));
        pos += 3 * count;
        remaining -= 3 * count;
    }
    out[0] = static_cast<std::uint8_t>(packets & 0xFF);
    out[1] = static_cast<std::uint8_t>(packets >> 8);
    if (out.size() % 2 != 0)
        out.push_back(0);
    return out;
}

// Compares anim_color_delta with the model above on random Palettes. The fixed seed makes a
// failing trial number repeatable.
TEST(CompressFrame, ColorDeltaAgreesWithItsSteps)
{
    Frames f;
    std::mt19937 random(13);
    for (int trial = 0; trial < 2000; ++trial) {
        Bytes prev(768), cur(768);
        // With one to four values, a redrawn byte often equals the old one, giving many partly
        // changed entries. change_in_8 runs from 0, which leaves the Palettes equal, to 8, which
        // redraws every byte.
        unsigned values = 1 + static_cast<unsigned>(random() % 4);
        unsigned change_in_8 = static_cast<unsigned>(random() % 9);
        for (std::size_t i = 0; i < 768; ++i) {
            prev[i] = static_cast<std::uint8_t>(random() % values);
            cur[i] =
                random() % 8 < change_in_8 ? static_cast<std::uint8_t>(random() % values) : prev[i];
        }
        std::memcpy(f.prev_rgb, prev.data(), 768);
        std::memcpy(f.rgb, cur.data(), 768);
        FarPtr end = anim_color_delta(f.prev_pal, f.pal, f.buffer, 256);
        const std::uint8_t* b = far_bytes(f.buffer, MAX_FRAME_BYTES);
        Bytes got(b, b + (ptr_linear(end) - ptr_linear(f.buffer)));
        Bytes want = color_delta_steps(prev, cur);
        if (want.empty()) {
            // For equal Palettes the returned end is 2 bytes past the start and the model returns
            // nothing, so only the length is compared. Real data takes at least 8 bytes: 2 + 2 + 3
            // and a pad.
            EXPECT_EQ(got.size(), 2u) << "trial " << trial << ": equal Palettes";
        } else {
            EXPECT_EQ(got, want) << "trial " << trial;
        }
    }
}

// The first frame has its 778-byte COLOR chunk although the Palette equals the previous one,
// because FLI_BRUN always carries it whole here. For the later frames, 0 means no COLOR chunk and
// 14 is one changed entry.
TEST(CompressFrame, CopyTakesOverWhenTheEncoderGivesUp)
{
    std::mt19937 random(5);
    struct Case {
        const char* name;
        std::uint16_t kind;
        bool palette_changed;
        std::size_t color_chunk;
    } const cases[] = {
        {"first frame of noise", FLI_BRUN, false, 778},
        {"later frame of noise", FLI_LC, false, 0},
        {"later frame of noise with a new entry 0", FLI_LC, true, 14},
    };
    for (const Case& c : cases) {
        Frames f;
        for (int i = 0; i < 64000; ++i)
            f.cur_px[i] = static_cast<std::uint8_t>(random() | 1);
        if (c.palette_changed)
            f.rgb[0] = 7;
        Bytes frame = f.build(c.kind);
        expect_frame_header(frame, c.color_chunk == 0 ? 1 : 2, c.name);
        // 64006 is a 6-byte ChunkHeader and 64,000 raw pixels. The ASSERT must hold before the
        // slices below are taken at fixed offsets.
        ASSERT_EQ(frame.size(), 16 + c.color_chunk + 64006) << c.name;
        std::size_t copy = 16 + c.color_chunk;
        // The size bytes 06 FA 00 00 read as 0xFA06, or 64006; the type 0x10 follows.
        EXPECT_EQ(Bytes(frame.begin() + static_cast<long>(copy),
                        frame.begin() + static_cast<long>(copy) + 6),
                  (Bytes{0x06, 0xFA, 0x00, 0x00, 0x10, 0x00}))
            << c.name;
        EXPECT_EQ(Bytes(frame.begin() + static_cast<long>(copy) + 6, frame.end()),
                  Bytes(f.cur_px, f.cur_px + 64000))
            << c.name;
    }
}

} // namespace
} // namespace tandemix
