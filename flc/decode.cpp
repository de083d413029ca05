// Chunk grammars (counts little-endian; the image is width x height bytes,
// rows top first with no gap; "the row" is the current line's row):
//
//   COLOR_256  u16 packets, then per packet: u8 skip, u8 count (0 = 256),
//              count x (u8 r, u8 g, u8 b). The entry index starts at 0, grows
//              by skip, then by count.
//   COLOR_64   the same with components 0-63: each is taken modulo 64 and
//              widened to c << 2 | c >> 4.
//   BYTE_RUN   per row, top first: u8 packet count (not read: a row of more
//              than 255 packets cannot state it), then packets until the row's
//              width is reached: s8 n; n > 0: u8 v, n pixels of v; n < 0: -n
//              literal bytes; n = 0: nothing. A packet may run on across the
//              row's end; the next row starts at its own left edge.
//   DELTA_FLI  u16 rows to skip, u16 row count, then per row: u8 packets, then
//              per packet: u8 skip, s8 n; n >= 0: n literal bytes; n < 0: u8 v,
//              -n pixels of v.
//   DELTA_FLC  u16 row count (rows with packets), then per such row, words
//              until a packet count: 11xxxxxxxxxxxxxx: skip -w rows (w as a
//              signed word); 10xxxxxxxxxxxxxx: the low byte is the row's last
//              pixel; 00xxxxxxxxxxxxxx: the packet count, then per packet: u8
//              skip, s8 n; n >= 0: n literal words; n < 0: one word, -n times.
//              (01 words are taken as packet counts.) The row moves on by one
//              after its packets.
//   BLACK      no data read; every pixel 0.
//   LITERAL    the first width x height data bytes are the image; shorter
//              data draws nothing.
//
// Bounds are checked once per packet or row record: a count, skip or packet
// that would read past the data's end or write past the image's end (the
// image is one area: packets run on across row ends) ends the chunk there,
// with what came before it applied. The last-pixel byte lands at the row's
// last pixel before the row's packets are applied.
#include "flc/flc.h"

#include <algorithm>
#include <cstring>

namespace tandemix::flc {

namespace {

std::uint16_t u16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The data of one chunk and the position in it.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool has(std::size_t n) const { return size - at >= n; }
    std::uint8_t byte() { return data[at++]; }
    std::uint16_t word()
    {
        std::uint16_t w = u16(data + at);
        at += 2;
        return w;
    }
};

std::uint8_t widen6(std::uint8_t c)
{
    auto v = static_cast<std::uint8_t>(c & 63);
    return static_cast<std::uint8_t>(v << 2 | v >> 4);
}

} // namespace

void Image::reset(std::uint16_t w, std::uint16_t h)
{
    width = w;
    height = h;
    pixels.assign(std::size_t{w} * h, 0);
    palette.fill(0);
}

Stop decode_color(const std::uint8_t* data, std::size_t size, Image& image, bool six_bit)
{
    Reader in{data, size};
    if (!in.has(2)) {
        return Stop::SHORT_DATA;
    }
    std::uint16_t packets = in.word();
    std::size_t entry = 0;
    for (std::uint16_t p = 0; p < packets; ++p) {
        if (!in.has(2)) {
            return Stop::SHORT_DATA;
        }
        entry += in.byte();
        std::size_t count = in.byte();
        count = count == 0 ? 256 : count;
        if (entry + count > 256) {
            return Stop::PAST_PALETTE;
        }
        if (!in.has(3 * count)) {
            return Stop::SHORT_DATA;
        }
        std::uint8_t* out = image.palette.data() + 3 * entry;
        if (six_bit) {
            for (std::size_t i = 0; i < 3 * count; ++i) {
                out[i] = widen6(in.data[in.at + i]);
            }
        } else {
            std::memcpy(out, in.data + in.at, 3 * count);
        }
        in.at += 3 * count;
        entry += count;
    }
    return Stop::COMPLETE;
}

Stop decode_byte_run(const std::uint8_t* data, std::size_t size, Image& image)
{
    Reader in{data, size};
    std::uint8_t* px = image.pixels.data();
    const std::size_t total = image.pixels.size();
    const std::size_t width = image.width;
    for (std::size_t row = 0; row < image.height; ++row) {
        if (!in.has(1)) {
            return Stop::SHORT_DATA;
        }
        in.at += 1; // the packet count
        std::size_t at = row * width;
        const std::size_t row_end = at + width;
        while (at < row_end) {
            if (!in.has(1)) {
                return Stop::SHORT_DATA;
            }
            auto n = static_cast<std::int8_t>(in.byte());
            if (n > 0) {
                auto count = static_cast<std::size_t>(n);
                if (!in.has(1)) {
                    return Stop::SHORT_DATA;
                }
                if (count > total - at) {
                    return Stop::PAST_IMAGE;
                }
                std::memset(px + at, in.byte(), count);
                at += count;
            } else if (n < 0) {
                auto count = static_cast<std::size_t>(-n);
                if (!in.has(count)) {
                    return Stop::SHORT_DATA;
                }
                if (count > total - at) {
                    return Stop::PAST_IMAGE;
                }
                std::memcpy(px + at, in.data + in.at, count);
                in.at += count;
                at += count;
            }
        }
    }
    return Stop::COMPLETE;
}

Stop decode_delta_fli(const std::uint8_t* data, std::size_t size, Image& image)
{
    Reader in{data, size};
    std::uint8_t* px = image.pixels.data();
    const std::size_t total = image.pixels.size();
    const std::size_t width = image.width;
    if (!in.has(4)) {
        return Stop::SHORT_DATA;
    }
    std::size_t row = in.word();
    std::uint16_t rows = in.word();
    for (std::uint16_t r = 0; r < rows; ++r, ++row) {
        if (row >= image.height) {
            return Stop::PAST_IMAGE;
        }
        if (!in.has(1)) {
            return Stop::SHORT_DATA;
        }
        std::uint8_t packets = in.byte();
        std::size_t at = row * width;
        for (std::uint8_t p = 0; p < packets; ++p) {
            if (!in.has(2)) {
                return Stop::SHORT_DATA;
            }
            at += in.byte();
            auto n = static_cast<std::int8_t>(in.byte());
            if (n >= 0) {
                auto count = static_cast<std::size_t>(n);
                if (!in.has(count)) {
                    return Stop::SHORT_DATA;
                }
                if (at > total || count > total - at) {
                    return Stop::PAST_IMAGE;
                }
                std::memcpy(px + at, in.data + in.at, count);
                in.at += count;
                at += count;
            } else {
                auto count = static_cast<std::size_t>(-n);
                if (!in.has(1)) {
                    return Stop::SHORT_DATA;
                }
                if (at > total || count > total - at) {
                    return Stop::PAST_IMAGE;
                }
                std::memset(px + at, in.byte(), count);
                at += count;
            }
        }
    }
    return Stop::COMPLETE;
}

Stop decode_delta_flc(const std::uint8_t* data, std::size_t size, Image& image)
{
    Reader in{data, size};
    std::uint8_t* px = image.pixels.data();
    const std::size_t total = image.pixels.size();
    const std::size_t width = image.width;
    if (!in.has(2)) {
        return Stop::SHORT_DATA;
    }
    std::uint16_t rows = in.word();
    std::size_t row = 0;
    for (std::uint16_t r = 0; r < rows; ++r, ++row) {
        std::uint16_t w = 0;
        while (true) {
            if (!in.has(2)) {
                return Stop::SHORT_DATA;
            }
            w = in.word();
            if ((w & 0xC000) == 0xC000) {
                row += 0x10000u - w;
            } else if ((w & 0xC000) == 0x8000) {
                if (row >= image.height) {
                    return Stop::PAST_IMAGE;
                }
                px[row * width + width - 1] = static_cast<std::uint8_t>(w & 0xFF);
            } else {
                break;
            }
        }
        if (row >= image.height) {
            return Stop::PAST_IMAGE;
        }
        std::size_t at = row * width;
        for (std::uint16_t p = 0; p < w; ++p) {
            if (!in.has(2)) {
                return Stop::SHORT_DATA;
            }
            at += in.byte();
            auto n = static_cast<std::int8_t>(in.byte());
            if (n >= 0) {
                std::size_t bytes = 2 * static_cast<std::size_t>(n);
                if (!in.has(bytes)) {
                    return Stop::SHORT_DATA;
                }
                if (at > total || bytes > total - at) {
                    return Stop::PAST_IMAGE;
                }
                std::memcpy(px + at, in.data + in.at, bytes);
                in.at += bytes;
                at += bytes;
            } else {
                std::size_t bytes = 2 * static_cast<std::size_t>(-n);
                if (!in.has(2)) {
                    return Stop::SHORT_DATA;
                }
                if (at > total || bytes > total - at) {
                    return Stop::PAST_IMAGE;
                }
                const std::uint8_t a = in.byte();
                const std::uint8_t b = in.byte();
                for (std::size_t i = 0; i < bytes; i += 2) {
                    px[at + i] = a;
                    px[at + i + 1] = b;
                }
                at += bytes;
            }
        }
    }
    return Stop::COMPLETE;
}

Stop decode_literal(const std::uint8_t* data, std::size_t size, Image& image)
{
    if (size < image.pixels.size()) {
        return Stop::SHORT_DATA;
    }
    std::copy_n(data, image.pixels.size(), image.pixels.begin());
    return Stop::COMPLETE;
}

void decode_frame(Image& image, const std::uint8_t* body, std::size_t size, std::uint16_t chunks,
                  std::vector<ChunkReport>* report, std::uint32_t base, bool fli)
{
    std::size_t at = 0;
    for (std::uint16_t c = 0; c < chunks; ++c) {
        if (size - at < CHUNK_HEADER_BYTES) {
            return;
        }
        const std::uint32_t chunk_size = static_cast<std::uint32_t>(u16(body + at)) |
                                         static_cast<std::uint32_t>(u16(body + at + 2)) << 16;
        const std::uint16_t kind = u16(body + at + 4);
        if (chunk_size < CHUNK_HEADER_BYTES) {
            return;
        }
        const std::uint8_t* data = body + at + CHUNK_HEADER_BYTES;
        const std::size_t room = size - at - CHUNK_HEADER_BYTES;
        const std::size_t data_size = std::min<std::size_t>(chunk_size - CHUNK_HEADER_BYTES, room);
        Stop stop = Stop::PASSED_OVER;
        switch (kind) {
        case COLOR_256:
            // FLI files have no 8-bit palettes; their players pass kind 4 over.
            stop = fli ? Stop::PASSED_OVER : decode_color(data, data_size, image, false);
            break;
        case COLOR_64: stop = decode_color(data, data_size, image, true); break;
        case DELTA_FLC:
            stop = fli ? Stop::PASSED_OVER : decode_delta_flc(data, data_size, image);
            break;
        case DELTA_FLI: stop = decode_delta_fli(data, data_size, image); break;
        case BLACK:
            std::fill(image.pixels.begin(), image.pixels.end(), std::uint8_t{0});
            stop = Stop::COMPLETE;
            break;
        case BYTE_RUN: stop = decode_byte_run(data, data_size, image); break;
        case LITERAL: stop = decode_literal(data, data_size, image); break;
        default: break;
        }
        if (report != nullptr) {
            report->push_back({static_cast<std::uint32_t>(base + at), chunk_size, kind, stop});
        }
        if (chunk_size - CHUNK_HEADER_BYTES >= room) {
            return;
        }
        at += chunk_size;
    }
}

} // namespace tandemix::flc
