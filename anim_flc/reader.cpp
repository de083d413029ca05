// SPDX-License-Identifier: MIT
// File header (offsets from the file's start, little-endian):
//
//   0  u32  size        the file's length (not relied on)
//   4  u16  magic       AF12h FLC, AF11h FLI
//   6  u16  frames      the ring frame not counted
//   8  u16  width       FLI: 320 whatever it says
//   10 u16  height      FLI: 200
//   12 u16  depth       8
//   14 u16  flags
//   16 u32  speed       FLC: milliseconds; FLI: u16, 1/70 s steps
//   80 u32  frame1      FLC: offset of frame 1's record, 0 = right after the header
//   84 u32  frame2      FLC: offset of frame 2's record, 0 = none given
//
// Records after the header, each starting with u32 size (header included) and
// u16 magic: F1FAh a frame (u16 chunks, 8 bytes more, then the chunks), F100h
// a prefix, passed over by its size. A record whose size passes the file's end
// is decoded from what the file holds and is the last. The walk reads records in file order; the
// header's `frames` does not bound it (files hold more records than it says).
#include "anim_flc/flc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace tandemix::flc {

namespace {

std::uint16_t u16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t u32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(u16(p)) | static_cast<std::uint32_t>(u16(p + 2)) << 16;
}

// The image's memory for the file's picture, black, within the file's limit.
Result take_picture(const File& file, Image& image)
{
    const std::uint64_t bytes = picture_bytes(file);
    if (bytes > file.memory_limit) {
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
    // The limit is the caller's, not the file's: it stays.
    const std::uint64_t limit = file.memory_limit;
    file = File{};
    file.memory_limit = limit;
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
    if (header.magic == FLC_MAGIC) {
        header.speed = u32(h + 16);
        header.frame1 = u32(h + 80);
        header.frame2 = u32(h + 84);
        header.delay_us = std::uint64_t{header.speed} * 1000;
        if (header.depth != 8 || header.width == 0 || header.height == 0) {
            return Result::BAD_TYPE;
        }
    } else if (header.magic == FLI_MAGIC) {
        header.speed = u16(h + 16);
        header.delay_us = std::uint64_t{header.speed} * 1000000 / 70;
    } else {
        return Result::BAD_TYPE;
    }
    file.bytes = std::move(bytes);
    file.first = header.magic == FLC_MAGIC
                     ? offset_or(header.frame1, file.bytes.size(), HEADER_BYTES)
                     : HEADER_BYTES;
    file.next = file.first;
    return Result::OK;
}

std::uint64_t picture_bytes(const File& file)
{
    if (file.header.magic == FLI_MAGIC) {
        return std::uint64_t{320} * 200;
    }
    return std::uint64_t{file.header.width} * file.header.height;
}

void start_image(const File& file, Image& image)
{
    const bool fli = file.header.magic == FLI_MAGIC;
    const std::uint16_t width = fli ? 320 : file.header.width;
    const std::uint16_t height = fli ? 200 : file.header.height;
    if (image.width == width && image.height == height &&
        image.pixels.size() == std::size_t{width} * height) {
        std::fill(image.pixels.begin(), image.pixels.end(), std::uint8_t{0});
    } else {
        image.width = width;
        image.height = height;
        image.pixels = {};
    }
    image.palette.fill(0);
}

Result read_frame(File& file, Image& image, FrameReport* report)
{
    const std::size_t size = file.bytes.size();
    std::uint32_t prefixes = 0;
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
        if (magic != FRAME_MAGIC && magic != PREFIX_MAGIC) {
            return Result::DAMAGED;
        }
        if (record_size < FRAME_HEADER_BYTES && magic == FRAME_MAGIC) {
            return Result::DAMAGED;
        }
        // A record that passes the file's end is read from what the file holds
        // (Pillow does; ffmpeg gives no frame) and ends the walk.
        const bool cut = record_size > size - at;
        const std::size_t held = cut ? size - at : record_size;
        if (magic == PREFIX_MAGIC) {
            // A prefix record of size below 6 could not be passed over.
            if (record_size < CHUNK_HEADER_BYTES) {
                return Result::DAMAGED;
            }
            file.next = at + held;
            ++prefixes;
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
        if (report != nullptr) {
            *report = FrameReport{};
            report->offset = static_cast<std::uint32_t>(at);
            report->size = record_size;
            report->chunks = chunks;
            report->prefixes = prefixes;
            report->cut = cut;
        }
        decode_frame(image, record + FRAME_HEADER_BYTES, held - FRAME_HEADER_BYTES, chunks,
                     report != nullptr ? &report->chunk_list : nullptr,
                     static_cast<std::uint32_t>(at + FRAME_HEADER_BYTES),
                     file.header.magic == FLI_MAGIC);
        file.next = at + held;
        ++file.read;
        return Result::OK;
    }
}

void loop(File& file)
{
    file.read = 1;
    if (file.header.magic == FLC_MAGIC) {
        const std::size_t frame2 = offset_or(file.header.frame2, file.bytes.size(), 0);
        if (frame2 != 0) {
            file.next = frame2;
            return;
        }
    }
    // Frame 2 is the record after frame 1 (and after any prefix before it).
    std::size_t at = file.first;
    const std::size_t size = file.bytes.size();
    while (at < size && size - at >= FRAME_HEADER_BYTES) {
        const std::uint8_t* record = file.bytes.data() + at;
        const std::uint32_t record_size = u32(record);
        if (record_size < CHUNK_HEADER_BYTES || record_size > size - at) {
            break;
        }
        at += record_size;
        if (u16(record + 4) == FRAME_MAGIC) {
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
