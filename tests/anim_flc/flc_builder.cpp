// SPDX-License-Identifier: MIT
#include "tests/anim_flc/flc_builder.h"

#include <algorithm>

namespace tandemix::test {

// Appends the low byte first and drops anything above 16 bits, so 0xF1FA goes out as FA F1 and
// 65536 as 00 00.
void add16(FlcBytes& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// Low half first, which with add16 gives four little-endian bytes. Bits above 32 are dropped.
void add32(FlcBytes& out, std::size_t v)
{
    add16(out, static_cast<std::uint32_t>(v & 0xFFFF));
    add16(out, static_cast<std::uint32_t>((v >> 16) & 0xFFFF));
}

void add_pixel(FlcBytes& out, std::uint32_t value, std::size_t bytes)
{
    for (std::size_t i = 0; i < bytes; ++i) {
        out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
    }
}

// Takes `data` by value because the pad byte goes into it. The size field is written after padding
// and counts the 6 header bytes: 3 data bytes become 4 and the field says 10.
FlcBytes flc_chunk(std::uint16_t kind, FlcBytes data)
{
    if (data.size() % 2 != 0) {
        data.push_back(0);
    }
    FlcBytes out;
    add32(out, data.size() + 6);
    add16(out, kind);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// A `chunks_field` of 0 or more is written as it is, even when it disagrees with the chunks, so a
// test can claim 5 chunks and hold one.
FlcBytes flc_frame(const std::vector<FlcBytes>& chunks, int chunks_field)
{
    FlcBytes body;
    for (const FlcBytes& c : chunks) {
        body.insert(body.end(), c.begin(), c.end());
    }
    FlcBytes out;
    add32(out, body.size() + 16);
    add16(out, 0xF1FA);
    add16(out, static_cast<std::uint32_t>(
                   chunks_field < 0 ? chunks.size() : static_cast<std::size_t>(chunks_field)));
    // Bytes 8 to 15 follow size, magic and chunk count. They stay 0 here; flc_frame_as writes
    // delay and picture size over some of them.
    out.resize(16, 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Without `frames`, the count field takes in every record, prefixes too, where flc_file_as counts
// only the frames among them.
FlcBytes flc_file(std::uint16_t width, std::uint16_t height, const std::vector<FlcBytes>& records,
                  int frames, std::uint32_t speed_ms, bool frame_offsets)
{
    std::size_t size = 128;
    for (const FlcBytes& r : records) {
        size += r.size();
    }
    FlcBytes out;
    add32(out, size);
    add16(out, 0xAF12);
    add16(out, static_cast<std::uint32_t>(frames < 0 ? records.size()
                                                     : static_cast<std::size_t>(frames)));
    add16(out, width);
    add16(out, height);
    add16(out, 8);
    add16(out, 3);
    add32(out, speed_ms);
    // Twenty bytes are written so far. The zeros up to 80 put the two frame offsets at 80 and 84.
    out.resize(80, 0);
    add32(out, frame_offsets ? 128 : 0);
    add32(out, frame_offsets && records.size() > 1 ? 128 + records[0].size() : 0);
    out.resize(128, 0);
    for (const FlcBytes& r : records) {
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// The first packet leaves the position at pixel 1, so a skip of k - 1 lands on pixel k: for k = 3,
// skip 2 reaches pixel 3. `k` must be at least 1 and below the width.
FlcBytes flc_marked_frame(std::uint8_t k)
{
    const auto skip = static_cast<std::uint8_t>(k - 1);
    // 12: DELTA_FLI; one row of two packets of one byte.
    return flc_frame({flc_chunk(12, {0, 0, 1, 0, 2, 0, 1, k, skip, 1, k})});
}

// Changes only the low magic byte, so FA F1 becomes 34 F1 while the size field still holds. The
// record needs at least 5 bytes.
FlcBytes flc_damaged(FlcBytes record)
{
    record[4] = 0x34;
    return record;
}

FlcBytes flc_palette(std::uint8_t first, const FlcBytes& rgb)
{
    FlcBytes out;
    add16(out, 1);
    out.push_back(first);
    // 256 entries do not fit a byte and wrap to 0, which is how the format writes a count of 256.
    out.push_back(static_cast<std::uint8_t>((rgb.size() / 3) & 0xFF));
    out.insert(out.end(), rgb.begin(), rgb.end());
    return out;
}

namespace {

// Accepts 0xF1FA and 0xF5FA, stored low byte first. The size test comes first so that bytes 4 and
// 5 exist when they are read.
bool is_frame(const FlcBytes& record)
{
    return record.size() >= 6 && record[4] == 0xFA && (record[5] == 0xF1 || record[5] == 0xF5);
}

} // namespace

// Negative `size` and `frames` are worked out from the records; other values are written
// unchanged, so a header can contradict its file.
FlcBytes flc_file_as(const FlcHeader& h, const std::vector<FlcBytes>& records)
{
    std::size_t size = h.short_header ? 12 : 128;
    std::size_t frames = 0;
    for (const FlcBytes& r : records) {
        size += r.size();
        frames += is_frame(r) ? 1u : 0u;
    }
    FlcBytes out;
    add32(out, h.size < 0 ? size : static_cast<std::size_t>(h.size));
    add16(out, h.magic);
    add16(out,
          static_cast<std::uint32_t>(h.frames < 0 ? frames : static_cast<std::size_t>(h.frames)));
    add16(out, h.width);
    add16(out, h.height);
    // The short header is already whole here: 4 bytes of size and four fields of 2 make 12.
    if (!h.short_header) {
        add16(out, h.depth);
        add16(out, 3);
        add32(out, h.speed);
        out.resize(80, 0);
        // Frame 1 and 2: the first two frame records (sound records passed).
        std::size_t at = 128, frame1 = 0, frame2 = 0;
        for (const FlcBytes& r : records) {
            if (is_frame(r)) {
                // `at` starts at 128, so 0 can stand for "not found yet".
                if (frame1 == 0) {
                    frame1 = at;
                } else if (frame2 == 0) {
                    frame2 = at;
                }
            }
            at += r.size();
        }
        add32(out, h.frame_offsets ? frame1 : 0);
        add32(out, h.frame_offsets ? frame2 : 0);
        out.insert(out.end(), h.extra.begin(), h.extra.end());
        // Pads a short `extra` and cuts one above 40 bytes, since the offsets just written count
        // on the records starting at 128.
        out.resize(128, 0);
    }
    for (const FlcBytes& r : records) {
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

FlcBytes flc_frame_as(const std::vector<FlcBytes>& chunks, std::uint16_t magic,
                      std::uint16_t delay_ms, std::uint16_t width, std::uint16_t height)
{
    FlcBytes out = flc_frame(chunks);
    out[4] = static_cast<std::uint8_t>(magic & 0xFF);
    out[5] = static_cast<std::uint8_t>(magic >> 8);
    out[8] = static_cast<std::uint8_t>(delay_ms & 0xFF);
    out[9] = static_cast<std::uint8_t>(delay_ms >> 8);
    out[12] = static_cast<std::uint8_t>(width & 0xFF);
    out[13] = static_cast<std::uint8_t>(width >> 8);
    out[14] = static_cast<std::uint8_t>(height & 0xFF);
    out[15] = static_cast<std::uint8_t>(height >> 8);
    return out;
}

// The first field holds the sample count, not the record's length: 100 samples give a field of 100
// and a record of 116 bytes.
FlcBytes flc_sound(const FlcBytes& samples)
{
    FlcBytes out;
    add32(out, samples.size());
    add16(out, 0xAAAA);
    out.resize(16, 0);
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

FlcBytes flc_stamp(std::uint16_t width, std::uint16_t height, std::uint16_t kind,
                   const FlcBytes& data, std::uint16_t translation)
{
    FlcBytes body;
    add16(body, height);
    add16(body, width);
    add16(body, translation);
    // The inner chunk is padded and given its own 6-byte header before the outer chunk wraps it.
    const FlcBytes sub = flc_chunk(kind, data);
    body.insert(body.end(), sub.begin(), sub.end());
    return flc_chunk(18, body);
}

FlcBytes flc_runs(std::uint16_t w, std::uint16_t h, std::size_t unit,
                  std::uint32_t (*pixel)(std::size_t x, std::size_t y))
{
    FlcBytes d;
    for (std::size_t y = 0; y < h; ++y) {
        // Each row opens with a packet count byte, left 0 because the row's end is found by its
        // width.
        d.push_back(0);
        for (std::size_t x = 0; x < w;) {
            // 100 keeps both signs of the count within a signed byte. A row of 250 units becomes
            // packets of 100, 100 and 50.
            const std::size_t n = std::min<std::size_t>(w - x, 100);
            if (y % 2 == 0) {
                // A run stores one value, the one at its first unit, so `pixel` is not asked about
                // the others.
                d.push_back(static_cast<std::uint8_t>(n));
                add_pixel(d, pixel(x, y), unit);
            } else {
                // A literal's count is negative: 100 units are written as 156, which is -100 as a
                // signed byte.
                d.push_back(static_cast<std::uint8_t>(256 - n));
                for (std::size_t i = 0; i < n; ++i) {
                    add_pixel(d, pixel(x + i, y), unit);
                }
            }
            x += n;
        }
    }
    return d;
}

} // namespace tandemix::test
