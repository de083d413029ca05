// SPDX-License-Identifier: MIT
// Frame 1's postage stamp (PSTAMP, kind 18):
//
//   u32 size, u16 18, u16 height, u16 width, u16 colour translation (1: the
//   six-cube), then one chunk: 15 BYTE_RUN or 16 LITERAL of the stamp's
//   pixels, or 18 a 256-byte table from the frame's indices to the cube's.
//
// A table is applied to frame 1's own picture, sampled at the nearest pixel
// (x * width / stamp width, likewise down). The cube's components are
// i * 51, 0 to 255: white stays white (the other reading, i * 256 / 6, tops
// out at 213).
#include "anim_flc/flc.h"
#include "anim_flc/records.h"

#include <algorithm>
#include <new>

namespace tandemix::flc {

namespace {

using detail::u16;
using detail::u32;

bool take(Image& image, std::uint16_t w, std::uint16_t h, Pixels format, std::uint64_t limit)
{
    if (std::uint64_t{w} * h * pixel_bytes(format) > limit) {
        return false;
    }
    try {
        image.reset(w, h, format);
    } catch (const std::bad_alloc&) {
        image = Image{};
        return false;
    }
    return true;
}

} // namespace

Result stamp(const File& file, Image& out)
{
    // Frame 1's record, past the records before it.
    const std::uint8_t* record = nullptr;
    std::size_t held = 0;
    detail::walk_records(file, file.first,
                         [&](std::size_t, const std::uint8_t* r, std::size_t h, bool) {
                             if (detail::record_extent(r) == 0 ||
                                 detail::record_kind(u16(r + 4)) != detail::Record::FRAME) {
                                 return true;
                             }
                             record = r;
                             held = h;
                             return false;
                         });
    if (record == nullptr) {
        return Result::END;
    }
    const std::uint8_t* body = record + FRAME_HEADER_BYTES;
    const std::size_t size = held - FRAME_HEADER_BYTES;
    const std::uint16_t chunks = u16(record + 6);
    // The stamp's chunk, walked as decode_frame walks them.
    const std::uint8_t* data = nullptr;
    std::size_t data_size = 0;
    std::size_t at = 0;
    for (std::uint16_t c = 0; c < chunks && data == nullptr; ++c) {
        if (size - at < CHUNK_HEADER_BYTES) {
            break;
        }
        const std::uint32_t chunk_size = u32(body + at);
        if (chunk_size < CHUNK_HEADER_BYTES) {
            break;
        }
        const std::size_t room = size - at - CHUNK_HEADER_BYTES;
        if (u16(body + at + 4) == PSTAMP) {
            data = body + at + CHUNK_HEADER_BYTES;
            data_size = std::min<std::size_t>(chunk_size - CHUNK_HEADER_BYTES, room);
        }
        if (chunk_size - CHUNK_HEADER_BYTES >= room) {
            break;
        }
        at += chunk_size;
    }
    // Its own header and one chunk header.
    if (data == nullptr || data_size < 12) {
        return Result::END;
    }
    const std::uint16_t height = u16(data);
    const std::uint16_t width = u16(data + 2);
    const std::uint32_t sub_size = u32(data + 6);
    const std::uint16_t sub_kind = u16(data + 10);
    if (u16(data + 4) != 1 || width == 0 || height == 0 || sub_size < CHUNK_HEADER_BYTES) {
        return Result::END;
    }
    const std::uint8_t* sub = data + 12;
    const std::size_t sub_held =
        std::min<std::size_t>(sub_size - CHUNK_HEADER_BYTES, data_size - 12);
    const bool table = sub_kind == PSTAMP;
    if ((sub_kind != BYTE_RUN && sub_kind != LITERAL && !table) ||
        (table && (file.header.pixels != Pixels::INDEXED || sub_held < 256))) {
        return Result::END;
    }
    if (!take(out, width, height, Pixels::INDEXED, file.memory_limit)) {
        return Result::NO_MEMORY;
    }
    for (std::size_t i = 0; i < 216; ++i) {
        out.palette[3 * i] = static_cast<std::uint8_t>(i / 36 * 51);
        out.palette[3 * i + 1] = static_cast<std::uint8_t>(i / 6 % 6 * 51);
        out.palette[3 * i + 2] = static_cast<std::uint8_t>(i % 6 * 51);
    }
    if (sub_kind == BYTE_RUN) {
        decode_byte_run(sub, sub_held, out);
        return Result::OK;
    }
    if (sub_kind == LITERAL) {
        decode_literal(sub, sub_held, out);
        return Result::OK;
    }
    Image frame;
    start_image(file, frame);
    if (!take(frame, frame.width, frame.height, Pixels::INDEXED, file.memory_limit)) {
        out = Image{};
        return Result::NO_MEMORY;
    }
    decode_frame(frame, body, size, chunks, nullptr, 0, detail::chunks_form(file));
    for (std::size_t y = 0; y < height; ++y) {
        const std::size_t from = y * frame.height / height * frame.width;
        for (std::size_t x = 0; x < width; ++x) {
            out.pixels[y * width + x] = sub[frame.pixels[from + x * frame.width / width]];
        }
    }
    return Result::OK;
}

} // namespace tandemix::flc
