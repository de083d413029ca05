// SPDX-License-Identifier: MIT
// File header (offsets from the file's start, little-endian):
//
//   0  u32  size        the file's length (not relied on; 0 in some files)
//   4  u16  magic       AF12h FLC, AF11h FLI, AF44h FLC of deep pixels
//   6  u16  frames      the ring frame not counted
//   8  u16  width       FLI: 320 whatever it says; FLC: 0 in some files
//   10 u16  height      FLI: 200
//   12 u16  depth       8 (0 read as 8); FLC and AF44h also 15, 16, 24
//   14 u16  flags
//   16 u32  speed       FLC: milliseconds; FLI: u16, 1/70 s steps
//   80 u32  frame1      FLC: offset of frame 1's record, 0 = right after the header
//   84 u32  frame2      FLC: offset of frame 2's record, 0 = none given
//   88      40 bytes    FLC: reserved; some games keep data there (Header::extra)
//
// Magic Carpet's header is the first 12 bytes alone, frame 1 right after it:
// the word at 16 is then a frame's magic, where the speed would be. X-COM:
// Terror from the Deep puts sound records between the frames, the first right
// after the 128-byte header.
//
// Records after the header, each starting with u32 size (header included) and
// u16 magic: F1FAh or F5FAh a frame (u16 chunks, u16 delay, u16 reserved,
// u16 width, u16 height, then the chunks), AAAAh sound (the size counts the
// samples after a 16-byte header), F100h a prefix and the table records of
// EGI files, passed over by their size. A record whose size passes the file's
// end is decoded from what the file holds and is the last. The walk reads
// records in file order; the header's `frames` does not bound it (files hold
// more records than it says).
#include "anim_flc/flc.h"
#include "anim_flc/records.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace tandemix::flc {

namespace {

using detail::Record;
using detail::record_extent;
using detail::record_kind;
using detail::u16;
using detail::u32;
using detail::walk_records;

// The machine's memory: a picture larger than it cannot be drawn, and asking
// for it could have the process killed rather than refused.
std::uint64_t host_memory()
{
    static const std::uint64_t bytes = [] {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long page = ::sysconf(_SC_PAGE_SIZE);
        return pages > 0 && page > 0
                   ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page)
                   : UINT64_MAX;
    }();
    return bytes;
}

// The image's memory for the file's picture, black, within the file's limit.
Result take_picture(const File& file, Image& image)
{
    const std::uint64_t bytes = picture_bytes(file);
    if (bytes > file.memory_limit || bytes > host_memory()) {
        return Result::NO_MEMORY;
    }
    try {
        image.pixels.assign(static_cast<std::size_t>(bytes), 0);
    } catch (const std::bad_alloc&) {
        image.pixels = {};
        return Result::NO_MEMORY;
    }
    return Result::OK;
}

bool known_kind(std::uint16_t kind)
{
    // The kinds of frame chunks that some reader knows (FLI, FLC, DTA, EGI).
    return (kind >= 1 && kind <= 4) || kind == 7 || (kind >= 10 && kind <= 16) || kind == 18 ||
           (kind >= 25 && kind <= 27) || (kind >= 31 && kind <= 43);
}

bool flc_layout(const File& file)
{
    return file.header.magic != FLI_MAGIC && (file.quirks & SHORT_HEADER) == 0;
}

// The walk of the records at the open: the survey, the quirks it shows and
// frame 1's own size (0 x 0 where it gives none).
void survey_records(File& file, std::uint16_t& first_width, std::uint16_t& first_height)
{
    Survey& s = file.survey;
    const bool flc = flc_layout(file);
    first_width = first_height = 0;
    s.end = walk_records(
        file, file.first, [&](std::size_t, const std::uint8_t* record, std::size_t held, bool cut) {
            const std::uint16_t magic = u16(record + 4);
            if (record_extent(record) == 0) {
                file.quirks |= DAMAGED_RECORD;
                return false;
            }
            if (cut) {
                file.quirks |= CUT;
            }
            switch (record_kind(magic)) {
            case Record::SOUND:
                if (s.sound_records++ == 0) {
                    s.sound_block = u32(record);
                }
                return true;
            case Record::PASSED:
                ++s.other_records;
                if (magic != PREFIX_MAGIC) {
                    file.quirks |= OTHER_RECORDS;
                }
                return true;
            case Record::DAMAGED: return false;
            case Record::FRAME: break;
            }
            const bool first = s.frame_records++ == 0;
            if (magic == FRAME_MAGIC_F5FA) {
                ++s.f5fa_records;
                file.quirks |= FRAMES_F5FA;
            }
            if (flc) {
                if (u16(record + 8) != 0) {
                    file.quirks |= FRAME_DELAYS;
                }
                if (u16(record + 12) != 0 || u16(record + 14) != 0) {
                    file.quirks |= FRAME_SIZES;
                }
                if (first) {
                    first_width = u16(record + 12);
                    first_height = u16(record + 14);
                }
            }
            // The chunk headers, walked as decode_frame walks them.
            const std::uint8_t* body = record + FRAME_HEADER_BYTES;
            const std::size_t size = held - FRAME_HEADER_BYTES;
            std::size_t at = 0;
            for (std::uint16_t c = 0, chunks = u16(record + 6); c < chunks; ++c) {
                if (size - at < CHUNK_HEADER_BYTES) {
                    break;
                }
                const std::uint32_t chunk_size = u32(body + at);
                const std::uint16_t kind = u16(body + at + 4);
                if (chunk_size < CHUNK_HEADER_BYTES) {
                    break;
                }
                if (kind == PSTAMP && first) {
                    file.quirks |= STAMP;
                }
                if (!known_kind(kind)) {
                    file.quirks |= UNKNOWN_CHUNKS;
                    if (s.unknown_kinds.size() < 16 &&
                        std::find(s.unknown_kinds.begin(), s.unknown_kinds.end(), kind) ==
                            s.unknown_kinds.end()) {
                        s.unknown_kinds.push_back(kind);
                    }
                }
                if (chunk_size - CHUNK_HEADER_BYTES >= size - at - CHUNK_HEADER_BYTES) {
                    break;
                }
                at += chunk_size;
            }
            return true;
        });
    if (file.survey.f5fa_records > 0) {
        file.quirks |= FRAMES_F5FA;
    }
    if (s.frame_records > std::uint32_t{file.header.frames} + 1) {
        file.quirks |= EXTRA_RECORDS;
    }
    // Less than a record header left after the last record.
    if (s.end < file.bytes.size() && (file.quirks & DAMAGED_RECORD) == 0) {
        file.quirks |= CUT;
    }
}

// The pixels of an FLC-layout depth word, or false where none is read.
bool pixels_of(std::uint16_t magic, std::uint16_t depth, Pixels& pixels, std::uint32_t& quirks)
{
    switch (depth) {
    case 0: quirks |= DEPTH_ZERO; [[fallthrough]];
    case 8: pixels = Pixels::INDEXED; return true;
    case 15: pixels = Pixels::RGB555; break;
    case 16:
        // Autodesk's FLX (AF12h) says 16 of pixels of 15 bits: 32768-colour
        // files, as ffmpeg reads them too. DTA's AF44h at 16 is 5-6-5.
        if (magic == FLC_MAGIC) {
            pixels = Pixels::RGB555;
            quirks |= GUESS_FLX_555;
        } else {
            pixels = Pixels::RGB565;
        }
        break;
    case 24: pixels = Pixels::BGR24; break;
    default: return false;
    }
    quirks |= DEEP;
    return true;
}

// A record offset from the header: used when it leaves room for a record
// header within the file and does not point into the file header.
std::size_t offset_or(std::uint32_t offset, std::size_t size, std::size_t otherwise)
{
    if (offset >= HEADER_BYTES && offset <= size && size - offset >= FRAME_HEADER_BYTES) {
        return offset;
    }
    return otherwise;
}

} // namespace

const char* result_text(Result result)
{
    switch (result) {
    case Result::OK: return "ok";
    case Result::NOT_FOUND: return "File not found";
    case Result::BAD_TYPE: return "Not an FLC or FLI file";
    case Result::END: return "No frame left";
    case Result::SHORT_READ: return "A frame runs past the end of the file";
    case Result::DAMAGED: return "A frame record is damaged";
    case Result::CANT_CREATE: return "Cannot create the file";
    case Result::SHORT_WRITE: return "Cannot write the file";
    case Result::BAD_SIZE: return "Image size out of range";
    case Result::NO_MEMORY: return "Not enough memory for the picture";
    case Result::FILE_LIMIT: return "The file would pass the 4 GiB that its header can count";
    }
    return "?";
}

Result open(const std::string& path, File& file)
{
    // Only a regular file: a pipe without a writer would hold the open (and
    // a device the read) for ever, so the open does not wait and what it
    // opened is looked at first.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        file.host_error = errno;
        return Result::NOT_FOUND;
    }
    struct stat info {};
    std::FILE* in = nullptr;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (in = ::fdopen(fd, "rb")) == nullptr) {
        ::close(fd);
        return Result::NOT_FOUND;
    }
    // One read of the whole file: its size first, then the bytes.
    std::vector<std::uint8_t> bytes;
    if (info.st_size > 0) {
        bytes.resize(static_cast<std::size_t>(info.st_size));
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), in));
    }
    // Whatever follows: a file that grew.
    std::uint8_t more[65536];
    for (std::size_t got = 0; (got = std::fread(more, 1, sizeof more, in)) > 0;) {
        bytes.insert(bytes.end(), more, more + got);
    }
    const int error = std::ferror(in) != 0 ? errno : 0;
    std::fclose(in);
    if (error != 0) {
        file.host_error = error;
        return Result::NOT_FOUND;
    }
    return open_bytes(std::move(bytes), file);
}

Result open_bytes(std::vector<std::uint8_t> bytes, File& file)
{
    // The limit and the choice of deep files are the caller's, not the file's: they stay.
    const std::uint64_t limit = file.memory_limit;
    const File::Accept accept = file.accept;
    file = File{};
    file.memory_limit = limit;
    file.accept = accept;
    if (bytes.size() < HEADER_BYTES) {
        return Result::BAD_TYPE;
    }
    const std::uint8_t* h = bytes.data();
    Header& header = file.header;
    header.size = u32(h);
    header.magic = u16(h + 4);
    header.frames = u16(h + 6);
    header.width = u16(h + 8);
    header.height = u16(h + 10);
    header.depth = u16(h + 12);
    header.flags = u16(h + 14);
    if (header.magic != FLC_MAGIC && header.magic != FLI_MAGIC && header.magic != FLX_MAGIC) {
        return Result::BAD_TYPE;
    }
    // Sound right after the 128-byte header; else a frame right after 12 bytes.
    const bool sound = bytes.size() >= HEADER_BYTES + 6 && u16(h + HEADER_BYTES + 4) == SOUND_MAGIC;
    std::size_t first = HEADER_BYTES;
    if (!sound && u16(h + 16) == FRAME_MAGIC) {
        // The bytes past 12 are frame 1's: no depth, flags nor speed.
        file.quirks |= SHORT_HEADER;
        header.header_bytes = SHORT_HEADER_BYTES;
        header.depth = 8;
        header.flags = 0;
        header.delay_us = SHORT_HEADER_DELAY_US;
        first = SHORT_HEADER_BYTES;
    } else if (header.magic == FLI_MAGIC) {
        header.speed = u16(h + 16);
        header.delay_us = std::uint64_t{header.speed} * 1000000 / 70;
    } else {
        header.speed = u32(h + 16);
        header.frame1 = u32(h + 80);
        header.frame2 = u32(h + 84);
        header.delay_us = std::uint64_t{header.speed} * 1000;
        std::copy_n(h + 88, header.extra.size(), header.extra.begin());
        if (std::any_of(header.extra.begin(), header.extra.end(),
                        [](std::uint8_t b) { return b != 0; })) {
            file.quirks |= HEADER_EXTRA;
        }
        if (!pixels_of(header.magic, header.depth, header.pixels, file.quirks) ||
            (header.pixels != Pixels::INDEXED && !file.accept.deep)) {
            return Result::BAD_TYPE;
        }
        if (!sound) {
            first = offset_or(header.frame1, bytes.size(), HEADER_BYTES);
        }
    }
    const bool zero_sides = (header.magic != FLI_MAGIC || (file.quirks & SHORT_HEADER) != 0) &&
                            (header.width == 0 || header.height == 0);
    if (zero_sides && !file.accept.zero_sides) {
        return Result::BAD_TYPE;
    }
    if (header.size == 0) {
        file.quirks |= SIZE_ZERO;
    }
    file.bytes = std::move(bytes);
    file.first = first;
    file.next = first;
    std::uint16_t first_width = 0, first_height = 0;
    survey_records(file, first_width, first_height);
    if (zero_sides) {
        // Frame 1's own size where it gives one, else ffmpeg's.
        file.quirks |= GUESS_SIDES;
        const bool given = first_width != 0 && first_height != 0;
        header.width = given ? first_width : ZERO_SIDES_WIDTH;
        header.height = given ? first_height : ZERO_SIDES_HEIGHT;
    }
    if (sound) {
        // The header's speed is wrong there: each frame lasts a block of sound.
        file.quirks |= SOUND;
        header.sound_rate = SOUND_RATE;
        header.delay_us = std::uint64_t{file.survey.sound_block} * 1000000 / SOUND_RATE;
    }
    return Result::OK;
}

std::size_t pixel_bytes(Pixels pixels)
{
    switch (pixels) {
    case Pixels::INDEXED: return 1;
    case Pixels::RGB555:
    case Pixels::RGB565: return 2;
    case Pixels::BGR24: return 3;
    }
    return 1;
}

std::uint64_t picture_bytes(const File& file)
{
    if (file.header.magic == FLI_MAGIC && (file.quirks & SHORT_HEADER) == 0) {
        return std::uint64_t{320} * 200;
    }
    return std::uint64_t{file.header.width} * file.header.height * pixel_bytes(file.header.pixels);
}

void start_image(const File& file, Image& image)
{
    const bool fli = file.header.magic == FLI_MAGIC && (file.quirks & SHORT_HEADER) == 0;
    const std::uint16_t width = fli ? 320 : file.header.width;
    const std::uint16_t height = fli ? 200 : file.header.height;
    const Pixels format = file.header.pixels;
    if (image.width == width && image.height == height && image.format == format &&
        image.pixels.size() == std::size_t{width} * height * pixel_bytes(format)) {
        std::fill(image.pixels.begin(), image.pixels.end(), std::uint8_t{0});
    } else {
        image.width = width;
        image.height = height;
        image.format = format;
        image.pixels = {};
    }
    image.palette.fill(0);
}

Result read_frame(File& file, Image& image, FrameReport* report)
{
    const std::size_t size = file.bytes.size();
    std::uint32_t prefixes = 0;
    std::vector<std::uint8_t> sound;
    std::vector<RecordReport> passed;
    while (true) {
        if (file.next >= size) {
            return Result::END;
        }
        const std::size_t at = file.next;
        if (size - at < FRAME_HEADER_BYTES) {
            return Result::SHORT_READ;
        }
        const std::uint8_t* record = file.bytes.data() + at;
        const std::uint32_t record_size = u32(record);
        const std::uint16_t magic = u16(record + 4);
        const Record kind = record_kind(magic);
        const std::uint64_t extent = record_extent(kind, record_size);
        if (extent == 0) {
            // Another magic, a frame below its header, a prefix below 6 bytes.
            return Result::DAMAGED;
        }
        // A record that passes the file's end is read from what the file holds
        // (Pillow does; ffmpeg gives no frame) and ends the walk.
        const bool cut = extent > size - at;
        const std::size_t held = cut ? size - at : static_cast<std::size_t>(extent);
        if (kind != Record::FRAME) {
            if (kind == Record::SOUND && report != nullptr) {
                sound.insert(sound.end(), record + SOUND_HEADER_BYTES, record + held);
            }
            if (report != nullptr) {
                passed.push_back({static_cast<std::uint32_t>(at), record_size, magic});
            }
            prefixes += magic == PREFIX_MAGIC ? 1 : 0;
            file.next = at + held;
            continue;
        }
        if (image.width == 0) {
            start_image(file, image);
        }
        if (image.pixels.empty()) {
            if (Result taken = take_picture(file, image); taken != Result::OK) {
                return taken;
            }
        }
        const std::uint16_t chunks = u16(record + 6);
        const bool flc = flc_layout(file);
        if (report != nullptr) {
            *report = FrameReport{};
            report->offset = static_cast<std::uint32_t>(at);
            report->size = record_size;
            report->chunks = chunks;
            report->prefixes = prefixes;
            report->cut = cut;
            report->magic = magic;
            if (flc) {
                report->delay_ms = u16(record + 8);
                report->width = u16(record + 12);
                report->height = u16(record + 14);
            }
            // A frame's own delay counts where the header's speed does.
            const bool own = flc && (file.quirks & SOUND) == 0 && report->delay_ms != 0;
            report->duration_us =
                own ? std::uint64_t{report->delay_ms} * 1000 : file.header.delay_us;
            report->sound = std::move(sound);
            report->passed = std::move(passed);
        }
        const Chunks form = detail::chunks_form(file);
        decode_frame(image, record + FRAME_HEADER_BYTES, held - FRAME_HEADER_BYTES, chunks,
                     report != nullptr ? &report->chunk_list : nullptr,
                     static_cast<std::uint32_t>(at + FRAME_HEADER_BYTES), form);
        file.next = at + held;
        ++file.read;
        return Result::OK;
    }
}

std::vector<RecordReport> records(const File& file)
{
    std::vector<RecordReport> list;
    walk_records(file, file.first,
                 [&](std::size_t at, const std::uint8_t* record, std::size_t, bool) {
                     list.push_back({static_cast<std::uint32_t>(at), u32(record), u16(record + 4)});
                     return true;
                 });
    return list;
}

std::vector<std::string> quirk_names(std::uint32_t quirks)
{
    static const char* const names[] = {
        "f5fa-frames",   "short-header",   "sound",         "depth-0",      "deep",
        "guess-flx-555", "header-extra",   "extra-records", "frame-delays", "frame-sizes",
        "size-0",        "guess-sides",    "cut",           "stamp",        "unknown-chunks",
        "other-records", "damaged-record",
    };
    std::vector<std::string> out;
    for (std::size_t bit = 0; bit < std::size(names); ++bit) {
        if ((quirks & (1u << bit)) != 0) {
            out.emplace_back(names[bit]);
        }
    }
    return out;
}

void loop(File& file)
{
    file.read = 1;
    if (flc_layout(file) && (file.quirks & SOUND) == 0) {
        const std::size_t frame2 = offset_or(file.header.frame2, file.bytes.size(), 0);
        if (frame2 != 0) {
            file.next = frame2;
            return;
        }
    }
    // Frame 2 is the record after frame 1 (and after any record before it;
    // the sound before frame 2 stays before it).
    std::size_t at = file.first;
    const std::size_t size = file.bytes.size();
    while (at < size && size - at >= FRAME_HEADER_BYTES) {
        const std::uint8_t* record = file.bytes.data() + at;
        const std::uint64_t extent = record_extent(record);
        if (extent == 0 || extent > size - at) {
            break;
        }
        at += static_cast<std::size_t>(extent);
        if (record_kind(u16(record + 4)) == Record::FRAME) {
            break;
        }
    }
    file.next = at;
}

void rewind(File& file)
{
    file.next = file.first;
    file.read = 0;
}

} // namespace tandemix::flc
