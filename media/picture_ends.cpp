// SPDX-License-Identifier: MIT
#include "media/picture_ends.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>

namespace tandemix::fli {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads `n` bytes (at most 256) into `bytes`; false when the file ends first.
bool read_bytes(std::FILE* in, std::size_t n, std::array<std::uint8_t, 256>& bytes)
{
    return std::fread(bytes.data(), 1, n, in) == n;
}

// Skips a colour table of the size that `flags` gives, when it has one.
bool skip_colour_table(std::FILE* in, std::uint8_t flags, std::array<std::uint8_t, 256>& bytes)
{
    if ((flags & 0x80) == 0) {
        return true;
    }
    std::size_t size = std::size_t{3} << ((flags & 0x07) + 1);
    for (; size > 0; size -= std::min<std::size_t>(size, 192)) {
        if (!read_bytes(in, std::min<std::size_t>(size, 192), bytes)) {
            return false;
        }
    }
    return true;
}

// Skips data sub-blocks up to their terminator, the empty one.
bool skip_sub_blocks(std::FILE* in, std::array<std::uint8_t, 256>& bytes)
{
    for (;;) {
        int size = std::getc(in);
        if (size == EOF) {
            return false;
        }
        if (size == 0) {
            return true;
        }
        if (!read_bytes(in, static_cast<std::size_t>(size), bytes)) {
            return false;
        }
    }
}

constexpr std::uint8_t GIF_EXTENSION = 0x21;
constexpr std::uint8_t GIF_IMAGE = 0x2C;
constexpr std::uint8_t GIF_TRAILER = 0x3B;
// JPEG's markers: each is 0xFF and its code.
constexpr std::uint8_t MARK = 0xFF;
constexpr std::uint8_t START = 0xD8;
constexpr std::uint8_t END = 0xD9;
constexpr std::uint8_t SCAN = 0xDA;

} // namespace

GifEnd gif_end(const std::string& path)
{
    GifEnd end;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return end;
    }
    std::FILE* in = file.get();
    std::array<std::uint8_t, 256> bytes{};
    if (!read_bytes(in, 6, bytes) || bytes[0] != 'G' || bytes[1] != 'I' || bytes[2] != 'F') {
        return end;
    }
    end.walked = true;
    // The logical screen: its size, its flags (the global colour table), its
    // background and its pixels' shape.
    if (!read_bytes(in, 7, bytes) || !skip_colour_table(in, bytes[4], bytes)) {
        return end;
    }
    for (;;) {
        int block = std::getc(in);
        if (block == EOF) {
            return end;
        }
        if (block == GIF_TRAILER) {
            end.trailer = true;
            return end;
        }
        if (block == GIF_EXTENSION) {
            if (std::getc(in) == EOF || !skip_sub_blocks(in, bytes)) {
                return end;
            }
            continue;
        }
        if (block != GIF_IMAGE) {
            end.walked = false; // libav's to report
            return end;
        }
        // The image: its place, size and flags, its colour table, the LZW
        // code size and the data.
        end.inside_image = true;
        if (!read_bytes(in, 9, bytes) || !skip_colour_table(in, bytes[8], bytes) ||
            std::getc(in) == EOF || !skip_sub_blocks(in, bytes)) {
            return end;
        }
        end.inside_image = false;
        ++end.images;
    }
}

JpegEnd jpeg_end(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || data[0] != MARK || data[1] != START) {
        return JpegEnd::unknown;
    }
    auto restart = [](std::uint8_t m) { return m >= 0xD0 && m <= 0xD7; };
    std::size_t at = 2;
    for (;;) {
        // A marker, after any fill bytes.
        while (at < size && data[at] != MARK) {
            ++at; // stray bytes between segments: the decoder's to judge
        }
        while (at < size && data[at] == MARK) {
            ++at;
        }
        if (at >= size) {
            return JpegEnd::cut;
        }
        const std::uint8_t marker = data[at++];
        if (marker == END) {
            return JpegEnd::whole;
        }
        if (marker == START || marker == 0x01 || restart(marker)) {
            continue; // markers without a length
        }
        if (at + 2 > size) {
            return JpegEnd::cut;
        }
        const std::size_t length = std::size_t{data[at]} << 8 | data[at + 1];
        if (length < 2) {
            return JpegEnd::unknown;
        }
        at += length;
        if (at > size) {
            return JpegEnd::cut;
        }
        if (marker != SCAN) {
            continue;
        }
        // The scan's data, in which a 0xFF byte is followed by 0 (the byte
        // itself) or a restart marker; any other marker ends it.
        while (at + 1 < size && !(data[at] == MARK && data[at + 1] != 0 && !restart(data[at + 1]) &&
                                  data[at + 1] != MARK)) {
            ++at;
        }
        if (at + 1 >= size) {
            return JpegEnd::cut;
        }
    }
}

} // namespace tandemix::fli
