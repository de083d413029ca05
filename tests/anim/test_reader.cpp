// SPDX-License-Identifier: MIT
// The reader: opening, header checks, frame records and their failures.
#include "anim/reader.h"
#include "sys/dos.h"
#include "tests/anim/anim_fixture.h"

#include <gtest/gtest.h>

namespace tandemix {
namespace {

using test::Bytes;
using test::FliPacket;

// Copies by iterator range, so zero bytes inside the record survive and the string keeps the
// record's full length.
std::string as_string(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

TEST(AnimOpen, ChecksOnlyTheMagicWord)
{
    // These values contradict a usual 320 x 200 file, yet the open is expected to succeed: size,
    // frame count and flags are left to the caller.
    test::FliFile wide;
    wide.width = 640;
    wide.height = 480;
    wide.frames = 0;
    wide.flags = 0;
    test::FliFile bad_magic;
    bad_magic.magic = 0xAF12;
    // The bad inputs part two causes that give the same code: 127 bytes is one short of a header,
    // while 16 bytes of frame record plus 112 zeros make a full 128 and fail on the magic alone.
    struct Case {
        const char* name;
        std::string bytes;
        ResultCode expected; // RC_OK: a handle
    } cases[] = {
        {"127 bytes", test::FliFile{}.bytes().substr(0, 127), RC_BAD_TYPE},
        {"empty file", "", RC_BAD_TYPE},
        {"another magic word", bad_magic.bytes(), RC_BAD_TYPE},
        {"frame magic in the header", as_string(test::fli_frame({})) + std::string(112, '\0'),
         RC_BAD_TYPE},
        {"640 x 480, frames 0, flags 0", wide.bytes(), RC_OK},
        {"exactly 128 bytes", test::FliFile{}.bytes(), RC_OK},
    };
    for (const Case& c : cases) {
        test::AnimFixture f;
        LocalRecord<AnimHeader> header;
        ResultCode r = anim_open(f.file("a.fli", c.bytes), header.far());
        // anim_open returns either a positive DOS handle or a result code, so RC_OK in the table
        // stands for any value above zero and can't be compared directly.
        if (c.expected == RC_OK) {
            ASSERT_GT(r, 0) << c.name;
            // The position must be just past the header, because anim_read_frame reads from
            // wherever the handle stands.
            EXPECT_EQ(sys_tell(r), 128) << c.name;
            EXPECT_EQ(std::memcmp(header.get(), c.bytes.data(), 128), 0) << c.name;
            sys_close(r);
        } else {
            EXPECT_EQ(r, c.expected) << c.name;
        }
        // Holds on both paths: after a refused header the caller gets no handle, so anim_open has
        // to close the file itself.
        EXPECT_EQ(f.t().dos().open_files(), 0) << c.name;
    }
    test::AnimFixture f;
    LocalRecord<AnimHeader> header;
    EXPECT_EQ(anim_open(f.t().text(f.dir().file("missing.fli")), header.far()), RC_NOT_FOUND);
}

TEST(AnimReadFrame, FailuresLeaveTheScreenAndMemoryAsTheyWere)
{
    // Bytes 0 to 3 are the little-endian size 00010010h and bytes 4 and 5 the right magic F1FAh,
    // so only the size can fail. Less the 16-byte header it leaves 65,536, one more than a 16-bit
    // count holds.
    Bytes big_body(16, 0);
    big_body[0] = 0x10;
    big_body[2] = 0x01; // size 65,552: a body of 65,536 bytes
    big_body[4] = 0xFA;
    big_body[5] = 0xF1;
    // The record's size field still counts the byte removed here, so the header passes and the
    // body read comes up one short.
    Bytes cut = test::fli_marker(9);
    cut.resize(cut.size() - 1);
    Bytes ten = test::fli_marker(9);
    ten.resize(10);
    struct Case {
        const char* name;
        Bytes record;
        ResultCode expected;
        // A failed read doesn't rewind: 138 is 128 plus the ten bytes there were, 144 is 128 plus
        // a whole 16-byte frame header.
        std::int32_t position; // file position afterwards
    } cases[] = {
        {"no frame record", {}, RC_SHORT_READ, 128},
        {"ten bytes of a frame header", ten, RC_SHORT_READ, 138},
        {"wrong frame magic", test::fli_frame({}, {.chunks = {}, .size = {}, .magic = 0xF1FB}),
         RC_DAMAGED, 144},
        {"frame size 0", test::fli_frame({}, {.chunks = {}, .size = 0}), RC_NO_MEMORY, 144},
        {"frame size 15", test::fli_frame({test::fli_black()}, {.chunks = {}, .size = 15}),
         RC_NO_MEMORY, 144},
        {"body of 65,536 bytes", big_body, RC_NO_MEMORY, 144},
        {"body cut short by the file's end", cut, RC_SHORT_READ,
         static_cast<std::int32_t>(128 + cut.size())},
        {"frame size 16", test::fli_frame({test::fli_black()}, {.chunks = {}, .size = 16}), RC_OK,
         144},
    };
    for (const Case& c : cases) {
        test::AnimFixture f;
        // The value 7 differs from what the records would draw (0 for black, 9 for the marker). It
        // must survive the frame of size 16 too, whose empty body leaves the black chunk behind it
        // unread.
        f.fill(7, 7);
        test::FliFile file;
        file.add(c.record);
        ResultCode handle =
            anim_open(f.file("a.fli", file.bytes()), LocalRecord<AnimHeader>().far());
        ASSERT_GT(handle, 0) << c.name;
        // Counted after the open, so the comparison below covers just what anim_read_frame
        // allocates and must release on each way out.
        std::size_t blocks = f.t().machine().dos_memory().blocks_in_use();
        EXPECT_EQ(anim_read_frame(handle, f.screen(), 0), c.expected) << c.name;
        EXPECT_EQ(sys_tell(handle), c.position) << c.name;
        EXPECT_EQ(f.t().machine().dos_memory().blocks_in_use(), blocks) << c.name;
        EXPECT_EQ(f.pixels()[0], 7) << c.name;
        EXPECT_EQ(f.palette()[0], 7) << c.name;
        EXPECT_EQ(f.t().dos().open_files(), 1) << c.name << ": the reader never closes the file";
        sys_close(handle);
    }
}

TEST(AnimReadFrame, ReadsAFileWholeInOrderRingFrameLast)
{
    test::AnimFixture f;
    test::FliFile file;
    file.add(test::fli_marker(1))
        .add(test::fli_frame({}))
        .add(test::fli_marker(3))
        .add(test::fli_marker(1));
    ResultCode handle = anim_open(f.file("a.fli", file.bytes()), LocalRecord<AnimHeader>().far());
    ASSERT_GT(handle, 0);
    // The second 1 comes from the empty frame, which returns RC_OK and leaves the picture of the
    // frame before it.
    const int expected[] = {1, 1, 3, 1};
    for (int pixel : expected) {
        EXPECT_EQ(anim_read_frame(handle, f.screen(), 0), RC_OK);
        EXPECT_EQ(f.pixels()[0], pixel);
    }
    // The end of the file has no code of its own: a read there gives RC_SHORT_READ, as a cut
    // record does, so a caller has to count frames to tell them apart.
    EXPECT_EQ(anim_read_frame(handle, f.screen(), 0), RC_SHORT_READ);
    sys_close(handle);
}

TEST(AnimReadFrame, DosFailuresAndNoMemory)
{
    struct Case {
        const char* name;
        platform::DosFault fault;
        ResultCode expected;
    } cases[] = {
        // The header read is the first 3Fh call, the frame header the second.
        {"frame header read fails", {.function = 0x3F, .skip = 1}, RC_SHORT_READ},
        {"body read fails", {.function = 0x3F, .skip = 2}, RC_SHORT_READ},
        {"body read comes short",
         {.function = 0x3F, .skip = 2, .kind = platform::DosFault::Kind::short_count, .bytes = 3},
         RC_SHORT_READ},
        {"no DOS memory for the body", {.function = 0x48, .skip = 0}, RC_NO_MEMORY},
    };
    for (const Case& c : cases) {
        test::AnimFixture f;
        f.fill(7, 7);
        test::FliFile file;
        file.add(test::fli_marker(9));
        // Set before the open, so the skip counts include anim_open's own read. The 48h fault
        // skips nothing and the open must still succeed, which shows that the first allocation is
        // the one for the body.
        f.t().dos().inject(c.fault);
        ResultCode handle =
            anim_open(f.file("a.fli", file.bytes()), LocalRecord<AnimHeader>().far());
        ASSERT_GT(handle, 0) << c.name;
        std::size_t blocks = f.t().machine().dos_memory().blocks_in_use();
        EXPECT_EQ(anim_read_frame(handle, f.screen(), 0), c.expected) << c.name;
        EXPECT_EQ(f.t().machine().dos_memory().blocks_in_use(), blocks) << c.name;
        EXPECT_EQ(f.pixels()[0], 7) << c.name;
        sys_close(handle);
    }
}

} // namespace
} // namespace tandemix
