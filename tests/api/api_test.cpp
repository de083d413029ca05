// SPDX-License-Identifier: MIT
// The C++ API against the library it wraps: every frame it reads is the one
// the library's own reader draws, every file it writes is the file the
// library's own writer makes, and every failure carries the library's code.
#include "tandemix/flc.hpp"
#include "tandemix/fli.hpp"

#include "anim/fli.h"
#include "anim/reader.h"
#include "api/api_output.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/screen.h"
#include "tests/support/fli_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/voc_builder.h"
#include "walk/flc_walk.h"
#include "walk/fli_walk.h"
#include "write/writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ranges>
#include <sys/stat.h>
#include <thread>

namespace tandemix {
namespace {

using test::Bytes;
using test::FliFile;
using test::TempDir;

// Reads and writes the same films twice, through FliReader and FliWriter and by hand through the
// anim_ calls, and compares the results. faithful_read and api_read both give lists of Shown,
// while files from faithful_write and FliWriter are compared byte for byte. The by-hand helpers
// put a Machine::Scope in place before they allocate or open anything. Tables of cases feed the
// loops, and sweep and noise supply the pictures. Later tests turn to error texts, refused calls,
// threads and the size limit. The assertion here keeps FliReader usable as an input range.
static_assert(std::ranges::input_range<FliReader>);

// What a frame shows: its pixels and 6-bit palette, and whether it is the ring frame.
struct Shown {
    Bytes pixels;
    Bytes palette;
    // Part of the comparison as well: two equal pictures differ if only one of them is marked as
    // the ring frame.
    bool ring = false;
    bool operator==(const Shown&) const = default;
};

// Every frame that the library's reader draws in one pass, read by hand on a
// machine of the test's own; stops at the first failure and gives its code.
std::vector<Shown> faithful_read(const std::string& path, ResultCode& failure)
{
    // A machine with a virtual clock, made current by the scope for the rest of the function. Each
    // call starts on a new one, so nothing is left over from an earlier read.
    platform::Machine machine({}, std::make_unique<platform::VirtualClock>());
    platform::Machine::Scope scope(machine);
    FarPtr name = mem_alloc_text(path);
    FarPtr header = mem_alloc(sizeof(AnimHeader));
    FarPtr screen = scr_alloc_frame();
    const Screen* s = far_record<Screen>(screen);
    // Frames draw on top of what the screen holds, so it has to start black. Otherwise a first
    // frame that draws little or nothing would show whatever the memory held.
    std::memset(far_bytes(s->pixels, SCREEN_PIXELS), 0, SCREEN_PIXELS);
    std::memset(far_bytes(s->palette, PALETTE_BYTES), 0, PALETTE_BYTES);
    std::vector<Shown> shown;
    failure = anim_open(name, header);
    // anim_open returns one number for two things: below zero an error code, else the file handle.
    // On an error there is no handle to close.
    if (failure < 0) {
        return shown;
    }
    std::int16_t handle = failure;
    int frames = far_record<AnimHeader>(header)->frames;
    // The ring frame is a record beyond the header's count, so a count of 3 means 4 records. A
    // count of 0 means frame 1 alone, with no ring frame.
    int records = frames == 0 ? 1 : frames + 1;
    failure = RC_OK;
    for (int i = 0; i < records; ++i) {
        ResultCode result = anim_read_frame(handle, screen, 0);
        if (result != RC_OK) {
            // The frames read so far are kept and returned along with the code.
            failure = result;
            break;
        }
        const std::uint8_t* p = far_bytes(s->pixels, SCREEN_PIXELS);
        const std::uint8_t* c = far_bytes(s->palette, PALETTE_BYTES);
        // The bytes are copied out, since the next record is drawn on the same screen. With a
        // count of 3 the record at i = 3 is the ring frame; with a count of 0, i == frames holds
        // at i = 0, and the first test keeps frame 1 from being marked.
        shown.push_back(
            {Bytes(p, p + SCREEN_PIXELS), Bytes(c, c + PALETTE_BYTES), frames != 0 && i == frames});
    }
    sys_close(handle);
    return shown;
}

std::vector<Shown> api_read(const std::string& path)
{
    FliReader reader(path);
    std::vector<Shown> shown;
    for (const FliFrame& frame : reader) {
        // index() counts from 0 and must keep step with the frames handed out, the ring frame
        // included.
        EXPECT_EQ(frame.index(), static_cast<int>(shown.size()));
        // Copies the frame's bytes, so the list can be compared after the reader is gone.
        shown.push_back({Bytes(frame.pixels().begin(), frame.pixels().end()),
                         Bytes(frame.palette().begin(), frame.palette().end()), frame.is_ring()});
    }
    return shown;
}

// Read in binary, byte for byte. A file that can't be opened gives an empty string, so two missing
// files would compare as equal.
std::string file_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A picture of its own for frame `f` of a film: a bar sweeping over a gradient.
struct Picture {
    Bytes pixels = Bytes(FliFrame::PIXEL_BYTES);
    Bytes palette = Bytes(FliFrame::PALETTE_BYTES);
};

Picture sweep(int f, bool palette_moves)
{
    Picture p;
    auto step = static_cast<std::size_t>(f);
    for (std::size_t i = 0; i < 256; ++i) {
        // i / 4 spreads the 256 colours over the 6-bit range 0 to 63; each component written in
        // this loop stays within it, as the writer refuses anything above 63.
        p.palette[3 * i] = static_cast<std::uint8_t>(i / 4);
        // With palette_moves the green part shifts by one each frame, so every frame has a palette
        // of its own; without it the palette is the same for any f.
        p.palette[3 * i + 1] = static_cast<std::uint8_t>(palette_moves ? (i + step) % 64 : 0);
        p.palette[3 * i + 2] = static_cast<std::uint8_t>(63 - i / 4);
    }
    for (std::size_t y = 0; y < 200; ++y) {
        for (std::size_t x = 0; x < 320; ++x) {
            // The bar is 20 pixels wide and moves 9 a frame: frame 0 covers columns 0 to 19, frame
            // 11 columns 99 to 118.
            bool bar = x >= step * 9 && x < step * 9 + 20;
            // The gradient's largest value is (319 + 199) * 255 / 519 = 254, so 255 belongs to the
            // bar alone.
            p.pixels[y * 320 + x] = bar ? 255 : static_cast<std::uint8_t>((x + y) * 255 / 519);
        }
    }
    return p;
}

Picture noise(int f)
{
    Picture p;
    // A fixed seed for each frame number makes the noise differ between frames and repeat exactly
    // from run to run, which the byte comparison of two written files needs.
    std::uint32_t state = 12345u + static_cast<std::uint32_t>(f);
    for (std::uint8_t& v : p.pixels) {
        state = state * 1103515245u + 12345u;
        // Takes the top byte of the state. The low bits of a generator like this one repeat after
        // short cycles and would give patterns instead of noise.
        v = static_cast<std::uint8_t>(state >> 24);
    }
    for (std::size_t i = 0; i < p.palette.size(); ++i) {
        p.palette[i] = static_cast<std::uint8_t>((i * 7 + static_cast<std::size_t>(f)) % 64);
    }
    return p;
}

// The same film written by hand through the library's writer.
void faithful_write(const std::string& path, const std::vector<Picture>& film, int speed)
{
    platform::Machine machine({}, std::make_unique<platform::VirtualClock>());
    platform::Machine::Scope scope(machine);
    FarPtr name = mem_alloc_text(path);
    FarPtr header = mem_alloc(sizeof(AnimHeader));
    // Two screens take turns, so the frame before stays whole while the next one is filled in.
    // With a single screen each frame would be compared with itself.
    FarPtr screens[2] = {scr_alloc_frame(), scr_alloc_frame()};
    FarPtr work = scr_alloc_frame();
    std::int16_t file = anim_create(name, header, static_cast<std::int16_t>(speed));
    ASSERT_GT(file, 0);
    // The first frame has no predecessor and says so with a null pointer.
    FarPtr previous = FAR_NULL;
    for (std::size_t f = 0; f < film.size(); ++f) {
        const Screen* s = far_record<Screen>(screens[f % 2]);
        std::memcpy(far_bytes(s->pixels, SCREEN_PIXELS), film[f].pixels.data(), SCREEN_PIXELS);
        std::memcpy(far_bytes(s->palette, PALETTE_BYTES), film[f].palette.data(), PALETTE_BYTES);
        ASSERT_EQ(anim_write_frame(file, header, screens[f % 2], previous), RC_OK);
        previous = screens[f % 2];
    }
    // Runs once, after the last frame, which it gets along with a spare screen. The file is
    // complete only after this call, so it has to come before the close.
    ASSERT_EQ(anim_finish(file, header, previous, work), RC_OK);
    sys_close(file);
}

// ---- Reading ----

struct ReadCase {
    const char* name;
    std::string bytes; // the file; empty: the shared file of that name
};

std::vector<ReadCase> read_cases()
{
    // Two pictures that differ in row 100 only, so the line-coded frames between them carry a
    // small change.
    test::FliImage a = test::fli_image(3);
    test::FliImage b = a;
    for (std::size_t x = 0; x < 320; ++x) {
        b[100 * 320 + x] = 9;
    }
    Bytes palette(768, 0);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        palette[i] = static_cast<std::uint8_t>(i % 64);
    }
    // Frame 1 sets everything, frame 2 turns a into b, and the ring frame turns b back into a,
    // which is where a second pass goes on from.
    FliFile two;
    two.add(test::fli_frame({test::fli_color_all(palette), test::fli_brun_image(a)}));
    two.add(test::fli_frame({test::fli_lc_diff(a, b)}));
    two.add(test::fli_frame({test::fli_lc_diff(b, a)}));
    FliFile counted_none; // a header count of 0: frame 1 alone
    counted_none.frames = 0;
    counted_none.add(test::fli_frame({test::fli_color_all(palette), test::fli_copy(b)}));
    // A reader that handled the empty frame wrongly, by clearing or by failing, would differ here:
    // it must leave the black picture as it was.
    FliFile black_and_other; // BLACK, a kind that is passed over, an empty frame
    black_and_other.add(test::fli_frame({test::fli_copy(b)}));
    black_and_other.add(test::fli_frame({test::fli_chunk(18, Bytes(10, 7)), test::fli_black()}));
    black_and_other.add(test::fli_frame({}));
    black_and_other.add(test::fli_frame({test::fli_copy(b)}));
    return {
        {"two frames and the ring", two.bytes()},
        {"header count 0", counted_none.bytes()},
        {"black, other kinds, empty", black_and_other.bytes()},
        {"allegropas_intro.fli", ""},
        {"battlebuddies_particles.fli", ""},
    };
}

TEST(FliReader, ReadsEveryFrameAsTheLibrarysReader)
{
    TempDir dir;
    for (const ReadCase& c : read_cases()) {
        SCOPED_TRACE(c.name);
        std::string path;
        // Cases without bytes are files from the shared folder. Where the folder isn't there they
        // are left out with a note, and the built cases still run.
        if (c.bytes.empty()) {
            if (test::shared_dir().empty()) {
                std::printf("skipped %s: no shared folder in this clone\n", c.name);
                continue;
            }
            path = test::shared_dir() + "/fli/" + c.name;
        } else {
            path = dir.file("case.fli");
            dir.write("case.fli", c.bytes);
        }
        ResultCode failure = RC_OK;
        std::vector<Shown> expected = faithful_read(path, failure);
        // A failure in the by-hand reading would make `expected` too short to compare with.
        ASSERT_EQ(failure, RC_OK);
        FliReader reader(path);
        // records() counts the ring frame too, and is known before any frame has been read.
        ASSERT_EQ(reader.records(), static_cast<int>(expected.size()));
        std::vector<Shown> got = api_read(path);
        // The loop below indexes both lists with the same i, so their lengths must agree first.
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_TRUE(got[i] == expected[i]) << "frame " << i + 1;
        }
        EXPECT_NO_THROW(check(path));
    }
}

TEST(FliReader, BeginStartsAgainAndRgbPaletteScales)
{
    TempDir dir;
    std::vector<Picture> film = {sweep(0, true), sweep(5, true), sweep(9, true)};
    // Three frames at speed 3, each with its own picture and palette, so a frame shown out of turn
    // can't pass for another.
    faithful_write(dir.file("film.fli"), film, 3);
    FliReader reader(dir.file("film.fli"));
    EXPECT_EQ(reader.header().frames, 3);
    EXPECT_EQ(reader.header().speed, 3);
    EXPECT_TRUE(reader.header().finished());
    // A speed step is about 13.95 ms, and three of them make 41.84 ms.
    EXPECT_NEAR(reader.header().frame_ms(), 41.84, 0.01);
    ASSERT_NE(reader.next(), nullptr);
    const FliFrame* second = reader.next();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(std::equal(film[1].pixels.begin(), film[1].pixels.end(), second->pixels().begin()));
    std::array<std::uint8_t, 768> rgb = second->rgb_palette();
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        unsigned v = film[1].palette[i];
        // Repeats the top two bits at the bottom, so that both ends of the range are reached: 63
        // becomes 252 + 3 = 255, 32 becomes 128 + 2 = 130 and 0 stays 0.
        ASSERT_EQ(rgb[i], (v << 2) | (v >> 4)) << i;
    }
    // A new pass: frame 1 again, then the rest and the ring frame, which shows frame 1.
    std::vector<Shown> pass;
    // The reader stands after frame 2 here, and the loop's begin() takes it back to frame 1. Going
    // on from where it stood would give two frames instead of four.
    for (const FliFrame& f : reader) {
        pass.push_back({Bytes(f.pixels().begin(), f.pixels().end()),
                        Bytes(f.palette().begin(), f.palette().end()), f.is_ring()});
    }
    ASSERT_EQ(pass.size(), 4u);
    EXPECT_EQ(pass[0].pixels, film[0].pixels);
    EXPECT_TRUE(pass[3].ring);
    EXPECT_EQ(pass[3].pixels, film[0].pixels);
    EXPECT_EQ(pass[3].palette, film[0].palette);
    // Once the ring frame has been handed out, next() gives null and doesn't start another pass by
    // itself.
    EXPECT_EQ(reader.next(), nullptr);
}

// ---- Failures the reader reports ----

struct ErrorCase {
    const char* name;
    std::string bytes; // empty: no file at all
    FliCode code;
    bool at_open; // the constructor throws; else a frame does
};

std::vector<ErrorCase> error_cases()
{
    Bytes palette(768, 1);
    Bytes good =
        test::fli_frame({test::fli_color_all(palette), test::fli_copy(test::fli_image(1))});
    // The header promises one frame and nothing follows it, so the file opens and the first read
    // fails.
    FliFile header_only;
    header_only.frames = 1;
    FliFile bad_frame_magic;
    test::FliFrameFields broken;
    broken.magic = 0x1234;
    bad_frame_magic.add(test::fli_frame({}, broken));
    FliFile cut_body; // the body ends before its size
    cut_body.add(good);
    std::string cut = cut_body.bytes();
    // The picture alone is 64000 bytes, so taking 1000 off the end cuts the body and leaves the
    // record's header whole.
    cut.resize(cut.size() - 1000);
    FliFile cut_header; // the ring frame's header comes short
    cut_header.add(good);
    cut_header.add(test::fli_frame({}));
    // The last record is an empty frame, just its 16-byte header. Without the last 4 bytes 12
    // remain, and the failure comes at the ring frame, after frame 1 was read without trouble.
    std::string cut_ring = cut_header.bytes();
    cut_ring.resize(cut_ring.size() - 4);
    FliFile small_size; // a frame size below 16
    test::FliFrameFields small;
    small.size = 12;
    small_size.add(test::fli_frame({}, small));
    FliFile huge_body; // a body beyond a far block
    // The chunk's 66000 bytes are more than the 65,536 that a 16-bit offset can reach. The file
    // itself is whole; only the size is too much.
    huge_body.add(test::fli_frame({test::fli_chunk(18, Bytes(66000, 0))}));
    FliFile wrong_magic; // (0xAF12 is an FLC file, which check() reads: tests/api/flc_test.cpp)
    wrong_magic.magic = 0x1234;
    wrong_magic.add(good);
    return {
        {"no such file", "", FliCode::not_found, true},
        {"shorter than a header", std::string(100, '\0'), FliCode::bad_type, true},
        {"wrong file magic", wrong_magic.bytes(), FliCode::bad_type, true},
        {"header alone", header_only.bytes(), FliCode::short_read, false},
        {"wrong frame magic", bad_frame_magic.bytes(), FliCode::damaged, false},
        {"body cut short", cut, FliCode::short_read, false},
        {"ring frame header cut", cut_ring, FliCode::short_read, false},
        {"frame size below 16", small_size.bytes(), FliCode::no_memory, false},
        {"body beyond a block", huge_body.bytes(), FliCode::no_memory, false},
    };
}

TEST(FliReader, EachFailureCarriesTheLibrarysCode)
{
    TempDir dir;
    for (const ErrorCase& c : error_cases()) {
        SCOPED_TRACE(c.name);
        // A case without bytes is the file that doesn't exist. It gets a name that no case writes,
        // as case.fli is left over from one round to the next.
        std::string path = dir.file(c.bytes.empty() ? "missing.fli" : "case.fli");
        if (!c.bytes.empty()) {
            dir.write("case.fli", c.bytes);
        }
        ResultCode faithful = RC_OK;
        faithful_read(path, faithful);
        // The codes in the table are checked against the library first, so the table can't drift
        // away from what the library really returns.
        EXPECT_EQ(static_cast<int>(c.code), faithful);
        try {
            FliReader reader(path);
            // Reached only if the constructor didn't throw. For the cases marked at_open that is
            // already wrong.
            EXPECT_FALSE(c.at_open) << "opened";
            for ([[maybe_unused]] const FliFrame& frame : reader) {
            }
            ADD_FAILURE() << "read every frame";
        } catch (const FliError& e) {
            EXPECT_EQ(e.code(), c.code) << e.what();
            EXPECT_EQ(e.text(), fli_message(c.code));
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(e.text()), std::string::npos) << e.what();
            // The message names the frame just when a frame failed and not the opening. The word
            // is looked for in the whole text, path included, so the file names used here must not
            // contain "frame".
            EXPECT_EQ(std::string(e.what()).find("frame") != std::string::npos, !c.at_open)
                << e.what();
        }
        try {
            // check() has to reach the same code on its own way through the file, whether the
            // failure lies in the header or in a frame.
            check(path);
            ADD_FAILURE() << "check passed";
        } catch (const FliError& e) {
            EXPECT_EQ(e.code(), c.code) << e.what();
        }
    }
}

TEST(FliReader, ReadersAfterFailedOnesReadAsTheLibrarysReader)
{
    // A thread's readers may run on the machine of the one before: whatever
    // that one met, the next reads what a fresh machine reads.
    TempDir dir;
    // Frame 1 draws nothing and frame 2 one line: what shows is the picture
    // that the reader started from.
    test::FliImage black = test::fli_image(0);
    test::FliImage line = black;
    for (std::size_t x = 0; x < 320; ++x) {
        line[150 * 320 + x] = 200;
    }
    FliFile partial;
    // Frame 1 draws nothing, so a screen not cleared since the reader before would show through
    // and differ from `expected`.
    partial.add(test::fli_frame({}));
    partial.add(test::fli_frame({test::fli_lc_diff(black, line)}));
    partial.add(test::fli_frame({test::fli_lc_diff(line, black)}));
    dir.write("film.fli", partial.bytes());
    ResultCode failure = RC_OK;
    std::vector<Shown> expected = faithful_read(dir.file("film.fli"), failure);
    ASSERT_EQ(failure, RC_OK);
    for (const ErrorCase& c : error_cases()) {
        SCOPED_TRACE(c.name);
        // Written for every case, also the one without bytes: here that is an empty file and not a
        // missing one.
        dir.write("case.fli", c.bytes);
        try {
            FliReader reader(dir.file("case.fli"));
            reader.next(); // part way through a pass: the reader is closed there
            // Starts a new pass after the single next(). Where a frame is bad, the exception
            // leaves this block and the reader is destroyed while unwinding.
            for ([[maybe_unused]] const FliFrame& frame : reader) {
            }
        } catch (const FliError&) {
        }
        // The good film is read after each failure, not once at the end, so the trace names the
        // case that spoiled it.
        EXPECT_TRUE(api_read(dir.file("film.fli")) == expected);
    }
}

TEST(FliError, MessagesAreTheLibrarys)
{
    EXPECT_EQ(fli_message(FliCode::ok), "Everything seems ok");
    EXPECT_EQ(fli_message(FliCode::short_read), "File too short");
    EXPECT_EQ(fli_message(FliCode::seek_failed), "Error during seek");
    // -40 stands for a code with no text of its own; it gets the general answer rather than an
    // empty one.
    EXPECT_EQ(fli_message(static_cast<FliCode>(-40)), "Unknown error");
}

// ---- Writing ----

struct WriteCase {
    const char* name;
    std::vector<Picture> film;
    int speed;
};

std::vector<WriteCase> write_cases()
{
    std::vector<Picture> sweeping;
    std::vector<Picture> colours;
    // Both films have the same pictures. Only the palette differs, fixed in the first and changing
    // with each frame in the second.
    for (int f = 0; f < 12; ++f) {
        sweeping.push_back(sweep(f, false));
        colours.push_back(sweep(f, true));
    }
    return {
        {"one frame", {sweep(3, false)}, 5},
        {"a bar sweeping", sweeping, 2},
        {"palette moving too", colours, 0},
        {"the same frame twice", {sweep(1, false), sweep(1, false)}, 7},
        {"noise (COPY frames)", {noise(0), noise(1), noise(2)}, 1},
    };
}

TEST(FliWriter, WritesTheLibrarysFileAndReadsBack)
{
    TempDir dir;
    for (const WriteCase& c : write_cases()) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("api.fli");
        // All cases use the same name. Without this the file of the case before would still be
        // there, and the check below that nothing has the name yet would fail.
        std::filesystem::remove(path);
        {
            // The writer lives in a block of its own, so it is gone before its file is read back.
            FliWriter writer(path, Speed{c.speed});
            for (const Picture& p : c.film) {
                writer.write(p.pixels, p.palette);
            }
            // The writer keeps its work under another name until finish(), so nobody finds a
            // half-written film under the real one.
            EXPECT_FALSE(std::filesystem::exists(path)) << "named before it was finished";
            writer.finish();
            EXPECT_EQ(writer.frames(), static_cast<int>(c.film.size()));
        }
        faithful_write(dir.file("faithful.fli"), c.film, c.speed);
        // Equal in every byte, which also covers the header fields and the choice of coding for
        // each frame.
        EXPECT_EQ(file_bytes(path), file_bytes(dir.file("faithful.fli")));
        std::vector<Shown> shown = api_read(path);
        // One more than was written: finish() adds the ring frame, which shows frame 1 again.
        ASSERT_EQ(shown.size(), c.film.size() + 1);
        for (std::size_t i = 0; i < c.film.size(); ++i) {
            EXPECT_EQ(shown[i].pixels, c.film[i].pixels) << "frame " << i + 1;
            EXPECT_EQ(shown[i].palette, c.film[i].palette) << "frame " << i + 1;
        }
        EXPECT_EQ(shown.back().pixels, c.film[0].pixels);
        EXPECT_TRUE(shown.back().ring);
        const FliCheck checked = check(path);
        EXPECT_EQ(checked.verdict, FliVerdict::ok) << checked.summary();
        EXPECT_EQ(checked.summary(), "ok, " + std::to_string(c.film.size()) +
                                         (c.film.size() == 1 ? " frame" : " frames") +
                                         " and the ring frame; player: yes, reader: yes");
        // A FliCheck turns into a string by itself, and that string has to be the summary.
        const std::string line = check(path); // as callers of the string form wrote it
        EXPECT_EQ(line, checked.summary());
        // Looks for leftovers by the pattern ".api.fli." in the name; the finished api.fli doesn't
        // match, as it lacks the dots on both sides.
        for (const std::filesystem::directory_entry& e :
             std::filesystem::directory_iterator(dir.path())) {
            EXPECT_EQ(e.path().filename().string().find(".api.fli."), std::string::npos)
                << "left behind: " << e.path();
        }
    }
}

TEST(FliWriter, RgbColoursRoundToSixBitsAsFliMakeDoes)
{
    TempDir dir;
    Picture p = sweep(2, false);
    Bytes rgb(768);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // Runs through all 256 byte values three times over, so each rounding step is met.
        rgb[i] = static_cast<std::uint8_t>(i % 256);
    }
    FliWriter writer(dir.file("rgb.fli"), FrameRate{15});
    EXPECT_EQ(writer.speed(), 5); // 66.7 ms is nearest 5 x 13.95 ms
    writer.write_rgb(p.pixels, rgb);
    writer.finish();
    FliReader reader(dir.file("rgb.fli"));
    const FliFrame* frame = reader.next();
    ASSERT_NE(frame, nullptr);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // Adding 127 before the division rounds to the nearest step: 2 gives 253 / 255 = 0, 3
        // gives 316 / 255 = 1, and 255 gives 63.
        ASSERT_EQ(frame->palette()[i], (rgb[i] * 63 + 127) / 255) << i;
    }
    // 8 bits to 6 and back give every 6-bit value its own colour again.
    std::array<std::uint8_t, 768> back = frame->rgb_palette();
    for (std::size_t i = 0; i < 768; ++i) {
        ASSERT_EQ((back[i] * 63 + 127) / 255, frame->palette()[i]) << i;
    }
}

TEST(FliWriter, SpeedsForRates)
{
    // A speed is the frame time in steps of about 13.95 ms, rounded: 24 fps is 41.7 ms, so 3, and
    // 1 fps is 71.7 steps, so 72. The result is held between 1 and 32767: 1000 fps would round to
    // 0, and 0.001 fps would need over 71000.
    struct {
        double fps;
        int speed;
    } cases[] = {{15, 5}, {70, 1}, {1000, 1}, {1, 72}, {0.001, 32767}, {24, 3}};
    for (const auto& c : cases) {
        EXPECT_EQ(speed_for_fps(c.fps), c.speed) << c.fps;
    }
    // A rate of zero has no frame time and a negative one no meaning, so both throw rather than
    // being moved to the nearest limit.
    EXPECT_THROW(speed_for_fps(0), std::invalid_argument);
    EXPECT_THROW(speed_for_fps(-3), std::invalid_argument);
}

TEST(FliWriter, NoFailureLosesTheFileOfThatName)
{
    TempDir dir;
    std::string path = dir.file("kept.fli");
    dir.write("kept.fli", "what was there");
    ::chmod(path.c_str(), 0640);
    Picture p = sweep(0, false);
    { // destroyed unfinished
        // The writer is given a frame but goes out of scope without finish(). It must drop its
        // work and leave the old file alone.
        FliWriter writer(path, Speed{5});
        writer.write(p.pixels, p.palette);
    }
    EXPECT_EQ(dir.read("kept.fli"), "what was there");
    { // no frame: refused as a wrong call, the writer left as it was
        FliWriter writer(path, Speed{5});
        try {
            // A call in the wrong order is a std::logic_error and not a FliError, since neither
            // the file nor the host is at fault.
            writer.finish();
            ADD_FAILURE() << "finished without a frame";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "no frames given: a file holds one at least");
        }
        // The refused finish() must not have closed the writer: it still takes a frame. It is then
        // destroyed unfinished, so the old file stays once more.
        EXPECT_NO_THROW(writer.write(p.pixels, p.palette));
    }
    EXPECT_EQ(dir.read("kept.fli"), "what was there");
    { // wrong arguments are refused before anything is written
        FliWriter writer(path, Speed{5});
        Bytes bright = p.palette;
        // 64 is the first value that six bits can't hold.
        bright[5] = 64;
        // Sizes one below the needed 64000 and 768 show that the lengths are compared exactly.
        EXPECT_THROW(writer.write(Bytes(63999), p.palette), std::invalid_argument);
        EXPECT_THROW(writer.write(p.pixels, Bytes(767)), std::invalid_argument);
        EXPECT_THROW(writer.write(p.pixels, bright), std::invalid_argument);
        // The three refusals above leave no trace: the same writer goes on to make a film of this
        // one frame.
        writer.write(p.pixels, p.palette);
        writer.finish();
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The old file was set to 0640 and the new one takes that over. The mask leaves only the
    // permission bits, as st_mode holds the file type too.
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file's permissions";
    // The one good frame and its ring frame. A refused frame that had been written after all would
    // make it more.
    EXPECT_EQ(api_read(path).size(), 2u);
    // Three writers have worked on this name; the finished film must be the only entry left in the
    // folder.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "a temporary file was left";
}

TEST(FliWriter, RefusesWhatItCannotMake)
{
    TempDir dir;
    // Neither path can become a file: the first lies in a folder that doesn't exist, the second is
    // itself a folder.
    struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"no such folder", dir.file("none/out.fli")},
        {"a folder", dir.path()},
    };
    for (const auto& c : cases) {
        try {
            FliWriter writer(c.path, Speed{5});
            ADD_FAILURE() << c.name << ": made";
        } catch (const FliError& e) {
            EXPECT_EQ(e.code(), FliCode::cant_create) << c.name << ": " << e.what();
        }
    }
    // The host's words where it said why, the library's code kept: a folder
    // that is not there is no write-protected disk.
    for (const bool flc : {false, true}) {
        const std::string path = dir.file(flc ? "none/out.flc" : "none/out.fli");
        try {
            if (flc) {
                FlcWriter writer(path, 4, 4, std::chrono::milliseconds{40});
            } else {
                FliWriter writer(path, Speed{5});
            }
            ADD_FAILURE() << path << ": made";
        } catch (const FliError& e) {
            EXPECT_EQ(e.code(), FliCode::cant_create) << e.what();
            // The host's own error number is kept beside the library's code, so a caller can tell
            // a missing folder from other reasons behind cant_create.
            EXPECT_EQ(e.host_error(), ENOENT) << e.what();
            EXPECT_EQ(e.text(), "No such file or directory");
            EXPECT_STREQ(e.what(), (path + ": No such file or directory").c_str());
        }
    }
    // Speed 0 is allowed, as one of the write cases uses it; below zero the constructor throws.
    EXPECT_THROW(FliWriter(dir.file("x.fli"), Speed{-1}), std::invalid_argument);
}

TEST(Readers, NameWhatAFileIsWhenItIsNoAnimation)
{
    TempDir dir;
    struct Case {
        const char* name;
        // The WAVE case passes its length, 16, because its text holds zero bytes that would
        // otherwise end it early: 4 for "RIFF", 4 for the size and 8 for "WAVEfmt ".
        std::string bytes;
        std::string kind;
    } const cases[] = {
        {"voice.fli", test::VocBuilder().sound(156, 0, Bytes(32, 128)).terminator().str(),
         "a Creative Voice File"},
        {"sound.flc", std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(28, '\0'),
         "a WAVE file"},
        {"picture.fli", "GIF87a" + std::string(200, '\0'), "a GIF image"},
    };
    for (const Case& c : cases) {
        dir.write(c.name, c.bytes);
        const std::string path = dir.file(c.name);
        const std::string expected =
            path + ": Not correct type of file (" + c.kind + ", not an animation)";
        // All four ways into a file must give the same words. The FLI and FLC readers are both
        // tried on every case, whatever its extension, so the answer has to come from the
        // contents.
        const std::function<void()> calls[] = {
            [&] { FliReader r(path); }, [&] { FlcReader r(path); }, [&] { (void)check(path); },
            [&] { (void)info(path); }};
        for (const auto& call : calls) {
            try {
                call();
                ADD_FAILURE() << c.name << ": read";
            } catch (const FliError& e) {
                EXPECT_EQ(e.code(), FliCode::bad_type) << e.what();
                EXPECT_STREQ(e.what(), expected.c_str());
            }
        }
    }
}

TEST(FliInfo, ListsRecordsAndProblems)
{
    TempDir dir;
    FliFile f;
    // With its flags cleared the file counts as unfinished, which is the one problem expected
    // below. The records themselves are in order.
    f.flags = 0;
    f.add(test::fli_frame(
        {test::fli_color_all(Bytes(768, 2)), test::fli_brun_image(test::fli_image(4))}));
    f.add(test::fli_frame({}));
    dir.write("a.fli", f.bytes());
    FliInfo i = info(dir.file("a.fli"));
    EXPECT_EQ(i.header.frames, 1);
    EXPECT_EQ(i.file_bytes, static_cast<std::int64_t>(f.bytes().size()));
    ASSERT_EQ(i.records.size(), 2u);
    // The first record follows directly after the 128-byte header.
    EXPECT_EQ(i.records[0].offset, 128u);
    EXPECT_EQ(i.records[0].chunk_kinds, (std::vector<std::string>{"COLOR", "BRUN"}));
    EXPECT_TRUE(i.records[1].chunk_kinds.empty());
    // Exactly one problem: the empty second record is the ring frame and must not be reported as
    // well.
    ASSERT_EQ(i.problems.size(), 1u);
    EXPECT_NE(i.problems[0].find("not a finished file"), std::string::npos) << i.problems[0];
    EXPECT_THROW(info(dir.file("missing.fli")), FliError);
}

// ---- Threads ----

TEST(Machines, EachThreadHasItsOwnCurrentMachine)
{
    platform::Machine a({}, std::make_unique<platform::VirtualClock>());
    platform::Machine b({}, std::make_unique<platform::VirtualClock>());
    // Shared by both threads and used twice in each, before and after the check.
    std::barrier both(2);
    std::atomic<int> right{0};
    auto run = [&](platform::Machine& mine) {
        platform::Machine::Scope scope(mine);
        both.arrive_and_wait(); // both scopes are in place now
        // Compares addresses, so it counts only if the thread sees its own machine. A single
        // current machine for the whole process would let at most one of the two be right.
        right += &platform::machine() == &mine ? 1 : 0;
        // Holds both scopes open until both threads have looked. Otherwise one could leave early
        // and the other would be checked with no rival in place.
        both.arrive_and_wait();
    };
    std::thread ta(run, std::ref(a));
    std::thread tb(run, std::ref(b));
    ta.join();
    tb.join();
    EXPECT_EQ(right.load(), 2);
}

TEST(FliReader, TwoThreadsReadTwoFilesAtOnce)
{
    TempDir dir;
    std::vector<Picture> one;
    std::vector<Picture> two;
    for (int f = 0; f < 20; ++f) {
        one.push_back(sweep(f, false));
        two.push_back(noise(f));
    }
    faithful_write(dir.file("one.fli"), one, 1);
    faithful_write(dir.file("two.fli"), two, 1);
    // The expected frames are read one file after the other, before any thread starts, so they
    // can't suffer from what the test is looking for.
    std::vector<Shown> expected_one = api_read(dir.file("one.fli"));
    std::vector<Shown> expected_two = api_read(dir.file("two.fli"));
    std::barrier both(2);
    std::atomic<int> failures{0};
    auto run = [&](const std::string& path, const std::vector<Shown>& expected) {
        // Each thread makes its own reader and opens its file before the barrier, so that the
        // passes then run side by side.
        FliReader reader(path);
        both.arrive_and_wait();
        for (int pass = 0; pass < 20; ++pass) {
            std::size_t i = 0;
            for (const FliFrame& f : reader) {
                // The length is tested first, so a pass with too many frames counts as a failure
                // and doesn't read beyond the list.
                if (i >= expected.size() ||
                    !std::equal(f.pixels().begin(), f.pixels().end(), expected[i].pixels.begin())) {
                    ++failures;
                }
                ++i;
            }
            // Finds passes that ended early, which the comparison inside the loop can't see.
            failures += i == expected.size() ? 0 : 1;
        }
    };
    // std::thread copies its arguments, so std::cref hands over the long list by reference. The
    // list outlives the threads, as both are joined below.
    std::thread ta(run, dir.file("one.fli"), std::cref(expected_one));
    std::thread tb(run, dir.file("two.fli"), std::cref(expected_two));
    ta.join();
    tb.join();
    EXPECT_EQ(failures.load(), 0);
}

// The writers' size limit, lowered on this thread so that a few frames reach
// it: the frame that would pass it is refused up front, in words that say the
// limit and the size it would have made, and OUT never takes a name.
TEST(WriterLimit, AFramePastTheLimitIsRefusedInItsOwnWords)
{
    TempDir dir;
    std::vector<std::uint8_t> pixels(FliFrame::PIXEL_BYTES);
    const std::vector<std::uint8_t> palette(FliFrame::PALETTE_BYTES, 7);
    // Every call fills the same buffer again, so a returned span has to be used before the next
    // call. The shift by k + 3 makes the three pictures differ.
    auto picture = [&pixels](int k) {
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = static_cast<std::uint8_t>((i * 2654435761u >> (k + 3)) & 0xFF);
        }
        return std::span<const std::uint8_t>(pixels);
    };
    // The file of three frames without a limit: its records' ends.
    {
        FliWriter whole(dir.file("whole.fli"), Speed{3});
        for (int k = 0; k < 3; ++k) {
            whole.write(picture(k), palette);
        }
        whole.finish();
    }
    const FliInfo info = tandemix::info(dir.file("whole.fli"));
    // Three frames and the ring frame. The ends of records 1 and 2, counted from 0, are used as
    // limits below.
    ASSERT_EQ(info.records.size(), 4u);
    const std::uint64_t after_two = info.records[1].offset + info.records[1].size;
    const std::uint64_t after_three = info.records[2].offset + info.records[2].size;
    // One byte less than the file needs after frame 3, so frames 1 and 2 fit and the third is the
    // first to be refused. The old limit comes back as the result and is kept for the end.
    const std::uint64_t before = api::set_writer_file_limit(after_three - 1);
    try {
        FliWriter writer(dir.file("out.fli"), Speed{3});
        writer.write(picture(0), palette);
        writer.write(picture(1), palette);
        writer.write(picture(2), palette);
        ADD_FAILURE() << "frame 3 passed the limit";
    } catch (const FliError& e) {
        EXPECT_EQ(e.code(), FliCode::short_write);
        // The size in the message is exact, after_three, although the frame was never written to
        // this file; it is known from whole.fli, which holds the same pictures.
        EXPECT_EQ(std::string(e.what()),
                  dir.file("out.fli") + ": frame 3: Unable to write all of file (an FLI file " +
                      "holds at most " + tandemix::fli::memory_text(after_three - 1) + " (" +
                      tandemix::fli::grouped(after_three - 1) +
                      " bytes); this frame would take it to " +
                      tandemix::fli::grouped(after_three) + " bytes)");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.fli")));
    // Two frames fit; the ring frame, which may take a whole frame's most,
    // is refused before it is written.
    api::set_writer_file_limit(after_two + 100);
    try {
        FliWriter writer(dir.file("out.fli"), Speed{3});
        writer.write(picture(0), palette);
        writer.write(picture(1), palette);
        writer.finish();
        ADD_FAILURE() << "the ring frame passed the limit";
    } catch (const FliError& e) {
        // Here the message gives an upper bound, after_two + 64800, and not the ring frame's real
        // size. Only the end of the text is compared, as the path stands before it.
        EXPECT_TRUE(std::string(e.what()).ends_with(
            ": the ring frame: Unable to write all of file (an FLI file holds at most " +
            tandemix::fli::memory_text(after_two + 100) + " (" +
            tandemix::fli::grouped(after_two + 100) + " bytes); the ring frame may take it to " +
            tandemix::fli::grouped(after_two + 64800) + " bytes)"))
            << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.fli")));
    // An FLC file: the same words for its format.
    api::set_writer_file_limit(128 + 100);
    // 228 bytes is the 128-byte header and 100 more, too little for this 320 x 200 picture. At
    // that size memory_text also prints plain bytes, so the number appears twice.
    try {
        FlcWriter writer(dir.file("out.flc"), 320, 200, std::chrono::milliseconds{40});
        writer.write(picture(0), palette);
        ADD_FAILURE() << "frame 1 passed the limit";
    } catch (const FliError& e) {
        EXPECT_TRUE(std::string(e.what()).find(": frame 1: Unable to write all of file (an FLC "
                                               "file holds at most 228 bytes (228 bytes); this "
                                               "frame would take it to ") != std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.flc")));
    // The limit outlasts the writers, so it must be put back for tests that run later on this
    // thread. That is why the checks since it was lowered are EXPECTs: an ASSERT would return
    // before this line.
    api::set_writer_file_limit(before);
}

} // namespace
} // namespace tandemix
