// SPDX-License-Identifier: MIT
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
// last pixel before the row's packets are applied. Away from both ends, where
// the data holds the most a packet reads and the image the most it writes,
// packets are taken without those checks and without branches on their kind
// and length (the packet writers of kernels/packets.h).
#include "anim_flc/flc.h"
#include "kernels/packets.h"

#include <algorithm>
#include <cstring>

namespace tandemix::flc {

namespace {

using kernels::fill_pattern;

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

// Exact copies of packet sizes (a BYTE_RUN packet is at most 128 bytes, a
// DELTA_FLC one 254): overlapping fixed-size moves that write no byte outside
// [d, d + n) and read none outside [s, s + n), inlined where a call to memcpy
// would cost more than the move. Runs are kernels::fill_pattern's.
inline void move8(std::uint8_t* d, const std::uint8_t* s)
{
    std::memcpy(d, s, 8);
}

void copy_bytes(std::uint8_t* d, const std::uint8_t* s, std::size_t n)
{
    if (n >= 8) {
        for (std::size_t i = 0; i + 8 < n; i += 8) {
            move8(d + i, s + i);
        }
        move8(d + n - 8, s + n - 8);
    } else if (n >= 4) {
        std::memcpy(d, s, 4);
        std::memcpy(d + n - 4, s + n - 4, 4);
    } else if (n >= 2) {
        std::memcpy(d, s, 2);
        std::memcpy(d + n - 2, s + n - 2, 2);
    } else if (n == 1) {
        d[0] = s[0];
    }
}

std::uint8_t widen6(std::uint8_t c)
{
    auto v = static_cast<std::uint8_t>(c & 63);
    return static_cast<std::uint8_t>(v << 2 | v >> 4);
}

} // namespace

void Image::reset(std::uint16_t w, std::uint16_t h)
{
    reset(w, h, format);
}

void Image::reset(std::uint16_t w, std::uint16_t h, Pixels pixel_format)
{
    width = w;
    height = h;
    format = pixel_format;
    pixels.assign(std::size_t{w} * h * pixel_bytes(pixel_format), 0);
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

namespace {

// The loops below take a packet on a fast path when the data holds the most
// a packet can read and the image the most it can write (and the writer's
// SLACK); near either end they take the checked path, one packet at a time.
// The fast path is written once over its writer, kernels::SelectPackets or
// kernels::MaskedPackets, and kernels::with_packets picks the one this
// processor runs. Either writes exactly the packet's pixels.

// The most a packet writes: 128 bytes (BYTE_RUN, DELTA_FLI) or 128 words.
constexpr std::size_t MOST_BYTES = 256;

template <class Packet> Stop byte_run_rows(const std::uint8_t* data, std::size_t size, Image& image)
{
    const std::uint8_t* in = data;
    const std::uint8_t* const end = data + size;
    std::uint8_t* const px = image.pixels.data();
    const std::size_t total = image.pixels.size();
    const std::size_t width = image.width;
    // The last pixel at which a packet takes the fast path.
    const std::size_t safe = total >= 128 + Packet::SLACK ? total - 128 - Packet::SLACK : 0;
    const bool room = total >= 128 + Packet::SLACK;
    for (std::size_t row = 0; row < image.height; ++row) {
        if (in == end) {
            return Stop::SHORT_DATA;
        }
        ++in; // the packet count
        std::size_t at = row * width;
        const std::size_t row_end = at + width;
        while (at < row_end) {
            if (room && at <= safe && static_cast<std::size_t>(end - in) > MOST_BYTES) {
                const int n = static_cast<std::int8_t>(in[0]);
                const bool repeat = n > 0;
                const int minus = -n;
                const auto count = static_cast<std::size_t>(repeat ? n : minus);
                // A run takes its value byte, a literal its bytes (the
                // literal's count is -n, the next packet's offset one select
                // away from the count byte's load).
                const auto taken = static_cast<std::size_t>(repeat ? 1 : minus);
                Packet::template put_any<false>(px + at, in + 1, count, repeat);
                in += 1 + taken;
                at += count;
                continue;
            }
            if (in == end) {
                return Stop::SHORT_DATA;
            }
            const auto n = static_cast<std::int8_t>(*in);
            if (n > 0) {
                const auto count = static_cast<std::size_t>(n);
                if (end - in < 2) {
                    return Stop::SHORT_DATA;
                }
                if (count > total - at) {
                    return Stop::PAST_IMAGE;
                }
                fill_pattern(px + at, in[1] * 0x0101010101010101u, count);
                in += 2;
                at += count;
            } else if (n < 0) {
                const auto count = static_cast<std::size_t>(-n);
                if (static_cast<std::size_t>(end - in) - 1 < count) {
                    return Stop::SHORT_DATA;
                }
                if (count > total - at) {
                    return Stop::PAST_IMAGE;
                }
                copy_bytes(px + at, in + 1, count);
                in += 1 + count;
                at += count;
            } else {
                ++in;
            }
        }
    }
    return Stop::COMPLETE;
}

// One line's `packets` packets of DELTA_FLI (bytes) or DELTA_FLC (WORDS:
// counts in words, runs of a word), from pixel `at` on: a skip byte, a
// signed count (a literal of that many units, or a run of minus that many
// of the next unit). Where the packet's most data and pixels fit (`room`
// and `at` <= `safe`) it goes to Packet's writer unchecked; elsewhere every
// count is checked against the data and the image. COMPLETE, or where the
// data or the image ended.
template <class Packet, bool WORDS>
Stop line_packets(const std::uint8_t*& in, const std::uint8_t* const end, std::uint8_t* const px,
                  const std::size_t total, std::size_t at, const std::size_t safe, const bool room,
                  const unsigned packets)
{
    constexpr std::size_t unit = WORDS ? 2 : 1;
    for (unsigned p = 0; p < packets; ++p) {
        if (room && at <= safe && static_cast<std::size_t>(end - in) > 2 + MOST_BYTES) {
            at += in[0];
            const int n = static_cast<std::int8_t>(in[1]);
            const bool repeat = n < 0;
            const int minus = -n;
            const auto bytes = unit * static_cast<std::size_t>(repeat ? minus : n);
            const std::size_t taken = repeat ? unit : bytes;
            Packet::template put_any<WORDS>(px + at, in + 2, bytes, repeat);
            in += 2 + taken;
            at += bytes;
            continue;
        }
        if (end - in < 2) {
            return Stop::SHORT_DATA;
        }
        at += in[0];
        const auto n = static_cast<std::int8_t>(in[1]);
        in += 2;
        if (n >= 0) {
            const std::size_t bytes = unit * static_cast<std::size_t>(n);
            if (static_cast<std::size_t>(end - in) < bytes) {
                return Stop::SHORT_DATA;
            }
            if (at > total || bytes > total - at) {
                return Stop::PAST_IMAGE;
            }
            copy_bytes(px + at, in, bytes);
            in += bytes;
            at += bytes;
        } else {
            const std::size_t bytes = unit * static_cast<std::size_t>(-n);
            if (static_cast<std::size_t>(end - in) < unit) {
                return Stop::SHORT_DATA;
            }
            if (at > total || bytes > total - at) {
                return Stop::PAST_IMAGE;
            }
            fill_pattern(px + at, kernels::run_pattern<WORDS>(in), bytes);
            in += unit;
            at += bytes;
        }
    }
    return Stop::COMPLETE;
}

template <class Packet>
Stop delta_fli_rows(const std::uint8_t* data, std::size_t size, Image& image)
{
    const std::uint8_t* in = data;
    const std::uint8_t* const end = data + size;
    std::uint8_t* const px = image.pixels.data();
    const std::size_t total = image.pixels.size();
    const std::size_t width = image.width;
    const bool room = total >= 255 + 128 + Packet::SLACK;
    const std::size_t safe = room ? total - 255 - 128 - Packet::SLACK : 0;
    if (end - in < 4) {
        return Stop::SHORT_DATA;
    }
    std::size_t row = u16(in);
    const std::uint16_t rows = u16(in + 2);
    in += 4;
    for (std::uint16_t r = 0; r < rows; ++r, ++row) {
        if (row >= image.height) {
            return Stop::PAST_IMAGE;
        }
        if (in == end) {
            return Stop::SHORT_DATA;
        }
        const std::uint8_t packets = *in++;
        std::size_t at = row * width;
        if (Stop stop = line_packets<Packet, false>(in, end, px, total, at, safe, room, packets);
            stop != Stop::COMPLETE) {
            return stop;
        }
    }
    return Stop::COMPLETE;
}

template <class Packet>
Stop delta_flc_rows(const std::uint8_t* data, std::size_t size, Image& image)
{
    const std::uint8_t* in = data;
    const std::uint8_t* const end = data + size;
    std::uint8_t* const px = image.pixels.data();
    const std::size_t total = image.pixels.size();
    const std::size_t width = image.width;
    const bool room = total >= 255 + MOST_BYTES + Packet::SLACK;
    const std::size_t safe = room ? total - 255 - MOST_BYTES - Packet::SLACK : 0;
    if (end - in < 2) {
        return Stop::SHORT_DATA;
    }
    const std::uint16_t rows = u16(in);
    in += 2;
    std::size_t row = 0;
    for (std::uint16_t r = 0; r < rows; ++r, ++row) {
        std::uint16_t w = 0;
        while (true) {
            if (end - in < 2) {
                return Stop::SHORT_DATA;
            }
            w = u16(in);
            in += 2;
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
        if (Stop stop = line_packets<Packet, true>(in, end, px, total, at, safe, room, w);
            stop != Stop::COMPLETE) {
            return stop;
        }
    }
    return Stop::COMPLETE;
}

} // namespace

Stop decode_byte_run(const std::uint8_t* data, std::size_t size, Image& image)
{
    return kernels::with_packets(
        [&](auto packets) { return byte_run_rows<decltype(packets)>(data, size, image); });
}

Stop decode_byte_run_select(const std::uint8_t* data, std::size_t size, Image& image)
{
    return byte_run_rows<kernels::SelectPackets>(data, size, image);
}

Stop decode_delta_fli(const std::uint8_t* data, std::size_t size, Image& image)
{
    return kernels::with_packets(
        [&](auto packets) { return delta_fli_rows<decltype(packets)>(data, size, image); });
}

Stop decode_delta_fli_select(const std::uint8_t* data, std::size_t size, Image& image)
{
    return delta_fli_rows<kernels::SelectPackets>(data, size, image);
}

Stop decode_delta_flc(const std::uint8_t* data, std::size_t size, Image& image)
{
    return kernels::with_packets(
        [&](auto packets) { return delta_flc_rows<decltype(packets)>(data, size, image); });
}

Stop decode_delta_flc_select(const std::uint8_t* data, std::size_t size, Image& image)
{
    return delta_flc_rows<kernels::SelectPackets>(data, size, image);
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
    decode_frame(image, body, size, chunks, report, base, fli ? Chunks::FLI : Chunks::FLC);
}

namespace {

// Not a chunk kind: where decode_frame hands every chunk to decode_deep.
constexpr std::uint32_t DEEP_KINDS = 0x10000;

// A chunk of an image of RGB pixels: the deep kinds, and the palettes and
// DELTA_FLI passed over (as ffmpeg does).
Stop decode_deep(std::uint16_t kind, const std::uint8_t* data, std::size_t size, Image& image)
{
    switch (kind) {
    case DELTA_FLC:
    case DTA_LC: return decode_dta_lc(data, size, image);
    case BLACK:
        std::fill(image.pixels.begin(), image.pixels.end(), std::uint8_t{0});
        return Stop::COMPLETE;
    case BYTE_RUN: return decode_deep_byte_run(data, size, image);
    case DTA_BRUN: return decode_dta_brun(data, size, image);
    case LITERAL:
    case DTA_COPY: return decode_dta_copy(data, size, image);
    default: return Stop::PASSED_OVER;
    }
}

} // namespace

void decode_frame(Image& image, const std::uint8_t* body, std::size_t size, std::uint16_t chunks,
                  std::vector<ChunkReport>* report, std::uint32_t base, Chunks form)
{
    const bool fli = form == Chunks::FLI;
    const bool deep = image.format != Pixels::INDEXED;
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
        switch (deep ? DEEP_KINDS : std::uint32_t{kind}) {
        case DEEP_KINDS: stop = decode_deep(kind, data, data_size, image); break;
        case COLOR_256:
            // FLI files have no 8-bit palettes; their players pass kind 4 over.
            // Magic Carpet's kind 4 holds 6-bit components.
            stop = fli ? Stop::PASSED_OVER
                       : decode_color(data, data_size, image, form == Chunks::SHORT_HEADER);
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
