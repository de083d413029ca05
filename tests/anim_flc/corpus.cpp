// SPDX-License-Identifier: MIT
#include "tests/anim_flc/corpus.h"

#include "tests/anim_flc/md5.h"

#include <string>

namespace tandemix::test {

namespace {

// Steps of 7 along a row and 13 down keep neighbours different, so a picture shifted by a column
// or a row gets another checksum. Pixel (2, 1) is 14 + 13 + 1 = 28.
std::uint32_t index_pixel(std::size_t x, std::size_t y)
{
    return static_cast<std::uint32_t>((x * 7 + y * 13 + 1) & 0xFF);
}

// Pixels of three bytes; the low two make the 16-bit ones (bit 15 of some
// set, which 5-5-5 leaves unused).
std::uint32_t deep_pixel(std::size_t x, std::size_t y)
{
    return static_cast<std::uint32_t>((x * 0x1F3D5 + y * 0x7C4A1 + 0x2468AC) & 0xFFFFFF);
}

// Used at depth for BYTE_RUN, where x counts bytes and not pixels: a row of 7 pixels is 14 or 21
// of these.
std::uint32_t byte_pixel(std::size_t x, std::size_t y)
{
    return static_cast<std::uint32_t>((x * 37 + y * 11 + 5) & 0xFF);
}

// Fills all 256 colours. The remainder by top bounds each component: 64 keeps them at 63 or below
// for 6-bit palettes, 256 allows the full byte.
FlcBytes palette_chunk(std::uint16_t kind, unsigned step, unsigned top)
{
    FlcBytes rgb(768);
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        // i / 3 is the colour's number. With step 3, colour 0 is 0, 3, 6 and colour 1 is 10, 13,
        // 16.
        rgb[i] = static_cast<std::uint8_t>((i * step + i / 3) % top);
    }
    return flc_chunk(kind, flc_palette(0, rgb));
}

// DTA_LC (and DELTA_FLC at depth) of 7-pixel rows: rows 2 and 3 changed.
FlcBytes deep_lines(std::size_t bpp, std::uint32_t seed)
{
    // The leading count is of changed rows only, so the skip word after it isn't counted. FFFEh is
    // -2 as a signed word and moves down two rows.
    FlcBytes d;
    add16(d, 2);
    add16(d, 0x10000 - 2); // skip rows 0 and 1
    add16(d, 2);           // row 2: two packets
    // Each packet is a skip, then a count, both in pixels at depth. This one passes column 0 and
    // writes columns 1 and 2.
    d.insert(d.end(), {1, 2});
    add_pixel(d, seed, bpp);
    add_pixel(d, seed * 3, bpp);
    // The skip runs on from column 3, and FDh is -3, so columns 4 to 6 repeat one pixel. Columns 0
    // and 3 keep the earlier picture, and the row ends exactly at its 7th pixel.
    d.insert(d.end(), {1, 0xFD}); // one pixel three times
    add_pixel(d, seed * 5, bpp);
    add16(d, 1); // row 3: the whole row
    d.insert(d.end(), {0, 7});
    for (std::uint32_t i = 0; i < 7; ++i) {
        add_pixel(d, seed * (i + 7), bpp);
    }
    return d;
}

// Rows of `width` pixels each followed by one more where the width is odd.
FlcBytes deep_rows(std::uint16_t width, std::uint16_t height, std::size_t bpp, std::uint32_t seed)
{
    FlcBytes d;
    // A width of 7 gives 8 pixels a row. The extra one gets a pattern value and not zero, so a
    // reader that took it for picture would shift the following rows and change the checksum.
    const std::size_t stride = width + width % 2u;
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < stride; ++x) {
            add_pixel(d, static_cast<std::uint32_t>(deep_pixel(x, y) ^ seed), bpp);
        }
    }
    return d;
}

// Every kind at depth over 7 x 5: DTA_BRUN, DTA_LC, DELTA_FLC, BYTE_RUN over
// the bytes, DTA_COPY and LITERAL (padded rows), BLACK, an empty frame, with
// the 8-bit palette and DELTA_FLI chunks that depth passes over.
FlcBytes deep_file(std::uint16_t magic, std::uint16_t depth)
{
    // Depths 15 and 16 both take two bytes a pixel, so their frame records are identical byte for
    // byte and the header alone tells them apart.
    const std::size_t bpp = depth == 24 ? 3 : 2;
    const std::uint16_t w = 7, h = 5;
    FlcHeader header;
    header.magic = magic;
    header.width = w;
    header.height = h;
    header.depth = depth;
    header.speed = 50;
    // The order matters, since the delta frames change the picture left by the frame before. The
    // DELTA_FLI in frame 3 would set the very first byte to 9, which DELTA_FLC leaves alone, so
    // applying it at depth shows in the checksum. The closing empty frame must repeat the black
    // picture.
    return flc_file_as(
        header, {flc_frame({palette_chunk(flc::COLOR_256, 3, 256),
                            flc_chunk(flc::DTA_BRUN, flc_runs(w, h, bpp, deep_pixel))}),
                 flc_frame({flc_chunk(flc::DTA_LC, deep_lines(bpp, 0x10203))}),
                 flc_frame({flc_chunk(flc::DELTA_FLC, deep_lines(bpp, 0x3F1E2)),
                            flc_chunk(flc::DELTA_FLI, {0, 0, 1, 0, 1, 0, 1, 9})}),
                 flc_frame({flc_chunk(flc::BYTE_RUN, flc_runs(static_cast<std::uint16_t>(w * bpp),
                                                              h, 1, byte_pixel))}),
                 flc_frame({flc_chunk(flc::DTA_COPY, deep_rows(w, h, bpp, 0x5A5A5A))}),
                 flc_frame({flc_chunk(flc::LITERAL, deep_rows(w, h, bpp, 0x0F0F0F))}),
                 flc_frame({flc_chunk(flc::BLACK, {})}), flc_frame({})});
}

// An 8-bit FLC of 16 x 8: frame 1 a palette and BYTE_RUN, then DELTA_FLC,
// DELTA_FLI and LITERAL frames, each record `later_magic` from the second
// on; palette components below `palette_top`.
std::vector<FlcBytes> indexed_frames(std::uint16_t later_magic = flc::FRAME_MAGIC,
                                     unsigned palette_top = 256)
{
    FlcBytes delta_flc;
    // Two changed rows after a skip of one (FFFFh is -1), so rows 1 and 2 counted from 0. Skips
    // are in bytes and run on from the previous packet: the first packet writes columns 2 and 3,
    // the second passes 4 to 7 and fills 8 to 11.
    add16(delta_flc, 2);
    add16(delta_flc, 0x10000 - 1);
    // Line 2: a word at column 2, then the word 9 8 twice from column 4.
    delta_flc.insert(delta_flc.end(), {2, 0, 2, 1, 2, 3, 4, 0xFE, 9, 8});
    // A skip of 3 makes the word start at an odd column: 21h and 22h go to columns 3 and 4.
    add16(delta_flc, 1);
    delta_flc.insert(delta_flc.end(), {3, 1, 0x21, 0x22});
    // Values fall from 255 to 128, so each of the 128 pixels differs from the others and nothing
    // of the deltas remains.
    FlcBytes literal(16 * 8);
    for (std::size_t i = 0; i < literal.size(); ++i) {
        literal[i] = static_cast<std::uint8_t>(255 - i);
    }
    // Frame 1 keeps the normal magic whatever later_magic is. In frame 3, DELTA_FLI starts at row
    // 2: columns 3 and 4 become 7 and 8, columns 6 to 8 become 4, and row 3 gets 33h at column 1.
    // Its palette follows the pixels, so the colours must be looked up after the whole frame is
    // read.
    return {flc_frame({palette_chunk(flc::COLOR_256, 5, palette_top),
                       flc_chunk(flc::BYTE_RUN, flc_runs(16, 8, 1, index_pixel))}),
            flc_frame_as({flc_chunk(flc::DELTA_FLC, delta_flc)}, later_magic),
            flc_frame_as(
                {flc_chunk(flc::DELTA_FLI, {2, 0, 2, 0, 2, 3, 2, 7, 8, 1, 0xFD, 4, 1, 1, 1, 0x33}),
                 palette_chunk(flc::COLOR_256, 11, palette_top)},
                later_magic),
            flc_frame_as({flc_chunk(flc::LITERAL, literal)}, later_magic)};
}

FlcHeader flc_header(std::uint16_t w, std::uint16_t h)
{
    FlcHeader header;
    header.width = w;
    header.height = h;
    return header;
}

// Unsigned 8-bit samples around the silent value 128, from 96 to 159. With seed 3 they climb by 3
// to 159 at sample 21, then wrap to 98. Different seeds give each sound record its own MD5.
FlcBytes samples(std::size_t n, unsigned seed)
{
    FlcBytes s(n);
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<std::uint8_t>(128 + ((i * seed) % 64) - 32);
    }
    return s;
}

// A damaged copy: the last byte gone, so that the last chunk runs one byte
// past the end (its last packet lost).
FlcBytes one_byte_short()
{
    // The last frame is replaced by one that ends in BYTE_RUN data, so that the cut falls inside a
    // packet.
    std::vector<FlcBytes> frames = indexed_frames();
    frames.pop_back();
    // A BYTE_RUN of odd length: no pad byte, its last byte a literal's.
    FlcBytes runs = flc_runs(16, 8, 1, byte_pixel);
    FlcBytes chunk = flc_chunk(flc::BYTE_RUN, runs);
    frames.push_back(flc_frame({chunk}));
    FlcBytes file = flc_file_as(flc_header(16, 8), frames);
    // An odd chunk has a pad byte after it, so two bytes must go before any data is lost. The
    // sizes in the frame and chunk headers were written earlier and keep counting what is cut.
    if (runs.size() % 2 == 0) {
        file.pop_back(); // the last literal byte
    } else {
        file.resize(file.size() - 2); // the pad byte and the last literal byte
    }
    return file;
}

} // namespace

std::vector<CorpusFile> corpus_files()
{
    std::vector<CorpusFile> files;
    files.push_back({"f5fa_frames.flc", flc_file_as(flc_header(16, 8), indexed_frames(0xF5FA)),
                     "pal8", "frames 2 to 4 in records of magic F5FAh"});
    {
        FlcHeader fli;
        fli.magic = flc::FLI_MAGIC;
        fli.width = 320;
        fli.height = 200;
        fli.speed = 5;
        // The delta's bytes mean one row, number 5: skip 9, then three literals in columns 9 to
        // 11. All palette components stay below 64, as COLOR_64 needs.
        files.push_back(
            {"f5fa_frames.fli",
             flc_file_as(
                 fli,
                 {flc_frame({palette_chunk(flc::COLOR_64, 3, 64),
                             flc_chunk(flc::BYTE_RUN, flc_runs(320, 200, 1, index_pixel))}),
                  flc_frame_as({flc_chunk(flc::DELTA_FLI, {5, 0, 1, 0, 1, 9, 3, 1, 2, 3})}, 0xF5FA),
                  flc_frame_as({flc_chunk(flc::BLACK, {})}, 0xF5FA)}),
             "pal8", "an FLI whose later records are F5FAh"});
    }
    files.push_back({"depth15_af44.flc", deep_file(flc::FLX_MAGIC, 15), "rgb555le",
                     "AF44h at depth 15: every chunk kind at depth, odd width"});
    files.push_back({"depth16_af44.flc", deep_file(flc::FLX_MAGIC, 16), "rgb565le",
                     "AF44h at depth 16: 5-6-5"});
    files.push_back({"depth24_af44.flc", deep_file(flc::FLX_MAGIC, 24), "bgr24",
                     "AF44h at depth 24: blue, green, red"});
    files.push_back(
        {"depth15_af12.flc", deep_file(flc::FLC_MAGIC, 15), "rgb555le", "AF12h at depth 15"});
    // Only the header's magic parts this file from depth16_af44.flc: the same pixel bytes are read
    // as 5-5-5 here and as 5-6-5 there.
    files.push_back({"depth16_af12.flc", deep_file(flc::FLC_MAGIC, 16), "rgb555le",
                     "AF12h at depth 16, taken as 5-5-5 (Autodesk FLX)"});
    files.push_back(
        {"depth24_af12.flc", deep_file(flc::FLC_MAGIC, 24), "bgr24", "AF12h at depth 24"});
    {
        FlcHeader h = flc_header(16, 8);
        h.depth = 0;
        files.push_back(
            {"depth0.flc", flc_file_as(h, indexed_frames()), "pal8", "depth 0, read as 8"});
    }
    {
        FlcHeader h = flc_header(16, 8);
        h.short_header = true;
        files.push_back({"magic_carpet.dat", flc_file_as(h, indexed_frames(flc::FRAME_MAGIC, 64)),
                         "pal8", "the 12-byte header; COLOR_256 of 6-bit values; 5/70 s"});
    }
    {
        const std::vector<FlcBytes> frames = indexed_frames();
        FlcHeader h = flc_header(16, 8);
        h.speed = 1000; // wrong in these files: the sound sets the pace
        // Each sound record belongs to the frame after it. 1470 samples in 1/15 s is 22,050 a
        // second, and that time must win over the header's 1000.
        files.push_back(
            {"tftd_sound.flc",
             flc_file_as(h, {flc_sound(samples(1470, 3)), frames[0], flc_sound(samples(1470, 5)),
                             frames[1], flc_sound(samples(1470, 7)), frames[2]}),
             "pal8", "sound records of 1470 samples before each frame: 1/15 s"});
    }
    {
        std::vector<FlcBytes> frames = indexed_frames();
        // Offsets within the 16-byte frame header: 8 is the delay, 12 the width and 14 the height,
        // little-endian words of which just the low byte is set. Frames 1 and 3 keep the header's
        // pace.
        frames[1][8] = 100;  // 100 ms
        frames[3][8] = 0xFA; // 250 ms, and a size of its own (reported only)
        frames[3][12] = 32;
        frames[3][14] = 16;
        files.push_back({"frame_delays.flc", flc_file_as(flc_header(16, 8), frames), "pal8",
                         "frames 2 and 4 with delays of their own, frame 4 a size"});
    }
    {
        FlcHeader h = flc_header(16, 8);
        h.frames = 2;
        // The words a strategy game keeps there: 28, then 8 directions of 1
        // frame each, 240, 240, directions 0-7 present.
        h.extra = {28, 0, 0, 0, 0, 0, 0, 0, 8, 0, 1, 0, 0, 0, 0, 0, 240, 0, 240, 0, 0, 0, 0xFF, 0};
        std::vector<FlcBytes> frames = indexed_frames();
        // Each added frame writes its number k into the first two pixels of row k, so no two
        // pictures are alike. k stops at 7, the last of 8 rows, and 4 + 6 frames make the 10
        // records.
        for (std::uint8_t k = 2; k <= 7; ++k) {
            frames.push_back(flc_frame({flc_chunk(flc::DELTA_FLI, {k, 0, 1, 0, 1, 0, 2, k, k})}));
        }
        files.push_back({"header_extra.flc", flc_file_as(h, frames), "pal8",
                         "data in the header's last 40 bytes; 10 records for a count of 2"});
    }
    {
        // Stamp pixels stay below 216, that is 6 x 6 x 6, the size of the colour cube they index.
        // Here the largest is 9 * 7 + 4 * 13 + 1 = 116.
        FlcBytes runs = flc_runs(10, 5, 1, index_pixel);
        FlcBytes copy(10 * 5);
        for (std::size_t i = 0; i < copy.size(); ++i) {
            copy[i] = static_cast<std::uint8_t>(i * 4 % 216);
        }
        // One entry for each possible pixel value of frame 1, giving the stamp's value: 0 becomes
        // 215, 215 becomes 0, and 216 starts again at 215.
        FlcBytes table(256);
        for (std::size_t i = 0; i < table.size(); ++i) {
            table[i] = static_cast<std::uint8_t>(215 - i % 216);
        }
        const std::vector<FlcBytes> frames = indexed_frames();
        const struct {
            const char* name;
            FlcBytes stamp;
            const char* about;
        } stamps[] = {
            {"stamp_brun.flc", flc_stamp(10, 5, flc::BYTE_RUN, runs),
             "frame 1's postage stamp, 10 x 5 of BYTE_RUN"},
            {"stamp_copy.flc", flc_stamp(10, 5, flc::LITERAL, copy),
             "frame 1's postage stamp, 10 x 5 of LITERAL"},
            {"stamp_xlat.flc", flc_stamp(6, 3, flc::PSTAMP, table),
             "frame 1's postage stamp, 6 x 3 by a table over frame 1"},
        };
        for (const auto& s : stamps) {
            std::vector<FlcBytes> with = frames;
            // The stamp chunk stands before the BYTE_RUN chunk, so the table stamp can be made
            // only once the rest of frame 1 has been decoded.
            with[0] = flc_frame({palette_chunk(flc::COLOR_256, 5, 256), s.stamp,
                                 flc_chunk(flc::BYTE_RUN, flc_runs(16, 8, 1, index_pixel))});
            files.push_back({s.name, flc_file_as(flc_header(16, 8), with), "pal8", s.about});
        }
    }
    {
        std::vector<FlcBytes> frames = indexed_frames();
        // Drops the 16-byte frame header and keeps the lone DELTA_FLC chunk, which then goes
        // between two unknown ones. A wrong step over kind 20 would lose it and change the
        // picture.
        const FlcBytes delta(frames[1].begin() + 16, frames[1].end());
        frames[1] = flc_frame({flc_chunk(20, {1, 2, 3}), delta, flc_chunk(22, {})});
        // flc_chunk serves for a whole record here, because records and chunks both begin with a
        // 32-bit size and a 16-bit type.
        FlcBytes table = flc_chunk(0xF1FB, {0, 0, 0, 0});
        frames.insert(frames.begin() + 2, table);
        files.push_back({"unknown_kinds.flc", flc_file_as(flc_header(16, 8), frames), "pal8",
                         "chunk kinds 20 and 22, an EGI segment table between frames"});
    }
    {
        FlcBytes runs = flc_runs(5000, 2, 1, index_pixel);
        files.push_back(
            {"wide_5000.flc",
             flc_file_as(flc_header(5000, 2), {flc_frame({palette_chunk(flc::COLOR_256, 1, 256),
                                                          flc_chunk(flc::BYTE_RUN, runs)})}),
             "", "5000 x 2: wider than ffmpeg takes"});
    }
    files.push_back({"damaged_one_byte_short.flc", one_byte_short(), "",
                     "the last chunk runs one byte past the file's end"});
    {
        FlcHeader h = flc_header(16, 8);
        h.frames = 2;
        std::vector<FlcBytes> frames = indexed_frames();
        // Frame k sets the one pixel (k, k) to k. The count plus a ring frame explains 3 records,
        // and 4 + 7 = 11 are there.
        for (std::uint8_t k = 1; k <= 7; ++k) {
            frames.push_back(flc_frame({flc_chunk(flc::DELTA_FLI, {k, 0, 1, 0, 1, k, 1, k})}));
        }
        files.push_back({"damaged_count_below_records.flc", flc_file_as(h, frames), "pal8",
                         "a count of 2 before 11 records: 8 more than 2 and the ring frame"});
    }
    {
        FlcHeader h = flc_header(16, 8);
        h.size = 0;
        files.push_back({"damaged_size_zero.flc", flc_file_as(h, indexed_frames()), "pal8",
                         "a file size of 0"});
    }
    {
        std::vector<FlcBytes> frames = indexed_frames();
        // Frame 1's record carries 16 x 8, the size its BYTE_RUN data was built for, so the rows
        // decode only if that size is taken.
        frames[0][12] = 16;
        frames[0][14] = 8;
        files.push_back({"damaged_width_zero.flc", flc_file_as(flc_header(0, 8), frames), "",
                         "width 0: the size taken from frame 1's record"});
    }
    {
        // The second frame was built for 16 x 8 but fits here, as its delta addresses rows from
        // the top and columns from the left.
        FlcBytes runs = flc_runs(640, 480, 1, index_pixel);
        files.push_back(
            {"damaged_sides_zero.flc",
             flc_file_as(flc_header(0, 0), {flc_frame({palette_chunk(flc::COLOR_256, 7, 256),
                                                       flc_chunk(flc::BYTE_RUN, runs)}),
                                            indexed_frames()[1]}),
             "pal8", "width and height 0 and no size in frame 1: 640 x 480"});
    }
    return files;
}

flc::Result open_every_variant(const FlcBytes& bytes, flc::File& file)
{
    // The flags travel in the file object itself, so they have to be set before open_bytes gets
    // it.
    file.accept.deep = true;
    file.accept.zero_sides = true;
    return flc::open_bytes(bytes, file);
}

std::string corpus_checksums(const FlcBytes& bytes)
{
    flc::File file;
    const flc::Result opened = open_every_variant(bytes, file);
    std::string out = "open " + std::string(flc::result_text(opened)) + "\n";
    // A refused file yields the single open line with its reason, and no image is started.
    if (opened != flc::Result::OK) {
        return out;
    }
    out += "quirks";
    for (const std::string& name : flc::quirk_names(file.quirks)) {
        out += " " + name;
    }
    out += "\n" + std::to_string(file.header.width) + " x " + std::to_string(file.header.height) +
           ", delay " + std::to_string(file.header.delay_us) + " us, " +
           std::to_string(file.survey.frame_records) + " frame records\n";
    out += "# frame, duration in us, MD5 of the picture as rgb24, MD5 of its sound\n";
    flc::Image image;
    // The image is prepared once and then carried through the loop, since delta and empty frames
    // build on the picture before them.
    flc::start_image(file, image);
    flc::FrameReport report;
    std::vector<std::uint8_t> rgb;
    flc::Result r = flc::Result::OK;
    // The condition reads the frame, so n counts just frames that succeeded, and r keeps the
    // result that stopped the walk for the end line. Frames ahead of a damaged one are therefore
    // still listed.
    for (std::uint32_t n = 1; (r = flc::read_frame(file, image, &report)) == flc::Result::OK; ++n) {
        // The width is widened first, so the product is computed in size_t. A 640 x 480 picture
        // takes 921,600 bytes, far past 16 bits.
        rgb.resize(std::size_t{image.width} * image.height * 3);
        flc::rgb24(image, rgb.data());
        out += std::to_string(n) + ", " + std::to_string(report.duration_us) + ", " +
               md5_hex(rgb.data(), rgb.size()) + ", " +
               (report.sound.empty() ? std::string("-")
                                     : md5_hex(report.sound.data(), report.sound.size())) +
               "\n";
    }
    out += "end " + std::string(flc::result_text(r)) + "\n";
    flc::Image thumb;
    // A file whose stamp can't be read simply gets no stamp line. The stamp has an image of its
    // own, so the walk's last picture isn't touched.
    if (flc::stamp(file, thumb) == flc::Result::OK) {
        rgb.resize(std::size_t{thumb.width} * thumb.height * 3);
        flc::rgb24(thumb, rgb.data());
        out += "stamp " + std::to_string(thumb.width) + " x " + std::to_string(thumb.height) +
               ", " + md5_hex(rgb.data(), rgb.size()) + "\n";
    }
    return out;
}

} // namespace tandemix::test
