// SPDX-License-Identifier: MIT
#include "tests/support/fli_builder.h"

#include <algorithm>
#include <cstdlib>

namespace tandemix::test {

namespace {

// Encodes little-endian FLI data from the bottom up: integers and packets are appended to a byte
// vector, chunks put a size and type before their data, frames wrap chunks, and FliFile puts a
// 128-byte header before the records. The whole-image encoders only choose packets and hand them
// to the same line writers that hand-written lines go through. An empty chunk stands for nothing
// to encode, and fli_frame neither stores nor counts it. Sizes and counts come from the finished
// data unless the caller sets them.
void put16(Bytes& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void put32(Bytes& out, std::uint32_t v)
{
    // Low word first, as put16 puts the low byte first: 0xAF11 goes out as 11 AF 00 00.
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// Overwrites four bytes that must already be there; fli_frame uses it for a size known only once
// the chunks are in.
void set32(Bytes& out, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF);
    }
}

// Appends a packet's count byte and data; `brun` picks BRUN's signs.
void put_packet(Bytes& out, const FliPacket& p, bool brun)
{
    // Checked first, so a set raw_n wins over `run`, and its count needn't match the bytes that
    // follow.
    if (p.raw_n) {
        out.push_back(static_cast<std::uint8_t>(*p.raw_n));
        out.insert(out.end(), p.bytes.begin(), p.bytes.end());
        return;
    }
    if (p.run > 0) {
        // BRUN marks a run with a positive count and LC with a negative one: a run of 5 is 05 or
        // FB.
        int n = brun ? p.run : -p.run;
        out.push_back(static_cast<std::uint8_t>(n & 0xFF));
        out.push_back(p.value);
        return;
    }
    auto count = static_cast<int>(p.bytes.size());
    int n = brun ? -count : count;
    out.push_back(static_cast<std::uint8_t>(n & 0xFF));
    out.insert(out.end(), p.bytes.begin(), p.bytes.end());
}

void put_line(Bytes& out, const FliLine& line, bool brun)
{
    out.push_back(static_cast<std::uint8_t>(line.size()));
    for (const FliPacket& p : line) {
        if (!brun) {
            out.push_back(p.skip);
        }
        put_packet(out, p, brun);
    }
}

} // namespace

FliImage fli_image(std::uint8_t fill)
{
    return FliImage(64000, fill);
}

FliPacket FliPacket::repeat(int count, std::uint8_t value, std::uint8_t skip)
{
    FliPacket p;
    p.skip = skip;
    p.run = count;
    p.value = value;
    return p;
}

FliPacket FliPacket::literal(Bytes bytes, std::uint8_t skip)
{
    FliPacket p;
    p.skip = skip;
    p.bytes = std::move(bytes);
    return p;
}

FliPacket FliPacket::raw(std::int8_t n, Bytes following, std::uint8_t skip)
{
    FliPacket p;
    p.skip = skip;
    p.raw_n = n;
    p.bytes = std::move(following);
    return p;
}

Bytes fli_chunk(std::uint16_t type, const Bytes& data, std::optional<std::uint32_t> size)
{
    Bytes out;
    put32(out, size.value_or(static_cast<std::uint32_t>(data.size() + 6)));
    put16(out, type);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes fli_color(const std::vector<FliColorPacket>& packets)
{
    Bytes data;
    put16(data, static_cast<std::uint32_t>(packets.size()));
    for (const FliColorPacket& p : packets) {
        data.push_back(p.skip);
        data.push_back(static_cast<std::uint8_t>(p.entries.size() & 0xFF));
        for (const FliRgb& e : p.entries) {
            data.insert(data.end(), {e.r, e.g, e.b});
        }
    }
    return fli_chunk(11, data);
}

Bytes fli_color_all(const Bytes& palette)
{
    FliColorPacket all{0, {}};
    // Stops at 256 entries and leaves out an incomplete last triple.
    for (std::size_t i = 0; i + 2 < palette.size() && all.entries.size() < 256; i += 3) {
        all.entries.push_back({palette[i], palette[i + 1], palette[i + 2]});
    }
    return fli_color({all});
}

Bytes fli_brun(const std::vector<FliLine>& lines)
{
    Bytes data;
    for (const FliLine& line : lines) {
        put_line(data, line, true);
    }
    return fli_chunk(15, data);
}

Bytes fli_lc(std::uint16_t skip_lines, const std::vector<FliLine>& lines)
{
    Bytes data;
    put16(data, skip_lines);
    put16(data, static_cast<std::uint32_t>(lines.size()));
    for (const FliLine& line : lines) {
        put_line(data, line, false);
    }
    return fli_chunk(12, data);
}

Bytes fli_black(std::uint32_t extra_bytes)
{
    return fli_chunk(13, Bytes(extra_bytes, 0));
}

Bytes fli_copy(const FliImage& image)
{
    return fli_chunk(16, image);
}

Bytes fli_brun_image(const FliImage& image)
{
    std::vector<FliLine> lines;
    for (std::size_t row = 0; row < 200; ++row) {
        const std::uint8_t* px = image.data() + row * 320;
        FliLine line;
        std::size_t x = 0;
        while (x < 320) {
            std::size_t run = 1;
            // 127 is the largest positive count a signed byte holds.
            while (x + run < 320 && run < 127 && px[x + run] == px[x]) {
                ++run;
            }
            // A pair takes two bytes as a run and no more as literals, so only three or more equal
            // pixels get a packet of their own.
            if (run >= 3) {
                line.push_back(FliPacket::repeat(static_cast<int>(run), px[x]));
                x += run;
                continue;
            }
            // A literal stretch up to the next run of three or the row's end.
            std::size_t end = x;
            // Literals may reach 128, stored as -128. The first pass always advances, since a run
            // of three at x was taken above.
            while (end < 320 && end - x < 128 &&
                   !(end + 2 < 320 && px[end] == px[end + 1] && px[end] == px[end + 2])) {
                ++end;
            }
            line.push_back(FliPacket::literal(Bytes(px + x, px + end)));
            x = end;
        }
        lines.push_back(line);
    }
    return fli_brun(lines);
}

Bytes fli_lc_diff(const FliImage& before, const FliImage& after)
{
    auto row_differs = [&](std::size_t row) {
        return !std::equal(before.begin() + static_cast<long>(row * 320),
                           before.begin() + static_cast<long>(row * 320 + 320),
                           after.begin() + static_cast<long>(row * 320));
    };
    std::size_t first = 0;
    while (first < 200 && !row_differs(first)) {
        ++first;
    }
    // No row differs: the empty result is what fli_frame leaves out.
    if (first == 200) {
        return {};
    }
    std::size_t last = 199;
    // Ends at `first` at the latest, which is known to differ.
    while (!row_differs(last)) {
        --last;
    }
    std::vector<FliLine> lines;
    // Unchanged rows between the two get a line of no packets, stored as a single 0 byte.
    for (std::size_t row = first; row <= last; ++row) {
        const std::uint8_t* was = before.data() + row * 320;
        const std::uint8_t* now = after.data() + row * 320;
        FliLine line;
        std::size_t x = 0;
        std::size_t done = 0; // where the previous packet ended
        while (true) {
            while (x < 320 && was[x] == now[x]) {
                ++x;
            }
            if (x == 320) {
                break;
            }
            std::size_t gap = x - done;
            // A skip is one byte, so longer gaps go through packets of count 0: with only pixel
            // 300 changed, skip 255 with no data, then skip 45 with one literal.
            while (gap > 255) {
                line.push_back(FliPacket::raw(0, {}, 255));
                gap -= 255;
            }
            std::size_t end = x;
            // LC literals have positive counts, hence 127 and not 128: 200 changed pixels give
            // 127, then 73 with skip 0.
            while (end < 320 && end - x < 127 && was[end] != now[end]) {
                ++end;
            }
            line.push_back(
                FliPacket::literal(Bytes(now + x, now + end), static_cast<std::uint8_t>(gap)));
            done = x = end;
        }
        lines.push_back(line);
    }
    return fli_lc(static_cast<std::uint16_t>(first), lines);
}

Bytes fli_frame(const std::vector<Bytes>& chunks, FliFrameFields fields)
{
    // Room for the header, filled in below once size and count are known; bytes 8 to 15 stay 0.
    Bytes out(16, 0);
    std::size_t kept = 0;
    for (const Bytes& c : chunks) {
        if (!c.empty()) {
            out.insert(out.end(), c.begin(), c.end());
            ++kept;
        }
    }
    set32(out, 0, fields.size.value_or(static_cast<std::uint32_t>(out.size())));
    out[4] = static_cast<std::uint8_t>(fields.magic & 0xFF);
    out[5] = static_cast<std::uint8_t>(fields.magic >> 8);
    auto chunk_count =
        static_cast<std::uint16_t>(fields.chunks.value_or(static_cast<std::int16_t>(kept)));
    out[6] = static_cast<std::uint8_t>(chunk_count & 0xFF);
    out[7] = static_cast<std::uint8_t>(chunk_count >> 8);
    return out;
}

Bytes FliFile::header() const
{
    std::size_t total = 128;
    for (const Bytes& r : records) {
        total += r.size();
    }
    // The ring frame adds to the file's size but not to its frame count: four records with `ring`
    // set store 3.
    std::size_t counted = records.size() - (ring && !records.empty() ? 1 : 0);
    Bytes out;
    put32(out, size.value_or(static_cast<std::uint32_t>(total)));
    put16(out, magic);
    put16(out, frames.value_or(static_cast<std::uint16_t>(counted)));
    put16(out, width);
    put16(out, height);
    put16(out, depth);
    put16(out, flags);
    put16(out, static_cast<std::uint16_t>(speed));
    // The fields take 18 bytes; the rest is zero.
    out.resize(128, 0);
    return out;
}

std::string FliFile::bytes() const
{
    Bytes h = header();
    std::string out(h.begin(), h.end());
    for (const Bytes& r : records) {
        out.append(r.begin(), r.end());
    }
    return out;
}

// A record of 30 bytes: 16 of frame header, 6 of chunk header and 8 of data, which are lines
// skipped, line count, packet count, skip, literal count and the value.
Bytes fli_marker(std::uint8_t value)
{
    return fli_frame({fli_lc(0, {{FliPacket::literal({value})}})});
}

} // namespace tandemix::test
