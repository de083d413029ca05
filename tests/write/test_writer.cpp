// SPDX-License-Identifier: MIT
#include "write/writer.h"

#include "anim/fli.h"
#include "anim/reader.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/screen.h"
#include "tests/write/write_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace tandemix {
namespace {

using platform::DosFault;
using test::Bytes;
using test::chunk_kinds;
using test::expect_same;
using test::Film;
using test::Picture;
using test::ramp_palette;
using test::read_back;
using test::ReadBack;
using test::Rig;
using test::texture;
using test::u16;
using test::u32;

// Each film is written, finished and closed, then checked three ways: the header fields on disk,
// the pictures decoded by the reader, and the chunk kinds in each frame. Decoding alone would not
// show that the writer chose the expected kind of chunk.
TEST(Writer, GeneratedFilmsReadBackFrameForFrameWithTheirRingFrame)
{
    struct Case {
        const char* name;
        Film (*make)(std::mt19937&);
        std::uint16_t later_pixels; // the pixel chunk every later frame must have, or 0
    } const cases[] = {
        {"still", test::still, 0},
        {"scrolling", test::scrolling, 0},
        {"palette cycling", test::palette_cycle, 0},
        {"noise", test::noise, FLI_COPY},
        {"a single changed pixel at each corner", test::corners, FLI_LC},
        {"rows past the LC limit", test::past_lc_limit, FLI_COPY},
        {"every pixel changed", test::every_pixel_changed, 0},
        {"random patches", test::patches, 0},
    };
    for (const Case& c : cases) {
        for (std::uint32_t seed : {1u, 2u}) {
            std::string name = std::string(c.name) + ", seed " + std::to_string(seed);
            std::mt19937 random(seed);
            Film film = c.make(random);
            Rig rig;
            ASSERT_EQ(rig.create(), RC_OK) << name;
            for (const Picture& p : film)
                ASSERT_EQ(rig.frame(p), RC_OK) << name;
            ASSERT_EQ(rig.finish(), RC_OK) << name;
            // Finishing writes the 128-byte header at the start of the file as its last step,
            // which leaves the position just behind it.
            EXPECT_EQ(sys_tell(rig.handle), 128) << name;
            rig.close();

            std::string file = rig.file();
            EXPECT_EQ(u32(file, 0), file.size()) << name;
            // The ring frame is in the file and in its size, but not in the frame count.
            EXPECT_EQ(u16(file, 6), film.size()) << name;
            EXPECT_EQ(u16(file, 14), 3) << name;

            // The number passed is one above the film.size() + 1 frames expected, which leaves
            // room for a surplus frame to show up in the count below.
            ReadBack back = read_back(rig, static_cast<int>(film.size()) + 2);
            ASSERT_EQ(back.open, RC_OK) << name;
            ASSERT_EQ(back.frames.size(), film.size() + 1) << name << ": every frame and the ring";
            EXPECT_EQ(back.end, RC_SHORT_READ) << name << ": nothing after the ring frame";
            for (std::size_t f = 0; f < film.size(); ++f) {
                expect_same(back.frames[f], film[f], name + ", frame " + std::to_string(f + 1));
            }
            // The ring frame turns the last picture back into the first, so that playback can
            // loop; decoded, it must equal the film's first picture.
            expect_same(back.frames.back(), film.front(), name + ", ring frame");

            auto kinds = chunk_kinds(file);
            ASSERT_EQ(kinds.size(), film.size() + 1) << name;
            EXPECT_EQ(kinds[0].front(), FLI_COLOR) << name;
            EXPECT_TRUE(kinds[0].back() == FLI_BRUN || kinds[0].back() == FLI_COPY) << name;
            for (std::size_t f = 1; f < kinds.size(); ++f) {
                // An empty list passes, since a frame whose picture did not change has no chunks.
                for (std::uint16_t k : kinds[f]) {
                    EXPECT_TRUE(k == FLI_COLOR || k == FLI_LC || k == FLI_COPY) << name;
                }
                // The index film.size() is the ring frame. Its chunk depends on how the last
                // picture differs from the first, so the required kind is not asked of it.
                if (c.later_pixels != 0 && f < film.size()) {
                    ASSERT_FALSE(kinds[f].empty()) << name;
                    EXPECT_EQ(kinds[f].back(), c.later_pixels) << name << ", frame " << f + 1;
                }
            }
        }
    }
}

TEST(Writer, CreatesTheProvisionalHeader)
{
    Rig rig;
    rig.dir.write("out.fli", std::string(5000, 'x')); // emptied by the create
    // A negative value shows that the word at offset 16 is stored as signed and comes back
    // unchanged.
    ASSERT_EQ(rig.create(-7), RC_OK);
    EXPECT_GT(rig.handle, 0);
    EXPECT_EQ(sys_tell(rig.handle), 128);
    rig.close();
    std::string file = rig.file();
    ASSERT_EQ(file.size(), 128u);
    EXPECT_EQ(u32(file, 0), 128u);
    EXPECT_EQ(u16(file, 4), FLI_FILE_MAGIC);
    EXPECT_EQ(u16(file, 6), 0);
    EXPECT_EQ(u16(file, 8), 320);
    EXPECT_EQ(u16(file, 10), 200);
    EXPECT_EQ(u16(file, 12), 8);
    EXPECT_EQ(u16(file, 14), 0);
    EXPECT_EQ(static_cast<std::int16_t>(u16(file, 16)), -7);
    // Bytes 18 to 127 complete the 128-byte header and must be zero.
    EXPECT_EQ(file.substr(18), std::string(110, '\0'));
}

TEST(Writer, FramesGrowTheHeaderInMemoryOnly)
{
    Rig rig;
    ASSERT_EQ(rig.create(), RC_OK);
    std::mt19937 random(3);
    Picture p{texture(320, random), ramp_palette()};
    // The first frame is complete even with a previous Screen given.
    rig.show(rig.screens[0], p);
    rig.show(rig.screens[1], p);
    // Both screens hold the same picture, so writing only the differences would give an empty
    // frame. The header's frame count of 0 has to win over the previous screen.
    ASSERT_EQ(anim_write_frame(rig.handle, rig.header, rig.screens[0], rig.screens[1]), RC_OK);
    // The header's size starts at 128, its own length, so what lies above that is the length of
    // frame 1.
    std::uint32_t first = rig.h().size - 128;
    EXPECT_EQ(rig.h().frames, 1);
    // The same picture again: a bare 16-byte frame.
    ASSERT_EQ(anim_write_frame(rig.handle, rig.header, rig.screens[1], rig.screens[0]), RC_OK);
    EXPECT_EQ(rig.h().frames, 2);
    EXPECT_EQ(rig.h().size, 128 + first + 16);

    std::string file = rig.file();
    EXPECT_EQ(u32(file, 0), 128u) << "the header on disk is not rewritten";
    EXPECT_EQ(u16(file, 6), 0);
    auto kinds = chunk_kinds(file);
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0], (std::vector<std::uint16_t>{FLI_COLOR, FLI_BRUN}));
    // The first chunk follows the 16-byte frame header. Its 778 bytes are 6 of chunk header, 2 of
    // packet count, 2 of skip and colour count, and 256 times 3 colour bytes.
    EXPECT_EQ(u32(file, 128 + 16), 778u) << "the whole Palette";
    EXPECT_TRUE(kinds[1].empty());
    // An empty frame is its header alone: length 16, the magic 0xF1FA with its low byte first, a
    // chunk count of 0 and 8 zero bytes. The explicit length is needed because the literal
    // contains zero bytes.
    EXPECT_EQ(file.substr(128 + first), std::string("\x10\0\0\0\xFA\xF1\0\0\0\0\0\0\0\0\0\0", 16));
    rig.close();
}

// With a single frame the last picture is also the first, so the ring frame has nothing to change
// and shrinks to its 16-byte header. The count stays at 1.
TEST(Writer, OneFrameFileGetsAnEmptyRingFrame)
{
    Rig rig;
    ASSERT_EQ(rig.create(), RC_OK);
    std::mt19937 random(4);
    ASSERT_EQ(rig.frame({texture(320, random), ramp_palette()}), RC_OK);
    std::uint32_t first = rig.h().size - 128;
    ASSERT_EQ(rig.finish(), RC_OK);
    rig.close();
    std::string file = rig.file();
    EXPECT_EQ(u16(file, 6), 1);
    EXPECT_EQ(u32(file, 0), 128 + first + 16);
    EXPECT_EQ(file.size(), 128 + first + 16);
}

TEST(Writer, LaterFrameWithoutPreviousIsWrittenComplete)
{
    std::mt19937 random(5);
    Film film = test::patches(random);
    Rig rig;
    ASSERT_EQ(rig.create(), RC_OK);
    for (std::size_t f = 0; f < film.size(); ++f) {
        // The two screens take turns, so while one is filled with picture f the other still holds
        // picture f - 1 and can serve as the previous one.
        FarPtr screen = rig.screens[f % 2];
        rig.show(screen, film[f]);
        // Index 5, reported as frame 6, is given no previous screen, although the file already has
        // frames.
        FarPtr previous = f == 5 ? FAR_NULL : rig.screens[(f + 1) % 2];
        ASSERT_EQ(anim_write_frame(rig.handle, rig.header, screen, f == 0 ? FAR_NULL : previous),
                  RC_OK);
    }
    // No last Screen for the ring frame either: it is complete too.
    ASSERT_EQ(anim_finish(rig.handle, rig.header, FAR_NULL, rig.work), RC_OK);
    rig.close();
    auto kinds = chunk_kinds(rig.file());
    const std::string file = rig.file();
    // Each frame begins with its own length, so adding that length leads from one frame header to
    // the next, starting behind the file header.
    std::size_t at = 128;
    for (std::size_t f = 0; f <= film.size(); ++f) {
        if (f == 5 || f == film.size()) {
            EXPECT_EQ(kinds[f], (std::vector<std::uint16_t>{FLI_COLOR, FLI_BRUN}))
                << "frame " << f + 1;
            EXPECT_EQ(u32(file, at + 16), 778u) << "frame " << f + 1 << ": the whole Palette";
        }
        at += u32(file, at);
    }
    ReadBack back = read_back(rig, 100);
    // A complete frame in the middle must not disturb the ones after it, which are differences
    // again; decoding the whole film shows that they still build on the right picture.
    ASSERT_EQ(back.frames.size(), film.size() + 1);
    for (std::size_t f = 0; f < film.size(); ++f)
        expect_same(back.frames[f], film[f], "frame " + std::to_string(f + 1));
    expect_same(back.frames.back(), film.front(), "ring frame");
}

TEST(Writer, RefusesAFrameBeyondTheFrameCount)
{
    Rig rig;
    ASSERT_EQ(rig.create(), RC_OK);
    Picture p;
    ASSERT_EQ(rig.frame(p), RC_OK);
    // Setting the count in memory reaches the limit without writing that many frames.
    rig.h().frames = ANIM_MAX_FRAMES;
    AnimHeader before = rig.h();
    EXPECT_EQ(rig.frame(p), RC_SHORT_WRITE);
    EXPECT_EQ(std::memcmp(&before, &rig.h(), sizeof before), 0) << "header unchanged";
    EXPECT_EQ(rig.file().size(), before.size) << "nothing written";
    // The ring frame adds no frame and still goes.
    EXPECT_EQ(rig.finish(), RC_OK);
    rig.close();
}

TEST(Writer, FinishingAFileWithoutFramesFailsAndLeavesItWritable)
{
    Rig rig;
    ASSERT_EQ(rig.create(), RC_OK);
    // The finish has to read frame 1 to build the ring frame, and an empty file ends before it.
    EXPECT_EQ(rig.finish(), RC_SHORT_READ);
    // The file equals its own first 128 bytes only if it is no longer than that, so nothing was
    // appended behind the header.
    EXPECT_EQ(rig.file(), rig.file().substr(0, 128));
    EXPECT_EQ(u16(rig.file(), 14), 0) << "header on disk provisional";
    // The handle is back at the end: frames and a finish still work.
    std::mt19937 random(6);
    Film film = test::still(random);
    for (const Picture& p : film)
        ASSERT_EQ(rig.frame(p), RC_OK);
    EXPECT_EQ(rig.finish(), RC_OK);
    rig.close();
    EXPECT_EQ(read_back(rig, 100).frames.size(), film.size() + 1);
}

// ---- failure paths ----

TEST(WriterFailures, CreateThatCannotCreateOrWriteTheHeader)
{
    {
        // The directory does not exist, so the create itself fails and no handle may be left open.
        Rig rig;
        FarPtr missing = rig.machine.text(rig.dir.file("no/such/dir.fli"));
        EXPECT_EQ(anim_create(missing, rig.header, 1), RC_CANT_CREATE);
        EXPECT_EQ(rig.dos().open_files(), 0);
    }
    struct Case {
        const char* name;
        DosFault fault;
    } const cases[] = {
        {"header write comes short",
         {.function = 0x40, .kind = DosFault::Kind::short_count, .bytes = 100}},
        {"header write fails", {.function = 0x40, .kind = DosFault::Kind::fail, .error = 5}},
    };
    for (const Case& c : cases) {
        Rig rig;
        // 0x40 is the DOS write call, and the header is the first thing that a create writes, so
        // the fault meets it.
        rig.dos().inject(c.fault);
        EXPECT_EQ(rig.create(), RC_SHORT_WRITE) << c.name;
        // A failed create gives the caller nothing to clean up: it closes its handle and removes
        // the partial file itself.
        EXPECT_EQ(rig.dos().open_files(), 0) << c.name << ": closed";
        EXPECT_FALSE(std::filesystem::exists(rig.path)) << c.name << ": removed";
    }
}

TEST(WriterFailures, ShortFrameWriteIsCountedAndEndsTheFile)
{
    Rig rig;
    ASSERT_EQ(rig.create(), RC_OK);
    std::mt19937 random(7);
    Film film = test::patches(random);
    ASSERT_EQ(rig.frame(film[0]), RC_OK);
    AnimHeader before = rig.h();
    // Only 10 bytes of the next write reach the file, while the writer asked for the whole frame.
    rig.dos().inject({.function = 0x40, .kind = DosFault::Kind::short_count, .bytes = 10});
    EXPECT_EQ(rig.frame(film[1]), RC_SHORT_WRITE);
    // The header grows by the full frame length, not by the 10 bytes written. That leaves its size
    // different from the file's end, which is how the damage stays visible to later calls.
    std::uint32_t frame_length = rig.h().size - before.size;
    EXPECT_GT(frame_length, 10u);
    EXPECT_EQ(rig.h().frames, 2) << "counted all the same";
    EXPECT_EQ(rig.file().size(), before.size + 10);

    // The file holds less than the header counts: no frame and no finish
    // goes after it, and nothing more is written.
    AnimHeader counted = rig.h();
    EXPECT_EQ(rig.frame(film[2]), RC_SHORT_WRITE);
    EXPECT_EQ(rig.finish(), RC_SHORT_WRITE);
    EXPECT_EQ(std::memcmp(&counted, &rig.h(), sizeof counted), 0);
    EXPECT_EQ(rig.file().size(), before.size + 10);
    EXPECT_EQ(u16(rig.file(), 14), 0) << "header on disk provisional";
    rig.close();
}

TEST(WriterFailures, FinishFailures)
{
    // In anim_finish the DOS calls come in this order: seek (the position),
    // seek to 128, reads of frame 1, seek back, seek (the position, in the
    // ring frame's append), write of the ring frame, seek to 0, header write.
    struct Case {
        const char* name;
        // 0x42 is the DOS seek, 0x3F the read and 0x40 the write. skip lets that many calls of the
        // function pass first, so a seek with skip 2 hits the third one, the seek back to the end.
        DosFault fault;
        ResultCode result;
        // Tells whether the header's size in memory has grown by the ring frame. That happens once
        // its write has been tried, even if the write came short, but not if the finish stopped
        // before it.
        bool ring_counted;
    } const cases[] = {
        {"position unknown", {.function = 0x42, .skip = 0}, RC_SEEK_FAILED, false},
        {"seek to frame 1", {.function = 0x42, .skip = 1}, RC_SEEK_FAILED, false},
        {"seek back to the end", {.function = 0x42, .skip = 2}, RC_SEEK_FAILED, false},
        {"position unknown for the ring frame",
         {.function = 0x42, .skip = 3},
         RC_SHORT_WRITE,
         false},
        {"seek to the header", {.function = 0x42, .skip = 4}, RC_SEEK_FAILED, true},
        {"frame 1 read short",
         {.function = 0x3F, .kind = DosFault::Kind::short_count, .bytes = 4},
         RC_SHORT_READ,
         false},
        {"ring frame write short",
         {.function = 0x40, .kind = DosFault::Kind::short_count, .bytes = 20},
         RC_SHORT_WRITE,
         true},
        {"header write short",
         {.function = 0x40, .skip = 1, .kind = DosFault::Kind::short_count, .bytes = 50},
         RC_SHORT_WRITE,
         true},
    };
    for (const Case& c : cases) {
        Rig rig;
        std::mt19937 random(8);
        Film film = test::patches(random);
        ASSERT_EQ(rig.create(), RC_OK) << c.name;
        for (const Picture& p : film)
            ASSERT_EQ(rig.frame(p), RC_OK) << c.name;
        AnimHeader before = rig.h();
        std::string file_before = rig.file();
        // The fault is set only after the frames are written, so its skip counts calls of the
        // finish alone.
        rig.dos().inject(c.fault);
        EXPECT_EQ(rig.finish(), c.result) << c.name;
        EXPECT_EQ(rig.h().frames, before.frames) << c.name;
        EXPECT_EQ(rig.h().size > before.size, c.ring_counted) << c.name;
        std::string file = rig.file();
        // This picks out the header write, the second write of a finish. Its first 50 bytes are
        // new and the remaining 78 of the 128 are still the provisional ones; in the other cases
        // the header on disk is untouched.
        if (c.fault.function == 0x40 && c.fault.skip == 1) {
            EXPECT_NE(file.substr(0, 50), file_before.substr(0, 50))
                << c.name << ": partly rewritten";
            EXPECT_EQ(file.substr(50, 78), file_before.substr(50, 78)) << c.name;
        } else {
            EXPECT_EQ(file.substr(0, 128), file_before.substr(0, 128)) << c.name << ": provisional";
        }
        // A finish does not close the handle, whether it succeeds or fails; that stays with the
        // caller.
        EXPECT_EQ(rig.dos().open_files(), 1) << c.name << ": the file stays open";
        rig.close();
    }
}

TEST(WriterFailures, NoMemoryForTheWorkBuffer)
{
    Rig rig;
    ASSERT_EQ(rig.create(), RC_OK);
    // Flat pictures: frame 1 is small, so that the reader finds room for it.
    Film film;
    for (int f = 0; f < 4; ++f)
        film.push_back({Bytes(64000, static_cast<std::uint8_t>(f)), ramp_palette(f)});
    ASSERT_EQ(rig.frame(film[0]), RC_OK);

    // Leave DOS memory with room for the reader's body of frame 1 but not for
    // a work buffer.
    auto& memory = rig.machine.machine().dos_memory();
    std::uint16_t largest = 0;
    // This takes all but 2048 units of the largest free block. The rest must hold the compressed
    // frame 1 but not a work buffer, so the finish gets past its read and fails at the ring frame.
    std::uint16_t rest =
        memory.allocate(static_cast<std::uint16_t>(memory.largest_free() - 2048), largest);
    ASSERT_NE(rest, 0);
    AnimHeader before = rig.h();
    std::size_t length = rig.file().size();
    EXPECT_EQ(rig.frame(film[1]), RC_NO_MEMORY);
    EXPECT_EQ(std::memcmp(&before, &rig.h(), sizeof before), 0) << "header unchanged";
    EXPECT_EQ(rig.file().size(), length) << "nothing written";
    --rig.written; // the frame did not go

    // The failed finish leaves the header as it was, so the file can still take more frames and a
    // second finish.
    EXPECT_EQ(rig.finish(), RC_NO_MEMORY) << "no buffer for the ring frame";
    EXPECT_EQ(std::memcmp(&before, &rig.h(), sizeof before), 0);
    // Without a work screen from the caller the finish needs memory for one of its own, and there
    // is none.
    EXPECT_EQ(anim_finish(rig.handle, rig.header, rig.last(), FAR_NULL), RC_NO_MEMORY)
        << "no work screen";

    // With the memory back, the same file takes its frames and its finish.
    ASSERT_TRUE(memory.release(rest));
    // Starts at index 1 because the earlier attempt at that picture was refused and left nothing
    // in the file.
    for (std::size_t f = 1; f < film.size(); ++f)
        ASSERT_EQ(rig.frame(film[f]), RC_OK);
    EXPECT_EQ(rig.finish(), RC_OK);
    rig.close();
    ReadBack back = read_back(rig, 100);
    ASSERT_EQ(back.frames.size(), film.size() + 1);
    expect_same(back.frames.back(), film.front(), "ring frame");
}

TEST(WriterFailures, FramesAfterAFinishAreRefused)
{
    Rig rig;
    ASSERT_EQ(rig.create(), RC_OK);
    Picture p;
    ASSERT_EQ(rig.frame(p), RC_OK);
    ASSERT_EQ(rig.finish(), RC_OK);
    std::string finished = rig.file();
    // The picture is changed so that the refused frame would have had something to write.
    p.pixels[5] = 1;
    EXPECT_EQ(rig.frame(p), RC_SHORT_WRITE);
    EXPECT_EQ(rig.finish(), RC_SHORT_WRITE);
    // The finish left the position at 128, exactly where frame 1 begins, so a frame written from
    // there would land on top of it.
    EXPECT_EQ(rig.file(), finished) << "frame 1 not overwritten";
    rig.close();
}

TEST(WriterFailures, ScreensOfAnotherShapeAreRefusedBeforeAnythingIsWritten)
{
    // A real 100 x 100 memory screen, and 320 x 200 ones whose record says
    // another shape; the writer would otherwise take 64,000 bytes from each.
    struct Case {
        const char* name;
        std::function<void(Screen&)> change; // null: a 100 x 100 screen of its own
    } const cases[] = {
        {"100 x 100", nullptr},
        {"height 100", [](Screen& s) { s.height = 100; }},
        {"rows of 640 bytes", [](Screen& s) { s.row_bytes = 640; }},
        {"pixel area of 16 bytes", [](Screen& s) { s.pixel_bytes = 16; }},
    };
    // The failure messages print these as numbers, from 0 for SCREEN to 3 for LAST.
    enum Role { SCREEN, PREVIOUS, WORK, LAST };
    for (const Case& c : cases) {
        for (Role role : {SCREEN, PREVIOUS, WORK, LAST}) {
            std::string name = std::string(c.name) + " as screen " + std::to_string(role);
            Rig rig;
            ASSERT_EQ(rig.create(), RC_OK) << name;
            Picture p;
            p.pixels[7] = 9;
            ASSERT_EQ(rig.frame(p), RC_OK) << name;
            FarPtr odd = scr_alloc(0, 0, 100, 100);
            ASSERT_FALSE(ptr_is_null(odd));
            // For the altered shapes the small screen is replaced by a full 320 x 200 one, and the
            // change is made directly in its record in DOS memory. The pixels are really there;
            // only the record says otherwise.
            if (c.change) {
                scr_free(odd);
                odd = scr_alloc_frame();
                ASSERT_FALSE(ptr_is_null(odd));
                Screen* s = far_record<Screen>(odd);
                c.change(*s);
            }
            AnimHeader before = rig.h();
            std::string file = rig.file();
            // Counted after the odd screen is allocated, so a difference later can only come from
            // blocks that the refused call took and kept.
            std::size_t blocks = rig.machine.machine().dos_memory().blocks_in_use();
            ResultCode r = RC_OK;
            switch (role) {
            case SCREEN: r = anim_write_frame(rig.handle, rig.header, odd, rig.last()); break;
            // The work screen stands in as a valid current screen, so the odd previous one is the
            // only reason to refuse.
            case PREVIOUS: r = anim_write_frame(rig.handle, rig.header, rig.work, odd); break;
            case WORK: r = anim_finish(rig.handle, rig.header, rig.last(), odd); break;
            case LAST: r = anim_finish(rig.handle, rig.header, odd, rig.work); break;
            }
            EXPECT_EQ(r, RC_WRONG_RES) << name;
            EXPECT_EQ(std::memcmp(&before, &rig.h(), sizeof before), 0) << name;
            EXPECT_EQ(rig.file(), file) << name << ": nothing written";
            // The position must still be at the end of the file, which is the header's size, or
            // the finish below could not append there.
            EXPECT_EQ(sys_tell(rig.handle), static_cast<std::int32_t>(before.size)) << name;
            EXPECT_EQ(rig.machine.machine().dos_memory().blocks_in_use(), blocks) << name;
            // The file still takes its finish.
            EXPECT_EQ(rig.finish(), RC_OK) << name;
            rig.close();
            ReadBack back = read_back(rig, 10);
            // The single frame and its ring frame; the refused call added neither.
            ASSERT_EQ(back.frames.size(), 2u) << name;
            expect_same(back.frames[0], p, name);
            scr_free(odd);
        }
    }
}

// Files past 2 GiB, up to the 4 GiB less a byte that the header's size
// counts, without writing gigabytes: the file's end is moved out over a hole
// (a sparse file), the header's size with it, and frames of noise (about
// 64 KB each) are appended there.
TEST(WriterLimits, FramesGoOnPastTwoGibibytesAndStopBeforeFour)
{
    struct Case {
        const char* name;
        // 0x7FFF8000 is 32 KB below 2 GiB, so a frame of about 64 KB crosses that line. With
        // 100,000 bytes left below the limit one such frame fits and the second does not; with
        // 1,000 left not even the first does.
        std::uint32_t end;     // where the file ends before the frames
        ResultCode results[2]; // of the two frames appended there
    } const cases[] = {
        {"across 2 GiB", 0x7FFF8000u, {RC_OK, RC_OK}},
        {"past 2 GiB", 0x80000000u, {RC_OK, RC_OK}},
        // Room for one frame of noise, not two.
        {"up to 4 GiB", 0xFFFFFFFFu - 100000, {RC_OK, RC_SHORT_WRITE}},
        {"at 4 GiB", 0xFFFFFFFFu - 1000, {RC_SHORT_WRITE, RC_SHORT_WRITE}},
    };
    for (const Case& c : cases) {
        Rig rig;
        std::mt19937 random(5);
        Film film = test::noise(random);
        ASSERT_GE(film.size(), 2u);
        ASSERT_EQ(rig.create(), RC_OK) << c.name;
        // DOS seeks from the start by a signed offset: past 2 GiB in two steps.
        const std::uint32_t first = std::min<std::uint32_t>(c.end, 0x7FFFFFFF);
        ASSERT_EQ(sys_seek(rig.handle, static_cast<std::int32_t>(first), 0),
                  static_cast<std::int32_t>(first))
            << c.name;
        // The second step is relative to the current position, and even for the largest end the
        // remaining distance fits a signed offset. The position returned is compared as signed
        // too, so it is negative from 2 GiB on. For an end below 2 GiB this step is 0.
        ASSERT_EQ(sys_seek(rig.handle, static_cast<std::int32_t>(c.end - first), 1),
                  static_cast<std::int32_t>(c.end))
            << c.name;
        // The header's size has to match the moved position, because a frame is refused when the
        // two disagree.
        rig.h().size = c.end;
        for (int i = 0; i < 2; ++i) {
            const std::uint32_t before = rig.h().size;
            // A seek alone does not lengthen a file, so before the first write this is still the
            // length of the header and not c.end.
            const auto length_before = std::filesystem::file_size(rig.dir.file("out.fli"));
            EXPECT_EQ(rig.frame(film[static_cast<std::size_t>(i)]), c.results[i])
                << c.name << ", frame " << i + 1;
            const auto length = std::filesystem::file_size(rig.dir.file("out.fli"));
            if (c.results[i] == RC_OK) {
                EXPECT_GT(rig.h().size, before) << c.name << ", frame " << i + 1;
                // The write behind the hole extends the file, and from then on its length and the
                // header's size agree.
                EXPECT_EQ(length, rig.h().size) << c.name << ", frame " << i + 1;
            } else {
                // Nothing written, nothing counted.
                EXPECT_EQ(rig.h().size, before) << c.name << ", frame " << i + 1;
                EXPECT_EQ(length, length_before) << c.name << ", frame " << i + 1;
            }
        }
        rig.close();
    }
}

// A file past 2 GiB finishes: frame 1 is read back from the start and the
// ring frame appended at the end, where a seek from the start cannot reach.
TEST(WriterLimits, AFilePastTwoGibibytesFinishes)
{
    Rig rig;
    std::mt19937 random(5);
    Film film = test::noise(random);
    ASSERT_GE(film.size(), 2u);
    ASSERT_EQ(rig.create(), RC_OK);
    // Frame 1 is written at its real place before the end is moved, since the finish reads it back
    // from offset 128.
    ASSERT_EQ(rig.frame(film[0]), RC_OK);
    // The end moved out over a hole, past 2 GiB, the header's size with it.
    const std::uint32_t end = 0x80001000u;
    const std::int32_t here = sys_tell(rig.handle);
    // A single relative seek is enough here: frame 1 is noise of about 64 KB, so the distance left
    // to 0x80001000 is below 2 GiB and fits the signed offset.
    ASSERT_EQ(
        sys_seek(rig.handle, static_cast<std::int32_t>(end - static_cast<std::uint32_t>(here)), 1),
        static_cast<std::int32_t>(end));
    rig.h().size = end;
    ASSERT_EQ(rig.frame(film[1]), RC_OK);
    const std::uint32_t before_ring = rig.h().size;
    ASSERT_EQ(rig.finish(), RC_OK);
    rig.close();
    EXPECT_GT(rig.h().size, before_ring);
    EXPECT_EQ(std::filesystem::file_size(rig.dir.file("out.fli")), rig.h().size);
    // The header on disk says finished, with the size that the file has.
    std::ifstream in(rig.dir.file("out.fli"), std::ios::binary);
    std::string header(128, '\0');
    in.read(header.data(), 128);
    EXPECT_EQ(test::u32(header, 0), rig.h().size);
    // The mask looks at the finished flag alone, whatever other bits the word holds.
    EXPECT_EQ(test::u16(header, 14) & FLI_FINISHED, FLI_FINISHED);
}

} // namespace
} // namespace tandemix
