// SPDX-License-Identifier: MIT
// The chunk walk (anim_next_chunk) step by step on tiny bodies, and what the
// decoder and the reader tell an observer.
#include "anim/chunks.h"
#include "anim/decode.h"
#include "anim/reader.h"
#include "sys/dos.h"
#include "tests/anim/anim_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tandemix {
namespace {

using test::Bytes;
using test::FliPacket;

// Checks how a frame body is split into chunks and what an observer hears of it. The walk tests
// lay bytes in DOS memory, call anim_next_chunk with the place each step returns until a step is
// not CHUNK_FOUND, and compare every step with a table and with the raw bytes. The observer tests
// pass callbacks that collect into a Seen, first through the decoder alone, then through the
// reader on a real file. The last test checks the limits of a frame's size.
Bytes join(const std::vector<Bytes>& parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The body in DOS memory at offset 0 of its block.
FarPtr put_body(test::AnimFixture& f, const Bytes& body)
{
    // The 16 spare bytes mean that even an empty body asks for a block of some size.
    FarPtr block = f.t().block(static_cast<std::uint32_t>(body.size()) + 16);
    if (!body.empty())
        std::memcpy(far_bytes(block, static_cast<std::uint32_t>(body.size())), body.data(),
                    body.size());
    return block;
}

// Every step up to the first that is not CHUNK_FOUND.
std::vector<FrameChunk> walk(FarPtr body, std::uint32_t body_bytes, std::int16_t chunks)
{
    // The step that ends the walk is kept too, so a result has at least one element. CHUNK_LAST
    // also ends it, although that chunk still has data to apply.
    std::vector<FrameChunk> steps;
    ChunkPlace place{0, 0};
    for (;;) {
        steps.push_back(anim_next_chunk(body, body_bytes, chunks, place));
        if (steps.back().step != CHUNK_FOUND)
            return steps;
        place = steps.back().next;
    }
}

// One expected step. `rest` is counted from the chunk's header and not from its data: in an
// 18-byte body a chunk at offset 10 has a rest of 8.
struct Want {
    ChunkStep step;
    std::uint32_t offset; // from the body's start
    std::uint32_t size;   // the low 16 bits of the size field; 0 where no header was read
    std::uint32_t rest;   // body bytes from `offset` on
};

// Checks one step against what is wanted and against the body's bytes.
void expect_step(const FrameChunk& got, const Want& want, std::int32_t index, FarPtr body,
                 const Bytes& bytes, const std::string& name)
{
    SCOPED_TRACE(name + ", step " + std::to_string(index + 1));
    EXPECT_EQ(got.step, want.step);
    EXPECT_EQ(got.place.index, index);
    EXPECT_EQ(got.place.offset, want.offset);
    EXPECT_EQ(got.rest, want.rest);
    EXPECT_EQ(got.size, want.size);
    // Three groups of steps differ in what they fill in. An undersized chunk has had its header
    // read but yields no data; CHUNK_END and CHUNK_NO_ROOM yield neither.
    bool header = got.step == CHUNK_FOUND || got.step == CHUNK_LAST || got.step == CHUNK_UNDERSIZED;
    bool applied = got.step == CHUNK_FOUND || got.step == CHUNK_LAST;
    if (header) {
        ChunkHeader stored;
        std::memcpy(&stored, bytes.data() + want.offset, sizeof stored);
        // The stored header keeps all 32 bits of the size, while `size` above has only the low 16:
        // a field of 0x2000A shows here in full, with `size` 10.
        EXPECT_EQ(got.header.size, stored.size);
        EXPECT_EQ(got.header.type, stored.type);
    } else {
        EXPECT_EQ(got.header.size, 0u);
        EXPECT_EQ(got.header.type, 0u);
    }
    if (applied) {
        // Linear addresses are compared because the same byte can be written with different
        // segments and offsets. The offset limit of 15 then requires the normalized form, which
        // leaves the data nearly a whole segment to run in.
        EXPECT_EQ(ptr_linear(got.data), ptr_linear(body) + want.offset + 6);
        EXPECT_LE(got.data.offset, 15);
        // The data reaches to the body's end and not to the chunk's: a chunk of size 10 at the
        // start of an 18-byte body has 12 data bytes, though only 4 are its own.
        EXPECT_EQ(got.data_bytes, want.rest - 6);
        EXPECT_EQ(got.next.index, index + 1);
        // This may lie past the body's end: a size of 40 in an 18-byte body gives 40.
        EXPECT_EQ(got.next.offset, want.offset + want.size);
    } else {
        EXPECT_TRUE(ptr_is_null(got.data));
        EXPECT_EQ(got.data_bytes, 0u);
        // With nothing to apply the place stays put, so `next` repeats `place`.
        EXPECT_EQ(got.next.index, got.place.index);
        EXPECT_EQ(got.next.offset, got.place.offset);
    }
}

// Runs the walk over bodies of at most 20 bytes, one case for each way it can go on or stop. With
// chunks of 10 and 8 bytes the places are 0, 10 and 18, and the step at 18 is CHUNK_END because
// both counted chunks are taken. With a third chunk still counted, a used-up body gives
// CHUNK_NO_ROOM instead.
TEST(ChunkWalk, StepsOverTinyBodies)
{
    const Bytes ten = test::fli_chunk(14, Bytes(4, 1)); // size 10
    const Bytes eight = test::fli_chunk(12, Bytes(2, 0));
    struct Case {
        const char* name;
        Bytes body;
        std::int16_t chunks;
        std::vector<Want> steps;
    } cases[] = {
        {"two chunks that fill the body",
         join({ten, eight}),
         2,
         {{CHUNK_FOUND, 0, 10, 18}, {CHUNK_FOUND, 10, 8, 8}, {CHUNK_END, 18, 0, 0}}},
        {"bytes after the last counted chunk",
         join({ten, Bytes(4, 9)}),
         1,
         {{CHUNK_FOUND, 0, 10, 14}, {CHUNK_END, 10, 0, 4}}},
        {"a count of 0 takes none", ten, 0, {{CHUNK_END, 0, 0, 10}}},
        {"a negative count takes none", ten, -3, {{CHUNK_END, 0, 0, 10}}},
        {"more counted than held, the body used up",
         ten,
         3,
         {{CHUNK_FOUND, 0, 10, 10}, {CHUNK_NO_ROOM, 10, 0, 0}}},
        {"five bytes left: no room for a header",
         join({ten, Bytes(5, 0)}),
         2,
         {{CHUNK_FOUND, 0, 10, 15}, {CHUNK_NO_ROOM, 10, 0, 5}}},
        {"a size below the header",
         join({test::fli_chunk(14, {}, 5), ten}),
         2,
         {{CHUNK_UNDERSIZED, 0, 5, 16}}},
        {"a size of 65,536 is 0 in 16 bits",
         join({test::fli_chunk(14, Bytes(4), 0x10000), ten}),
         2,
         {{CHUNK_UNDERSIZED, 0, 0, 20}}},
        {"bits above 16 are ignored",
         join({test::fli_chunk(14, Bytes(4), 0x2000A), eight}),
         2,
         {{CHUNK_FOUND, 0, 10, 18}, {CHUNK_FOUND, 10, 8, 8}, {CHUNK_END, 18, 0, 0}}},
        {"a size past the body's end is the last chunk",
         join({test::fli_chunk(14, Bytes(4), 40), eight}),
         2,
         {{CHUNK_LAST, 0, 40, 18}}},
        {"an empty body", {}, 1, {{CHUNK_NO_ROOM, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        test::AnimFixture f;
        FarPtr body = put_body(f, c.body);
        auto bytes = static_cast<std::uint32_t>(c.body.size());
        std::vector<FrameChunk> steps = walk(body, bytes, c.chunks);
        // Has to stop the test on a mismatch, since the loop below indexes the expected steps by
        // the actual ones.
        ASSERT_EQ(steps.size(), c.steps.size()) << c.name;
        for (std::size_t i = 0; i < steps.size(); ++i)
            expect_step(steps[i], c.steps[i], static_cast<std::int32_t>(i), body, c.body, c.name);
    }
}

TEST(ChunkWalk, AfterTheLastChunkTheWalkHasEnded)
{
    test::AnimFixture f;
    Bytes body = join({test::fli_chunk(14, Bytes(4), 40), test::fli_chunk(12, Bytes(2))});
    FarPtr at = put_body(f, body);
    // The body is 10 + 8 = 18 bytes, but the first chunk claims 40, so `next` is index 1 at offset
    // 40.
    FrameChunk last = anim_next_chunk(at, 18, 2, ChunkPlace{0, 0});
    ASSERT_EQ(last.step, CHUNK_LAST);
    FrameChunk after = anim_next_chunk(at, 18, 2, last.next);
    // One of the two counted chunks is still open, so the end comes from the offset lying past the
    // body. The rest must then be 0, not 18 - 40 wrapped round.
    EXPECT_EQ(after.step, CHUNK_END);
    EXPECT_EQ(after.rest, 0u);
}

TEST(ChunkWalk, TheBodyEndsWithItsSegment)
{
    // The same bytes through a pointer whose segment ends 16 bytes after the
    // body's start: a body size of 100 is cut to 16, so that the second chunk
    // runs past the body's end.
    test::AnimFixture f;
    Bytes body = join({test::fli_chunk(14, Bytes(4)), test::fli_chunk(14, Bytes(4)),
                       test::fli_chunk(14, Bytes(4))});
    FarPtr block = put_body(f, body);
    // Keeps the subtraction in the next line from going below segment 0.
    ASSERT_GE(block.segment, 0x0FFF);
    // Moving the segment down by 0x0FFF takes off 0xFFF0 bytes and the offset adds them back, so
    // the address is the same. Only 0x10000 - 0xFFF0 = 16 bytes are left before the offset would
    // wrap.
    FarPtr late = ptr_make(0xFFF0, static_cast<std::uint16_t>(block.segment - 0x0FFF));
    ASSERT_EQ(ptr_linear(late), ptr_linear(block));
    std::vector<FrameChunk> steps = walk(late, 100, 3);
    ASSERT_EQ(steps.size(), 2u);
    expect_step(steps[0], {CHUNK_FOUND, 0, 10, 16}, 0, late, body, "segment");
    // At offset 10 the 6 bytes left just hold the header, so the chunk is found with 0 data bytes,
    // and its size of 10 makes it the last.
    expect_step(steps[1], {CHUNK_LAST, 10, 10, 6}, 1, late, body, "segment");
}

// What an observer was told, step by step.
struct Seen {
    std::vector<FrameHeader> headers;
    // Filled together with `stops`, so the same index in both describes one step.
    std::vector<FrameChunk> chunks;
    std::vector<DecodeStop> stops;
};

void seen_header(void* context, const FrameHeader& header)
{
    // The context is the Seen whose address the test put first in its FrameObserver; plain
    // function pointers have no other way to reach it.
    static_cast<Seen*>(context)->headers.push_back(header);
}

void seen_chunk(void* context, const FrameChunk& chunk, DecodeStop stop)
{
    auto* seen = static_cast<Seen*>(context);
    seen->chunks.push_back(chunk);
    seen->stops.push_back(stop);
}

TEST(FrameObserver, TheDecoderReportsEveryStepAndHowItsDataEnded)
{
    // Each chunk ends differently: nine colours from entry 250 would run to 258, past 255; the LC
    // packet leaves the last row; kind 14 is skipped; BLACK needs no data; and a COPY with 10
    // bytes falls short of an image.
    Bytes frame = test::fli_frame({
        test::fli_color({{250, std::vector<test::FliRgb>(9, {1, 1, 1})}}),
        test::fli_lc(199, {{FliPacket::repeat(100, 1, 250)}}),
        test::fli_chunk(14, {1, 2}),
        test::fli_black(),
        test::fli_chunk(16, Bytes(10)),
    });
    test::AnimFixture watched;
    Seen seen;
    const FrameObserver observer{&seen, seen_header, seen_chunk};
    watched.decode(frame, watched.screen(), 0, &observer);
    std::vector<ChunkStep> steps;
    for (const FrameChunk& c : seen.chunks)
        steps.push_back(c.step);
    // Data that stops early does not stop the walk: all five chunks are found by their sizes, and
    // the closing CHUNK_END is reported as well.
    EXPECT_EQ(steps, (std::vector<ChunkStep>{CHUNK_FOUND, CHUNK_FOUND, CHUNK_FOUND, CHUNK_FOUND,
                                             CHUNK_FOUND, CHUNK_END}));
    EXPECT_EQ(seen.stops,
              (std::vector<DecodeStop>{DECODE_PAST_PALETTE, DECODE_PAST_IMAGE, DECODE_COMPLETE,
                                       DECODE_COMPLETE, DECODE_SHORT_DATA, DECODE_COMPLETE}));
    EXPECT_TRUE(seen.headers.empty()) << "the FrameHeader is the reader's to report";

    // Watching changes nothing: the same frame without an observer, and with
    // one whose callbacks are null, draws the same.
    test::AnimFixture plain;
    plain.decode(frame);
    test::AnimFixture silent;
    const FrameObserver none{nullptr, nullptr, nullptr};
    silent.decode(frame, silent.screen(), 0, &none);
    EXPECT_EQ(std::memcmp(watched.pixels(), plain.pixels(), 64000), 0);
    EXPECT_EQ(std::memcmp(watched.palette(), plain.palette(), 768), 0);
    EXPECT_EQ(std::memcmp(silent.pixels(), plain.pixels(), 64000), 0);
    EXPECT_TRUE(watched.guards_intact());
}

TEST(FrameObserver, TheReaderShowsEachFrameHeaderBeforeItsTests)
{
    Bytes good = test::fli_frame({test::fli_lc(0, {{FliPacket::literal({7})}})});
    // The header counts 2 chunks, but the frame has no body at all, so no chunk step is expected
    // for it.
    Bytes empty = test::fli_frame({}, {.chunks = 2, .size = {}});
    Bytes damaged = test::fli_frame({}, {.chunks = {}, .size = {}, .magic = 0x1234});
    test::FliFile file;
    file.add(good).add(empty).add(damaged);
    std::string bytes = file.bytes();
    bytes += "tail";

    test::AnimFixture f;
    LocalRecord<AnimHeader> header;
    ResultCode handle = anim_open(f.file("a.fli", bytes), header.far());
    ASSERT_GT(handle, 0);
    Seen seen;
    const FrameObserver observer{&seen, seen_header, seen_chunk};
    struct Step {
        const char* name;
        ResultCode result;
        std::uint16_t magic;     // of the header shown
        std::size_t chunk_steps; // reported for the frame
    } steps[] = {
        {"a frame with one chunk", RC_OK, 0xF1FA, 2},
        {"a bare header: nothing decoded", RC_OK, 0xF1FA, 0},
        {"a wrong magic word is shown, then refused", RC_DAMAGED, 0x1234, 0},
    };
    for (const Step& s : steps) {
        // The chunk list grows over all frames, so each frame is judged by the difference; the
        // header list is emptied each time instead.
        std::size_t before = seen.chunks.size();
        seen.headers.clear();
        EXPECT_EQ(anim_read_frame(handle, f.screen(), 0, &observer), s.result) << s.name;
        ASSERT_EQ(seen.headers.size(), 1u) << s.name;
        EXPECT_EQ(seen.headers[0].magic, s.magic) << s.name;
        EXPECT_EQ(seen.chunks.size() - before, s.chunk_steps) << s.name;
    }
    // Four bytes are too few for a header: nothing is shown.
    seen.headers.clear();
    // Origin 2 counts from the file's end, so -4 lands on the first byte of "tail", wherever the
    // refused frame left the position.
    sys_seek(handle, -4, 2);
    EXPECT_EQ(anim_read_frame(handle, f.screen(), 0, &observer), RC_SHORT_READ);
    EXPECT_TRUE(seen.headers.empty());
    sys_close(handle);
}

TEST(FrameSize, FitsFromSixteenTo65551)
{
    struct Case {
        std::uint32_t size;
        // 16 is a header without a body, and 65,551 is 16 + 65,535, the largest body a 16-bit
        // count can express. 0x80000010 has 16 in its low half and is negative when read as
        // signed, so it catches a test made on a cut or signed size.
        bool fits;
    } cases[] = {{0, false},    {15, false},    {16, true},          {17, true},
                 {65551, true}, {65552, false}, {0x80000010, false}, {0xFFFFFFFF, false}};
    for (const Case& c : cases)
        EXPECT_EQ(anim_frame_size_fits(c.size), c.fits) << c.size;
}

} // namespace
} // namespace tandemix
