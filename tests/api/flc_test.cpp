// SPDX-License-Identifier: MIT
// The C++ API's FLC side: FlcReader's pass (frames, the ring frame, count 0,
// records beyond the count) on files whose pictures are worked out by hand
// and on the shared FLC files against anim_flc/'s own walk, its failures with
// their codes, FlcWriter against anim_flc/'s writer, and check() and info() on
// FLC files.
#include "tandemix/flc.hpp"

#include "anim_flc/flc.h"
#include "tests/anim_flc/flc_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ranges>

namespace tandemix {
namespace {

using test::FlcBytes;
using test::TempDir;

// Builds small FLC files byte by byte, writes them to a temporary folder and checks what the
// public reader, writer, check() and info() make of them. Expected pictures come from hand-made
// tables for the small files and from the lower-level FLC code for larger ones, so the API is held
// against something outside itself. Most reading tests turn a pass into a list of pictures with
// palettes and ring flags, then compare it entry by entry. Tables of cases drive reading and
// failures alike, with the case name traced into each message. The assertion here is settled at
// compile time: a reader that stopped being an input range would break the build before a test
// ran.
static_assert(std::ranges::input_range<FlcReader>);

// One displayed picture, copied out of a reader so that it can be compared later. The ring flag
// defaults to false, which lets the tables write an ordinary frame as a picture and palette alone.
struct Shown {
    FlcBytes pixels;
    FlcBytes palette;
    bool ring = false;
    bool operator==(const Shown&) const = default;
};

// Goes through the iterator pair, so zero bytes, which fill much of a header, are kept and do not
// end the string.
std::string text(const FlcBytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// Opens its own reader, so a caller's reader on the same path is not advanced. A failure to open
// or read leaves as the reader's exception.
std::vector<Shown> api_read(const std::string& path)
{
    FlcReader reader(path);
    std::vector<Shown> shown;
    for (const FlcFrame& f : reader) {
        // Indexes count from 0 and the ring frame continues the count: after two frames it has
        // index 2.
        EXPECT_EQ(f.index(), static_cast<int>(shown.size()));
        EXPECT_EQ(f.pixels().size(), static_cast<std::size_t>(f.width() * f.height()));
        // Both spans are copied because the reader is local and the list outlives it.
        shown.push_back({FlcBytes(f.pixels().begin(), f.pixels().end()),
                         FlcBytes(f.palette().begin(), f.palette().end()), f.is_ring()});
    }
    return shown;
}

// A palette whose first entries are `rgb` and the rest black.
FlcBytes palette_of(const FlcBytes& rgb)
{
    // The copy has no bounds check: `rgb` may hold 768 bytes at most, 256 entries of three.
    FlcBytes p(768, 0);
    std::copy(rgb.begin(), rgb.end(), p.begin());
    return p;
}

// The pixels go in uncompressed, so there must be exactly width times height of them for the
// picture they are meant for.
FlcBytes literal(const FlcBytes& pixels)
{
    return test::flc_chunk(flc::LITERAL, pixels);
}

// A prefix record of 10 bytes, which readers pass over.
FlcBytes prefix_record()
{
    // The first four bytes are the record's size, low byte first, and the next two its type,
    // 0xF100. Four bytes of filler bring the length to the 10 it declares.
    return {10, 0, 0, 0, 0x00, 0xF1, 1, 2, 3, 4};
}

// ---- Reading ----

struct ReadCase {
    const char* name;
    FlcBytes bytes;
    std::vector<Shown> expected;
};

std::vector<ReadCase> read_cases()
{
    // 3 x 2 pictures, worked out by hand.
    const FlcBytes a = {1, 2, 3, 4, 5, 6};
    // The reverse of the first picture, so that every pixel changes between them and a frame shown
    // twice or skipped is noticed.
    const FlcBytes b = {6, 5, 4, 3, 2, 1};
    // Goes into a record past the end of the pass. Its 9s are in no expected list, so reading too
    // far would show.
    const FlcBytes c = {9, 9, 9, 0, 0, 0};
    // The packet skips one entry and sets the next: entry 0 stays black and entry 1 becomes 10,
    // 20, 30. Only the first record carries colours, so later frames are expected to keep this
    // palette.
    const FlcBytes colours = test::flc_chunk(flc::COLOR_256, test::flc_palette(1, {10, 20, 30}));
    const FlcBytes pal = palette_of({0, 0, 0, 10, 20, 30});
    const FlcBytes black(768, 0);
    FlcBytes first = test::flc_frame({colours, literal(a)});
    FlcBytes second = test::flc_frame({literal(b)});
    FlcBytes back = test::flc_frame({literal(a)});
    FlcBytes third = test::flc_frame({literal(c)});
    // Frame 1 draws nothing: the picture starts black.
    FlcBytes nothing = test::flc_frame({});
    FlcBytes with_prefix = test::flc_file(3, 2, {first, second, back}, 2);
    const FlcBytes prefix = prefix_record();
    // Goes in at 128, directly behind the header, and pushes each frame record 10 bytes further
    // on. The two offsets in the header then no longer fit and are set below.
    with_prefix.insert(with_prefix.begin() + 128, prefix.begin(), prefix.end());
    with_prefix[80] = 0; // frame 1 right after the header, where the prefix is
    // Frame 2 as far on as the prefix moved it: the loop comes back there.
    with_prefix[84] = static_cast<std::uint8_t>(with_prefix[84] + prefix.size());
    // A pass is as many frames as the header counts, plus the next record as the ring frame if
    // there is one. With a count of 1 and four records, the second is the ring frame and the last
    // two stay unread. A count of 0 gives one frame and no ring, even with more records behind it.
    return {
        {"two frames and the ring frame",
         test::flc_file(3, 2, {first, second, back}, 2),
         {{a, pal, false}, {b, pal, false}, {a, pal, true}}},
        {"no ring frame", test::flc_file(3, 2, {first, second}, 2), {{a, pal}, {b, pal}}},
        {"count 0: frame 1 alone", test::flc_file(3, 2, {first, second, back}, 0), {{a, pal}}},
        {"records beyond the count, no frame 2 offset",
         test::flc_file(3, 2, {first, second, back, third}, 1, 40, false),
         {{a, pal}, {b, pal, true}}},
        {"a prefix before frame 1",
         with_prefix,
         {{a, pal, false}, {b, pal, false}, {a, pal, true}}},
        {"an empty first frame",
         test::flc_file(3, 2, {nothing, first}, 1),
         {{FlcBytes(6, 0), black}, {a, pal, true}}},
    };
}

TEST(FlcReader, ReadsEachPassAsWorkedOutByHand)
{
    TempDir dir;
    for (const ReadCase& c : read_cases()) {
        SCOPED_TRACE(c.name);
        // Named .fli, as some real FLC files are: the magic decides.
        dir.write("case.fli", text(c.bytes));
        // Used for the header and totals only. records() and has_ring() must be right before any
        // frame is read.
        FlcReader reader(dir.file("case.fli"));
        EXPECT_TRUE(reader.header().flc);
        EXPECT_EQ(reader.header().width, 3);
        EXPECT_EQ(reader.header().height, 2);
        // The ring frame is included: a count of 2 with three records gives 3.
        EXPECT_EQ(reader.records(), static_cast<int>(c.expected.size()));
        EXPECT_EQ(reader.has_ring(), c.expected.back().ring);
        std::vector<Shown> got = api_read(dir.file("case.fli"));
        // Stops here on a mismatch, since the loop below indexes both lists by the same number.
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].pixels, c.expected[i].pixels) << "frame " << i + 1;
            EXPECT_EQ(got[i].palette, c.expected[i].palette) << "frame " << i + 1;
            EXPECT_EQ(got[i].ring, c.expected[i].ring) << "frame " << i + 1;
        }
        EXPECT_NO_THROW(check(dir.file("case.fli")));
        // The faithful reader keeps to FLI files, as the player does.
        try {
            FliReader fli(dir.file("case.fli"));
            ADD_FAILURE() << "FliReader opened an FLC file";
        } catch (const FliError& e) {
            EXPECT_EQ(e.code(), FliCode::bad_type) << e.what();
        }
    }
}

TEST(FlcReader, BeginAndRewindStartAgainOnABlackPicture)
{
    TempDir dir;
    const FlcBytes a = {1, 2, 3, 4};
    // Frame 2 draws only its first row: what frame 1 left stays below it.
    FlcBytes delta = {1, 0, 1, 0, 0, 1, 7, 7}; // 1 row: 1 packet, skip 0, 1 word
    dir.write("d.flc",
              text(test::flc_file(2, 2,
                                  {test::flc_frame({literal(a)}),
                                   test::flc_frame({test::flc_chunk(flc::DELTA_FLC, delta)})},
                                  2)));
    FlcReader reader(dir.file("d.flc"));
    ASSERT_NE(reader.next(), nullptr);
    const FlcFrame* second = reader.next();
    ASSERT_NE(second, nullptr);
    // The top row was 1, 2 and is now 7, 7. The bottom row keeps 3, 4, which holds only if the
    // second frame is drawn over the first.
    EXPECT_EQ(FlcBytes(second->pixels().begin(), second->pixels().end()), (FlcBytes{7, 7, 3, 4}));
    EXPECT_EQ(second->at(1, 1), 4);
    // The count is 2 and no third record follows, so the pass ends without a ring frame.
    EXPECT_EQ(reader.next(), nullptr);
    reader.rewind();
    // The rewind comes after the end was reached, and the next call must give frame 1 again, not
    // another null.
    EXPECT_EQ(reader.next()->at(0, 0), 1);
    int passes = 0;
    // The first loop starts with one frame already taken and the second with the pass used up.
    // Both must see the full list, which needs begin() to go back to frame 1 each time.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<FlcBytes> seen;
        for (const FlcFrame& f : reader) {
            seen.emplace_back(f.pixels().begin(), f.pixels().end());
        }
        EXPECT_EQ(seen, (std::vector<FlcBytes>{a, {7, 7, 3, 4}})) << "pass " << pass;
        ++passes;
    }
    EXPECT_EQ(passes, 2);
}

// anim_flc/'s own walk of a first pass: `records` records in file order.
std::vector<Shown> flc_walk(const std::string& path, int records)
{
    flc::File file;
    EXPECT_EQ(flc::open(path, file), flc::Result::OK);
    flc::Image image;
    flc::start_image(file, image);
    std::vector<Shown> shown;
    for (int i = 0; i < records && flc::read_frame(file, image) == flc::Result::OK; ++i) {
        shown.push_back({image.pixels, FlcBytes(image.palette.begin(), image.palette.end()),
                         i == file.header.frames});
    }
    return shown;
}

TEST(FlcReader, SharedFilesReadAsTheFlcWalkReadsThem)
{
    const std::string shared = test::shared_dir();
    // A clone without the folder reports the test as skipped, not as failed.
    if (shared.empty()) {
        GTEST_SKIP() << "no shared folder in this clone: its FLC files are not read";
    }
    // `records` includes the ring frame: 7 with a ring means 6 counted frames.
    struct {
        const char* name;
        int width, height, records;
        bool ring;
    } cases[] = {
        {"c256_stars.flc", 640, 256, 7, true},
        {"f256_baller.flc", 32, 32, 22, true},
        {"pillow_hopper_flc.fli", 128, 128, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = shared + "/flc/" + c.name;
        FlcReader reader(path);
        EXPECT_EQ(reader.header().width, c.width);
        EXPECT_EQ(reader.header().height, c.height);
        EXPECT_EQ(reader.records(), c.records);
        EXPECT_EQ(reader.has_ring(), c.ring);
        std::vector<Shown> expected = flc_walk(path, c.records);
        std::vector<Shown> got = api_read(path);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // The defaulted comparison takes in pixels, palette and ring flag together.
            EXPECT_TRUE(got[i] == expected[i]) << "frame " << i + 1;
        }
        const int frames = reader.header().frames;
        // The wording depends on the count and the ring: 6 frames with a ring read "6 frames and
        // the ring frame", and a single frame drops the plural s.
        EXPECT_EQ(check(path).played, std::to_string(frames) +
                                          (frames == 1 ? " frame" : " frames") +
                                          (c.ring ? " and the ring frame" : ", no ring frame"));
    }
}

// ---- Failures ----

struct ErrorCase {
    const char* name;
    FlcBytes bytes; // empty: no file at all
    FliCode code;
    bool at_open;
    const char* said; // in what()
};

// Each file starts from a valid one and has one thing spoiled, so the code that comes back can be
// traced to that change.
std::vector<ErrorCase> error_cases()
{
    FlcBytes good = test::flc_frame({literal({1, 2, 3, 4})});
    FlcBytes deep = test::flc_file(2, 2, {good});
    deep[12] = 4; // 15, 16 and 24 are read

    FlcBytes fli = test::flc_file(2, 2, {good});
    // The magic is stored low byte first at offset 4. This changes 0xAF12, FLC, into 0xAF11, FLI.
    fli[4] = 0x11;
    FlcBytes other = test::flc_file(2, 2, {good});
    other[4] = 0x34;
    other[5] = 0x12;
    FlcBytes wrong_magic = good;
    // Here offset 4 is in the frame record, not the file header, so the file still opens and the
    // fault shows only on reaching that record.
    wrong_magic[4] = 0x34;
    FlcBytes small = good;
    // The low byte of the record's size: 12 is less than the 16 bytes a frame record's own header
    // takes.
    small[0] = 12;
    FlcBytes tail = test::flc_file(2, 2, {good, good}, 1);
    // Takes off the second record and gives back its first 10 bytes, too few even for a record
    // header. With a count of 1, that stump stands where the ring frame belongs.
    tail.resize(tail.size() - good.size() + 10); // 10 bytes where the ring frame would be
    FlcBytes short_header = test::flc_file(2, 2, {good});
    // An FLC header is 128 bytes, so the cut falls inside it, while the magic near the start
    // survives.
    short_header.resize(100);
    return {
        {"no such file", {}, FliCode::not_found, true, ""},
        {"shorter than a header", short_header, FliCode::bad_type, true, "100 bytes"},
        {"an FLI file", fli, FliCode::bad_type, true, "FliReader"},
        {"another magic", other, FliCode::bad_type, true, "magic 0x1234"},
        {"depth 4", deep, FliCode::bad_type, true, "depth 4"},
        {"records end before frame 3", test::flc_file(2, 2, {good, good}, 3), FliCode::short_read,
         false, "frame 3"},
        {"a record of another magic", test::flc_file(2, 2, {good, wrong_magic}, 2),
         FliCode::damaged, false, "frame 2"},
        {"a frame record below 16 bytes", test::flc_file(2, 2, {small}, 1), FliCode::damaged, false,
         "frame 1"},
        {"too few bytes for the ring frame", tail, FliCode::short_read, false,
         "frame 2 (the ring frame)"},
    };
}

TEST(FlcReader, EachFailureCarriesItsCode)
{
    TempDir dir;
    for (const ErrorCase& c : error_cases()) {
        SCOPED_TRACE(c.name);
        // The second name is never written in this folder, so the case without bytes meets a file
        // that does not exist.
        const std::string path = dir.file(c.bytes.empty() ? "missing.flc" : "case.flc");
        if (!c.bytes.empty()) {
            dir.write("case.flc", text(c.bytes));
        }
        try {
            FlcReader reader(path);
            EXPECT_FALSE(c.at_open) << "opened";
            // The body is empty because advancing the loop is what reads each record and throws.
            for ([[maybe_unused]] const FlcFrame& frame : reader) {
            }
            ADD_FAILURE() << "read every frame";
        } catch (const FliError& e) {
            EXPECT_EQ(e.code(), c.code) << e.what();
            // text() is the plain message for the code, while what() must also name the path and
            // the detail the case asks for.
            EXPECT_EQ(e.text(), fli_message(c.code));
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << e.what();
        }
        // The code is tested first, which keeps the case without bytes from indexing an empty
        // vector. The short header and the wrong depth still have 0x12 here, so check() must
        // refuse them with the same code.
        if (c.code == FliCode::bad_type && c.bytes[4] != 0x12) {
            continue; // not an FLC file: check() reads it as FLI
        }
        try {
            check(path);
            ADD_FAILURE() << "check passed";
        } catch (const FliError& e) {
            EXPECT_EQ(e.code(), c.code) << e.what();
        }
    }
}

// ---- Writing ----

struct Film {
    int width;
    int height;
    std::vector<FlcBytes> pixels;
    std::vector<FlcBytes> palettes;
};

// Makes frames that differ from one to the next in a small area and in a few colours, the same on
// every run.
Film film(int width, int height, int frames)
{
    Film f{width, height, {}, {}};
    const auto w = static_cast<std::size_t>(width);
    const auto h = static_cast<std::size_t>(height);
    for (int n = 0; n < frames; ++n) {
        const auto step = static_cast<std::size_t>(n);
        FlcBytes p(w * h);
        for (std::size_t y = 0; y < h; ++y) {
            for (std::size_t x = 0; x < w; ++x) {
                // A bar 9 pixels wide moves 5 to the right per frame: in frame index 2 it covers x
                // 10 to 18. The background stays below 200, so it never equals the bar's 255.
                bool bar = x >= step * 5 && x < step * 5 + 9;
                p[y * w + x] = bar ? 255 : static_cast<std::uint8_t>((x * 3 + y) % 200);
            }
        }
        FlcBytes c(768);
        for (std::size_t i = 0; i < c.size(); ++i) {
            // A grey ramp, entry k being k, k, k. Odd frames raise the first 10 entries by 40
            // times the frame index: index 3 turns entry 0 into 120. Even frames return to the
            // plain ramp, so the palette changes at each step.
            c[i] = static_cast<std::uint8_t>(i / 3 + (n % 2 == 1 && i < 30 ? step * 40 : 0));
        }
        f.pixels.push_back(p);
        f.palettes.push_back(c);
    }
    return f;
}

// Binary mode keeps line-end bytes as they are. A file that cannot be opened gives an empty
// string.
std::string file_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FlcWriter, WritesFlcsFileAndReadsBack)
{
    TempDir dir;
    struct {
        const char* name;
        Film film;
    } cases[] = {
        {"1 x 1, one frame", film(1, 1, 1)},
        {"33 x 7, odd width", film(33, 7, 6)},
        {"640 x 480", film(640, 480, 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Film& f = c.film;
        const std::string path = dir.file("api.flc");
        // Each case uses the same name, and the file left by the case before would make the
        // existence check below fail.
        std::filesystem::remove(path);
        {
            FlcWriter writer(path, f.width, f.height, std::chrono::milliseconds{40});
            for (std::size_t n = 0; n < f.pixels.size(); ++n) {
                writer.write(f.pixels[n], f.palettes[n]);
            }
            // The final name must not appear while frames are still being added; only finish()
            // brings it into being.
            EXPECT_FALSE(std::filesystem::exists(path)) << "named before it was finished";
            writer.finish();
            EXPECT_EQ(writer.frames(), static_cast<int>(f.pixels.size()));
        }
        // The same frames and the same 40 ms go through the lower-level writer, to give a file to
        // compare byte for byte.
        flc::Writer direct;
        const std::string by_hand = dir.file("flc.flc");
        ASSERT_EQ(flc::create(by_hand, direct, static_cast<std::uint16_t>(f.width),
                              static_cast<std::uint16_t>(f.height), 40),
                  flc::Result::OK);
        for (std::size_t n = 0; n < f.pixels.size(); ++n) {
            ASSERT_EQ(flc::write_frame(direct, f.pixels[n].data(), f.palettes[n].data()),
                      flc::Result::OK);
        }
        ASSERT_EQ(flc::finish(direct), flc::Result::OK);
        EXPECT_TRUE(file_text(path) == file_text(by_hand));
        std::vector<Shown> shown = api_read(path);
        // One more than was written: the writer adds the ring frame itself, even for a film of one
        // frame.
        ASSERT_EQ(shown.size(), f.pixels.size() + 1);
        for (std::size_t n = 0; n < f.pixels.size(); ++n) {
            EXPECT_EQ(shown[n].pixels, f.pixels[n]) << "frame " << n + 1;
            EXPECT_EQ(shown[n].palette, f.palettes[n]) << "frame " << n + 1;
        }
        EXPECT_TRUE(shown.back().ring);
        // The ring frame leads from the last picture back to the first, so it must end on frame
        // 1's pixels and, below, on its palette.
        EXPECT_EQ(shown.back().pixels, f.pixels[0]);
        EXPECT_EQ(shown.back().palette, f.palettes[0]);
        const FliCheck checked = check(path);
        EXPECT_EQ(checked.summary(), "ok, FLC, " + std::to_string(f.pixels.size()) +
                                         (f.pixels.size() == 1 ? " frame" : " frames") +
                                         " and the ring frame; player: no (FLC), reader: yes");
        EXPECT_TRUE(checked.problems.empty());
        FliInfo described = info(path);
        EXPECT_TRUE(described.header.flc);
        EXPECT_EQ(described.header.speed, 40);
        EXPECT_DOUBLE_EQ(described.header.frame_ms(), 40.0);
        EXPECT_EQ(described.header.frame1, 128u);
        ASSERT_EQ(described.records.size(), f.pixels.size() + 1);
        // The first record has no earlier picture to build on, so it carries the colours and a
        // full compressed picture, in that order.
        EXPECT_EQ(described.records[0].chunk_kinds,
                  (std::vector<std::string>{"COLOR_256", "BYTE_RUN"}));
        EXPECT_EQ(described.records[0].offset, 128u);
        EXPECT_TRUE(described.problems.empty());
    }
}

// An existing file under the target name shows whether a refused or abandoned write touches it.
TEST(FlcWriter, RefusesWhatItCannotMakeAndKeepsTheOldFile)
{
    TempDir dir;
    const std::string path = dir.file("kept.flc");
    dir.write("kept.flc", "what was there");
    Film f = film(5, 3, 1);
    EXPECT_THROW(FlcWriter(path, 0, 3, std::chrono::milliseconds{10}), std::invalid_argument);
    EXPECT_THROW(FlcWriter(path, 5, FlcWriter::MAX_SIDE + 1, std::chrono::milliseconds{10}),
                 std::invalid_argument);
    EXPECT_THROW(FlcWriter(path, 5, 3, std::chrono::milliseconds{-1}), std::invalid_argument);
    {
        FlcWriter writer(path, 5, 3, FrameRate{25});
        // 1000 ms divided by 25 frames a second is 40 ms.
        EXPECT_EQ(writer.delay(), std::chrono::milliseconds{40});
        // A 5 x 3 picture needs 15 pixels and a palette 768 bytes; each call is one short in one
        // of them. The writer must still take the correct frame that follows.
        EXPECT_THROW(writer.write(FlcBytes(14), f.palettes[0]), std::invalid_argument);
        EXPECT_THROW(writer.write(f.pixels[0], FlcBytes(767)), std::invalid_argument);
        writer.write(f.pixels[0], f.palettes[0]);
    } // destroyed unfinished
    EXPECT_EQ(dir.read("kept.flc"), "what was there");
    {
        FlcWriter writer(path, 5, 3, std::chrono::milliseconds{10});
        try {
            writer.finish();
            ADD_FAILURE() << "finished without a frame";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "no frames given: a file holds one at least");
        }
        // The refused finish() must leave the writer open for frames. This one too is destroyed
        // unfinished, so the old file has to survive again.
        EXPECT_NO_THROW(writer.write(f.pixels[0], f.palettes[0]));
    }
    EXPECT_EQ(dir.read("kept.flc"), "what was there");
    try {
        // The folder is not created on demand, so the failure carries a file error code, unlike
        // the bad arguments above.
        FlcWriter writer(dir.file("none/out.flc"), 5, 3, std::chrono::milliseconds{10});
        ADD_FAILURE() << "made in a missing folder";
    } catch (const FliError& e) {
        EXPECT_EQ(e.code(), FliCode::cant_create) << e.what();
    }
    // Only the kept file may remain, after two abandoned writers and one that could not start.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u) << "a temporary file was left";
}

TEST(FlcInfo, ListsRecordsProblemsAndTheFailureLast)
{
    TempDir dir;
    FlcBytes good = test::flc_frame(
        {test::flc_chunk(flc::COLOR_256, test::flc_palette(0, {1, 2, 3})), literal({1, 2, 3, 4})});
    FlcBytes bytes = test::flc_file(2, 2, {good, test::flc_frame({})}, 1, 70);
    bytes[14] = 0; // flags: unfinished
    FlcBytes damaged = bytes;
    // A bare 16 byte record with magic 0x1234, placed after the counted frame and the ring frame.
    // A reading pass ends before it, but info() goes on to list it.
    damaged.insert(damaged.end(), {16, 0, 0, 0, 0x34, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    dir.write("a.flc", text(bytes));
    dir.write("b.fli", text(damaged));
    FliInfo a = info(dir.file("a.flc"));
    EXPECT_TRUE(a.header.flc);
    EXPECT_EQ(a.header.speed, 70);
    EXPECT_EQ(a.header.frames, 1);
    EXPECT_EQ(a.file_bytes, static_cast<std::int64_t>(bytes.size()));
    ASSERT_EQ(a.records.size(), 2u);
    EXPECT_EQ(a.records[0].chunk_kinds, (std::vector<std::string>{"COLOR_256", "LITERAL"}));
    // The second record holds no chunks and is listed all the same, with an empty list of kinds.
    EXPECT_TRUE(a.records[1].chunk_kinds.empty());
    // Exactly one: the cleared flags are reported, and the empty ring frame is not a problem.
    ASSERT_EQ(a.problems.size(), 1u);
    EXPECT_NE(a.problems[0].find("not a finished file"), std::string::npos) << a.problems[0];
    FliInfo b = info(dir.file("b.fli"));
    ASSERT_EQ(b.records.size(), 3u);
    // info() returns here and does not throw: the failure stands in the last record's own result,
    // and the two good records before it are kept.
    EXPECT_EQ(b.records[2].result, FliCode::damaged);
    EXPECT_FALSE(b.records[2].problems.empty());
}

} // namespace
} // namespace tandemix
