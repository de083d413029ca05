// SPDX-License-Identifier: MIT
#include "tests/anim_flc/flc_builder.h"

namespace tandemix::test {

void add16(FlcBytes& out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

namespace {

void add32(FlcBytes& out, std::size_t v)
{
    add16(out, static_cast<std::uint32_t>(v & 0xFFFF));
    add16(out, static_cast<std::uint32_t>((v >> 16) & 0xFFFF));
}

} // namespace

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
    out.resize(16, 0);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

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
    out.resize(80, 0);
    add32(out, frame_offsets ? 128 : 0);
    add32(out, frame_offsets && records.size() > 1 ? 128 + records[0].size() : 0);
    out.resize(128, 0);
    for (const FlcBytes& r : records) {
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

FlcBytes flc_marked_frame(std::uint8_t k)
{
    const auto skip = static_cast<std::uint8_t>(k - 1);
    // 12: DELTA_FLI; one row of two packets of one byte.
    return flc_frame({flc_chunk(12, {0, 0, 1, 0, 2, 0, 1, k, skip, 1, k})});
}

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
    out.push_back(static_cast<std::uint8_t>((rgb.size() / 3) & 0xFF));
    out.insert(out.end(), rgb.begin(), rgb.end());
    return out;
}

} // namespace tandemix::test
