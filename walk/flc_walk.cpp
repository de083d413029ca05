// SPDX-License-Identifier: MIT
#include "walk/flc_walk.h"

#include "output/file_kind.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace tandemix::fli {

namespace {

// Walks the records of an FLC or FLI file and words what is odd about them. walk_flc opens the
// file, reads frame records in order through flc::read_frame, and gathers a report and a list of
// problems for each, then for the file as a whole. After the reading, note_records settles whether
// there is a ring frame, note_played finds where the first pass fails, and note_loop builds on
// both. These share the read position file.next, which note_loop moves, so it comes last. The
// remaining functions turn the result, or a file that would not open, into text.
std::uint16_t u16(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

// Low word first, so bytes 80 00 01 00 give 0x00010080. Neither this nor u16 checks bounds: the
// caller makes sure that the bytes are there.
std::uint32_t u32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return static_cast<std::uint32_t>(u16(bytes, at)) |
           static_cast<std::uint32_t>(u16(bytes, at + 2)) << 16;
}

// Six characters and the closing zero fit the 8 bytes for any 16-bit value.
std::string hex_word(std::uint16_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// Stops without a text give "". note_chunks asks only after it has ruled out COMPLETE and
// PASSED_OVER.
std::string stop_text(flc::Stop stop)
{
    switch (stop) {
    case flc::Stop::SHORT_DATA: return "its data runs past the chunk's end";
    case flc::Stop::PAST_IMAGE: return "a packet runs past the image";
    case flc::Stop::PAST_PALETTE: return "a packet sets entries past 255";
    default: return "";
    }
}

// What the chunk list of a frame read says is wrong with it; `bytes` are the
// file's, for the chunk header at which the decoder stopped.
void note_chunks(const std::vector<std::uint8_t>& bytes, FlcFrameInfo& frame)
{
    const flc::FrameReport& r = frame.report;
    // A record's size may promise more than the file has, so it is held to what remains. A record
    // of size 500 at offset 1000 in a file of 1200 bytes holds 200 and ends at 1200.
    const std::uint64_t held =
        std::min<std::uint64_t>(r.size, bytes.size() - static_cast<std::uint64_t>(r.offset));
    const std::uint64_t end = r.offset + held; // of the record, within the file
    // Starting just past the frame header makes the checks after the loop work for an empty chunk
    // list too: `at` is then where the first chunk would be.
    std::uint64_t at = r.offset + flc::FRAME_HEADER_BYTES;
    for (std::size_t i = 0; i < r.chunk_list.size(); ++i) {
        const flc::ChunkReport& c = r.chunk_list[i];
        const std::string where =
            "chunk " + std::to_string(i + 1) + " (" + flc_kind_text(c.kind) + ")";
        // Chunks that were passed over are mentioned only when flc_kind_text has no name for them,
        // which shows in its "kind " prefix. Giving a kind a name there silences this line.
        if (c.stop == flc::Stop::PASSED_OVER && c.kind != flc::PSTAMP &&
            flc_kind_text(c.kind).rfind("kind ", 0) == 0) {
            frame.problems.push_back(where + ": kind " + std::to_string(c.kind) + " passed over");
        } else if (c.stop != flc::Stop::COMPLETE && c.stop != flc::Stop::PASSED_OVER) {
            frame.problems.push_back(where + ": " + stop_text(c.stop) + "; the chunk stops there");
        }
        // Summed in 64 bits, so that a huge chunk size cannot wrap round and look as if it ended
        // within the frame.
        at = std::uint64_t{c.offset} + c.size;
        // A cut record's end is the file's end, and note_record has already told of that, so a
        // chunk reaching past it adds nothing.
        if (at > end && !r.cut) {
            frame.problems.push_back(where + ": size " + std::to_string(c.size) +
                                     " runs past the frame's end");
        }
    }
    // As many chunks were listed as the header counts, so what is left is surplus: with the last
    // chunk ending at 298 and the record at 300, "2 bytes of the record follow its last chunk".
    if (r.chunk_list.size() >= r.chunks) {
        if (at < end) {
            const std::uint64_t rest = end - at;
            frame.problems.push_back(counted(rest, "byte") + " of the record " +
                                     (rest == 1 ? "follows" : "follow") + " its last chunk");
        }
        return;
    }
    // This return also guards the unsigned `end - at` below, which would wrap to a huge number.
    if (at > end) {
        return; // the last chunk ran past the record's end, which ended the frame
    }
    // The decoder stopped before the count: no room for a chunk header, or
    // a chunk size below its header's.
    const std::string held_text = std::to_string(r.chunk_list.size()) + " held";
    if (end - at < flc::CHUNK_HEADER_BYTES) {
        frame.problems.push_back("chunks " + std::to_string(r.chunks) + " counted, " + held_text);
        return;
    }
    // At least a chunk header's bytes remain before `end`, which lies within the file, so the size
    // can be read at `at`.
    frame.problems.push_back("chunk " + std::to_string(r.chunk_list.size() + 1) + ": size " +
                             std::to_string(u32(bytes, at)) + " is below its " +
                             std::to_string(flc::CHUNK_HEADER_BYTES) +
                             "-byte header; the frame ends there");
}

// Words the outcome of the read that has just been made. It must run before the next read, since
// for a failed record it takes the position from file.next.
void note_record(const flc::File& file, FlcFrameInfo& frame)
{
    const std::vector<std::uint8_t>& bytes = file.bytes;
    if (frame.read == flc::Result::OK) {
        const flc::FrameReport& r = frame.report;
        if (r.prefixes > 0) {
            frame.problems.push_back(counted(r.prefixes, "prefix record") +
                                     " passed over before it");
        }
        if (r.cut) {
            frame.problems.push_back("size " + grouped(r.size) + " runs past the file's end; " +
                                     grouped(bytes.size() - r.offset) + " bytes decoded");
        }
        note_chunks(bytes, frame);
        return;
    }
    // An FLI picture is taken as 320 x 200 whatever its header says, so the memory is worked out
    // from those sides.
    if (frame.read == flc::Result::NO_MEMORY) {
        const bool fli = file.header.magic == flc::FLI_MAGIC;
        frame.problems.push_back(picture_memory_text(
            fli ? 320 : file.header.width, fli ? 200 : file.header.height, file.memory_limit,
            "the memory limit of", flc::pixel_bytes(file.header.pixels)));
        return;
    }
    // flc::read_frame leaves `next` at the record that failed, past any prefix.
    const std::size_t at = file.next;
    if (frame.read == flc::Result::SHORT_READ) {
        frame.problems.push_back(counted(bytes.size() - at, "byte") +
                                 " at the end: too few for a frame header");
    } else if (frame.read == flc::Result::DAMAGED) {
        // A failed record has no line of its own in the table: its offset here.
        const std::string where = "record at offset " + std::to_string(at) + ": ";
        // The magic follows the 4-byte size. A wrong magic is named first; with a right one the
        // size is given as the cause.
        const std::uint16_t magic = u16(bytes, at + 4);
        if (magic != flc::FRAME_MAGIC && magic != flc::PREFIX_MAGIC) {
            frame.problems.push_back(where + "magic " + hex_word(magic) + ", not " +
                                     hex_word(flc::FRAME_MAGIC) + " or " +
                                     hex_word(flc::PREFIX_MAGIC));
        } else {
            frame.problems.push_back(where + "size " + std::to_string(u32(bytes, at)) +
                                     " is below its header's " +
                                     std::to_string(flc::FRAME_HEADER_BYTES) + " bytes");
        }
    }
}

// Compares the header with the file. It needs info.file_bytes and the raw header sides, which
// walk_flc fills in before the call.
void note_header(const flc::File& file, FlcFileInfo& info)
{
    const flc::Header& h = file.header;
    // The size is held against the file only when the flags say it is finished; otherwise the
    // flags line is given in place of a size mismatch.
    if (h.flags == FLC_FINISHED && h.size != static_cast<std::uint64_t>(info.file_bytes)) {
        info.problems.push_back("header size " + std::to_string(h.size) + ", file " +
                                std::to_string(info.file_bytes) + " bytes");
    }
    // Magic Carpet's 12-byte header holds no flags.
    if (h.flags != FLC_FINISHED && (file.quirks & flc::SHORT_HEADER) == 0) {
        info.problems.push_back("flags " + std::to_string(h.flags) + ": not a finished file");
    }
    if (h.frames == 0) {
        info.problems.push_back("frames 0: frame 1 alone is shown");
    }
    if ((file.quirks & flc::GUESS_SIDES) != 0) {
        // A guess: frame 1's record gives its own size, else ffmpeg's 640 x 480.
        const bool given =
            (file.quirks & flc::FRAME_SIZES) != 0 &&
            !(h.width == flc::ZERO_SIDES_WIDTH && h.height == flc::ZERO_SIDES_HEIGHT);
        // Two pairs of sides meet here: info.header_width and header_height as stored in the file,
        // and h.width and h.height as the reader took them. A header of 0 x 0 may thus read "size
        // 0 x 0 in the header: 640 x 480 taken, ...".
        info.problems.push_back(
            "size " + std::to_string(info.header_width) + " x " +
            std::to_string(info.header_height) + " in the header: " + std::to_string(h.width) +
            " x " + std::to_string(h.height) +
            (given ? " taken from frame 1's record" : " taken, as frame 1's record gives no size"));
    }
    // With sound, frame 1's offset is past the sound record that the walk starts at.
    if (h.frame1 != 0 && h.frame1 != file.first && (file.quirks & flc::SOUND) == 0) {
        info.problems.push_back("frame 1 offset " + std::to_string(h.frame1) +
                                " is not a record within the file; frame 1 read at " +
                                std::to_string(file.first));
    }
}

// Checks the frame records against the header's count and sets info.ring. It reads file.next as
// the walk left it, so nothing may move the file in between.
void note_records(const flc::File& file, FlcFileInfo& info)
{
    const flc::Header& h = info.header;
    // The walk stops at its first failure, so good reads fill the list from the front and
    // info.frames[1] is a good frame whenever records >= 2.
    std::size_t records = 0;
    for (const FlcFrameInfo& f : info.frames) {
        records += f.read == flc::Result::OK ? 1 : 0;
    }
    if (h.frame2 != 0 && records >= 2 && h.frame2 != info.frames[1].report.offset) {
        info.problems.push_back("frame 2 offset " + std::to_string(h.frame2) +
                                ", but frame 2's record is at " +
                                std::to_string(info.frames[1].report.offset));
    }
    const bool complete = info.frames.empty() || info.frames.back().read == flc::Result::OK ||
                          info.frames.back().read == flc::Result::END;
    // Too few or too many records can be told only when the walk reached the file's end without a
    // failure. A count of 0 has no ring frame to look for.
    if (!complete || h.frames == 0 || file.next < file.bytes.size()) {
        // A walk that stopped at a failure, or ended early (as_played): the
        // ring frame was read when a record beyond frame N was.
        if (h.frames != 0 && records > h.frames) {
            info.ring = true;
        }
        return;
    }
    // For a count of 10: 9 records are too few, 10 lack the ring frame, 11 are complete, and 13
    // leave 13 - 10 - 1 = 2 after the ring frame.
    if (records < h.frames) {
        info.problems.push_back(counted(records, "frame record") + " for frames " +
                                std::to_string(h.frames) + " and the ring frame");
    } else if (records == h.frames) {
        info.problems.push_back("no ring frame: a loop starts again from frame 1");
    } else if (records > h.frames) {
        info.ring = true;
        if (records > static_cast<std::size_t>(h.frames) + 1) {
            info.problems.push_back(counted(records - h.frames - 1, "frame record") +
                                    " after the ring frame, never played");
        }
    }
}

// The first pass: frames 1 to N and the ring frame when there is one; frame
// 1 alone, over and over, for a count of 0.
void note_played(FlcFileInfo& info)
{
    const std::size_t frames = info.header.frames;
    // A count of 10 gives a pass of 11 records, of which 10 are needed.
    const std::size_t pass = frames == 0 ? 1u : frames + 1;
    const std::size_t needed = std::max<std::size_t>(frames, 1);
    std::size_t i = 0;
    for (; i < info.frames.size() && i < pass; ++i) {
        if (info.frames[i].read != flc::Result::OK) {
            info.played = info.frames[i].read;
            info.played_fails_at = i + 1;
            return;
        }
    }
    // Running out of records fails the pass only before frame N: 8 records for a count of 10 give
    // END at frame 9. A missing ring frame alone is no failure and leaves info.played as it was.
    if (i < needed) {
        info.played = flc::Result::END;
        info.played_fails_at = i + 1;
    }
}

// The loop's next pass, when the header sends it elsewhere than the first
// pass went: after the ring frame flc::loop goes to the header's frame 2
// offset. Read from there as flc::Order does, the first pass again and then
// the next, which every later pass repeats.
void note_loop(flc::File& file, FlcFileInfo& info)
{
    const std::size_t frames = info.header.frames;
    // Nothing to add when the first pass already failed or no jump back follows a ring frame. A
    // ring frame also means more than one good record, so info.frames[0] below exists.
    if (info.played != flc::Result::OK || !info.ring || frames == 0) {
        return;
    }
    const flc::FrameReport& first = info.frames[0].report;
    // The end of frame 1's record, held to the file's end: where frame 2 starts when the records
    // simply follow one another.
    const std::size_t after_first =
        first.offset + std::min<std::size_t>(first.size, file.bytes.size() - first.offset);
    // Moves file.next to where the loop goes on, and thereby loses the position at which the walk
    // ended.
    flc::loop(file);
    if (file.next == after_first) {
        return; // the first pass's records once more
    }
    flc::Order order(file);
    flc::Image image;
    // N + 1 reads make the first pass with its ring frame, and N more make frames 2 to N and the
    // ring frame again. For N = 3 that is 7 reads, and a failure at i = 4 or later belongs to the
    // next pass.
    for (std::size_t i = 0; i < 2 * frames + 1; ++i) {
        const flc::Result r = order.next(image);
        if (r != flc::Result::OK) {
            info.played = r;
            info.played_fails_at = order.frame();
            info.played_looping = i > frames;
            return;
        }
    }
}

} // namespace

namespace {

// The magic word of the regular file at `path`, or -1.
int magic_of(const std::string& path)
{
    // Without O_NONBLOCK, opening a pipe that has no writer waits for one;
    // only a regular file is looked at.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // Looks at the open descriptor and not at the path, so the type checked and the bytes read
    // belong to the same file even if the path changes meanwhile.
    struct stat st {};
    std::uint8_t head[6] = {};
    const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                      ::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
    ::close(fd);
    // The magic is little-endian at bytes 4 and 5, after the size: 12 AF gives 0xAF12. A word is 0
    // to 65535, so -1 cannot be mistaken for one.
    return read ? head[4] | head[5] << 8 : -1;
}

// Two lower-case digits a byte with single spaces between and none at the ends: 0x0A and 0xFF give
// "0a ff". No bytes give "".
std::string hex_bytes(const std::uint8_t* bytes, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        char two[4];
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += (i == 0 ? "" : " ") + std::string(two);
    }
    return text;
}

// A rate of 0 gives "0.000 s" rather than a division by zero; 22050 samples at 11025 Hz give
// "2.000 s".
std::string seconds_text(std::uint64_t samples, std::uint32_t rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.3f s",
                  rate == 0 ? 0.0 : static_cast<double>(samples) / rate);
    return text;
}

} // namespace

bool is_flc_file(const std::string& path)
{
    return magic_of(path) == flc::FLC_MAGIC;
}

bool is_flc_variant(const std::string& path)
{
    // Kept in a variable so that the file is opened once for the two comparisons, where
    // is_flc_file accepts one magic alone.
    const int magic = magic_of(path);
    return magic == flc::FLC_MAGIC || magic == flc::FLX_MAGIC;
}

// Tells, a line for each trait, how the file departs from the plain format. The list is empty when
// nothing does. Quirks and survey were taken when the file was opened, while delays, sizes and
// sound length come from the frames the walk read.
std::vector<std::string> variant_lines(const FlcFileInfo& file)
{
    std::vector<std::string> lines;
    const flc::Header& h = file.header;
    const std::uint32_t q = file.quirks;
    if ((q & flc::SHORT_HEADER) != 0) {
        lines.push_back("the 12-byte header of Magic Carpet: depth 8, 6-bit palettes, 5/70 s a "
                        "frame");
    }
    if (h.magic == flc::FLX_MAGIC) {
        lines.push_back("magic 0xAF44 (an FLC of deep pixels)");
    }
    if ((q & flc::DEPTH_ZERO) != 0) {
        lines.push_back("depth 0, read as 8");
    }
    // Indexed pixels are the ordinary case and get no line. There is no default, so a compiler
    // that warns about unhandled enumerators can point here when a format is added.
    switch (h.pixels) {
    case flc::Pixels::RGB555:
        lines.push_back(std::string("pixels RGB555 (15 bits: red, green, blue of 5 bits)") +
                        ((q & flc::GUESS_FLX_555) != 0
                             ? "; a guess: depth 16 under magic 0xAF12 is read as 5-5-5 "
                               "(Autodesk FLX), not 5-6-5"
                             : ""));
        break;
    case flc::Pixels::RGB565: lines.push_back("pixels RGB565 (16 bits: 5-6-5)"); break;
    case flc::Pixels::BGR24: lines.push_back("pixels BGR24 (24 bits: blue, green, red)"); break;
    case flc::Pixels::INDEXED: break;
    }
    if ((q & flc::HEADER_EXTRA) != 0) {
        lines.push_back("header bytes 88-127: " + hex_bytes(h.extra.data(), h.extra.size()));
    }
    if (file.survey.f5fa_records > 0) {
        lines.push_back(counted(file.survey.f5fa_records, "frame record") +
                        " of magic 0xF5FA, read as frames");
    }
    // Counted by the survey and not from file.frames, which a walk of the played frames ends at
    // the ring frame. For a count of 10, 13 records are 13 - 11 = 2 beyond.
    const std::uint32_t records = file.survey.frame_records;
    const std::uint32_t pass = h.frames + 1u;
    if (h.frames != 0 && records > pass) {
        lines.push_back(
            counted(records, "frame record") + " for frames " + std::to_string(h.frames) +
            " and the ring frame: " + std::to_string(records - pass) + " beyond them, read");
    }
    if (file.survey.sound_records > 0) {
        std::uint64_t samples = 0;
        // Adds up what the walk read, so a walk that ended early gives a shorter time than the
        // whole file's.
        for (const FlcFrameInfo& f : file.frames) {
            samples += f.report.sound.size();
        }
        lines.push_back("sound: " + counted(file.survey.sound_records, "record") + ", " +
                        std::to_string(h.sound_rate) + " Hz, 8-bit mono, " +
                        seconds_text(samples, h.sound_rate) + "; a frame lasts a block of " +
                        counted(file.survey.sound_block, "sample"));
    }
    if (file.survey.other_records > 0) {
        lines.push_back(counted(file.survey.other_records, "other record") +
                        " (prefix, segment table) passed over");
    }
    // Frames with values of their own are gathered into one line of each sort, parted by commas,
    // instead of a line a frame.
    std::string delays, sizes;
    for (std::size_t i = 0; i < file.frames.size(); ++i) {
        const flc::FrameReport& r = file.frames[i].report;
        // A failed record is left out, and the frame numbers stay right because they come from the
        // index.
        if (file.frames[i].read != flc::Result::OK) {
            continue;
        }
        const std::string frame = "frame " + std::to_string(i + 1);
        if ((q & flc::FRAME_DELAYS) != 0 && r.delay_ms != 0) {
            delays +=
                (delays.empty() ? "" : ", ") + frame + " " + std::to_string(r.delay_ms) + " ms";
        }
        if ((q & flc::FRAME_SIZES) != 0 && (r.width != 0 || r.height != 0)) {
            sizes += (sizes.empty() ? "" : ", ") + frame + " " + std::to_string(r.width) + " x " +
                     std::to_string(r.height);
        }
    }
    if (!delays.empty()) {
        lines.push_back("delays of their own: " + delays);
    }
    if (!sizes.empty()) {
        lines.push_back("sizes of their own (not used; the picture keeps the header's): " + sizes);
    }
    if (!file.survey.unknown_kinds.empty()) {
        std::string kinds;
        for (std::uint16_t k : file.survey.unknown_kinds) {
            kinds += (kinds.empty() ? "" : ", ") + std::to_string(k);
        }
        lines.push_back("chunk kinds passed over: " + kinds);
    }
    if ((q & flc::STAMP) != 0) {
        lines.push_back("a postage stamp in frame 1 (fli frames --stamp)");
    }
    return lines;
}

// Unnamed kinds give "kind " and the number. note_chunks looks for that prefix to spot them, so
// its wording must stay the same in both places.
std::string flc_kind_text(std::uint16_t kind)
{
    switch (kind) {
    case flc::COLOR_256: return "COLOR_256";
    case flc::DELTA_FLC: return "DELTA_FLC";
    case flc::COLOR_64: return "COLOR_64";
    case flc::DELTA_FLI: return "DELTA_FLI";
    case flc::BLACK: return "BLACK";
    case flc::BYTE_RUN: return "BYTE_RUN";
    case flc::LITERAL: return "LITERAL";
    case flc::PSTAMP: return "PSTAMP";
    case flc::DTA_BRUN: return "DTA_BRUN";
    case flc::DTA_COPY: return "DTA_COPY";
    case flc::DTA_LC: return "DTA_LC";
    default: return "kind " + std::to_string(kind);
    }
}

std::string memory_text(std::uint64_t bytes)
{
    // Below 1 KiB the count is exact; from there it has one decimal in the largest unit that keeps
    // it at 1 or more: 1536 gives "1.5 KiB".
    if (bytes < 1024) {
        return counted(bytes, "byte");
    }
    const char* units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    double amount = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // The second test keeps `unit` inside the table, though a 64-bit count stays under 16 EiB and
    // so ends at the last unit at the latest.
    while (amount >= 1024 && unit + 1 < std::size(units)) {
        amount /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", amount, units[unit]);
    return text;
}

std::string picture_memory_text(std::uint64_t width, std::uint64_t height, std::uint64_t limit,
                                const std::string& limit_name, std::uint64_t pixel_bytes)
{
    // An indexed 320 x 200 picture takes 64000 bytes and reads "62.5 KiB (320 x 200)".
    const std::uint64_t bytes = width * height * pixel_bytes;
    std::string text = "the picture needs " + memory_text(bytes) + " (" + std::to_string(width) +
                       " x " + std::to_string(height) + ")";
    // Tells the two causes apart: a picture above the limit was refused by it, and for one within
    // it the host is named.
    if (bytes > limit) {
        return text + ", more than " + limit_name + " " + memory_text(limit);
    }
    return text + "; the host cannot give that much memory";
}

FlcFileInfo walk_flc(const std::string& path, Reach reach, std::uint64_t memory_limit)
{
    FlcFileInfo info;
    flc::File file;
    file.memory_limit = memory_limit;
    // Every variant that the reader reads: deep pixels and sides of 0 too.
    file.accept.deep = true;
    file.accept.zero_sides = true;
    // On failure the result holds the open result and the host's error; header and frames keep
    // their defaults, so callers look at info.open first.
    info.open = flc::open(path, file);
    if (info.open != flc::Result::OK) {
        info.host_error = file.host_error;
        return info;
    }
    info.header = file.header;
    info.quirks = file.quirks;
    info.survey = file.survey;
    // open() checked that the header is there.
    info.header_width = u16(file.bytes, 8);
    // Read from the file's bytes because file.header may hold sides that the reader chose in place
    // of zeros; note_header shows both.
    info.header_height = u16(file.bytes, 10);
    info.file_bytes = static_cast<std::int64_t>(file.bytes.size());
    note_header(file, info);
    // The records of one pass: N frames and the ring frame, or frame 1 alone for a count of 0.
    const std::size_t played = file.header.frames == 0 ? 1u : file.header.frames + 1u;
    flc::Image image; // its memory taken by the first frame record
    // With Reach::file_end the count is no limit, and the loop ends at END or at the first
    // failure; otherwise it also ends once a pass has been read.
    while (reach == Reach::file_end || info.frames.size() < played) {
        // The entry is made first so that the report is filled in place. The reference holds until
        // the next entry is added or this one is removed, which is why END leaves the loop at
        // once.
        FlcFrameInfo& frame = info.frames.emplace_back();
        frame.read = flc::read_frame(file, image, &frame.report);
        if (frame.read == flc::Result::END) {
            // The file's end after the last record: no record.
            info.frames.pop_back();
            break;
        }
        note_record(file, frame);
        // A failed record stays in the list as its last entry, with its problem, and the later
        // steps find it there.
        if (frame.read != flc::Result::OK) {
            break;
        }
    }
    // The order matters: note_loop needs info.ring from note_records and info.played from
    // note_played, and it moves file.next, which note_records reads.
    note_records(file, info);
    note_played(info);
    note_loop(file, info);
    return info;
}

// Names the failing frame that note_played or note_loop recorded, so it has meaning only when
// info.played is a failure. For a count of 10, 11 gives "frame 11 (the ring frame)"; a count of 0
// has no ring frame to name.
std::string flc_played_where(const FlcFileInfo& file)
{
    const std::size_t frames = file.header.frames;
    const std::size_t at = file.played_fails_at;
    std::string where = "frame " + std::to_string(at) +
                        (frames != 0 && at == frames + 1 ? " (the ring frame)" : "");
    if (file.played_looping) {
        where += " of the next pass, read from the header's frame 2 offset " +
                 std::to_string(file.header.frame2);
    }
    return where;
}

std::string flc_unread_reason(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Starts as zeros, and a file shorter than the header returns below, before its missing bytes
    // could be taken for sides or a depth of 0.
    std::vector<std::uint8_t> head(flc::HEADER_BYTES);
    in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
    if (in.gcount() < static_cast<std::streamsize>(head.size())) {
        return "an FLC file's magic in " +
               counted(static_cast<std::uint64_t>(in.gcount()), "byte") +
               ", shorter than its 128-byte header";
    }
    // Width, height and depth are the words at bytes 8, 10 and 12, read afresh from the path since
    // a file that did not open leaves no header in the walk's result.
    return "an FLC file of " + std::to_string(u16(head, 8)) + " x " +
           std::to_string(u16(head, 10)) + ", depth " + std::to_string(u16(head, 12)) +
           "; only depths 0, 8, 15, 16 and 24 are read";
}

std::string flc_unread_text(const std::string& path, const FlcFileInfo& file)
{
    std::string text = flc::result_text(file.open);
    if (file.open == flc::Result::NOT_FOUND) {
        // input_refusal may have a closer reason for this path; the general text stands when it
        // gives none.
        std::string refusal = input_refusal(path);
        return refusal.empty() ? text : refusal;
    }
    // Only BAD_TYPE is explained further by opening the file again; for other results the general
    // text is the whole answer.
    if (file.open != flc::Result::BAD_TYPE) {
        return text;
    }
    return text + ": " + flc_unread_reason(path);
}

} // namespace tandemix::fli
