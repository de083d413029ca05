// SPDX-License-Identifier: MIT
// A frame as the compressor builds it, at the start of the work buffer:
//
//   offset 0   FrameHeader, 16 bytes: size, magic F1FAh, chunks (0, 1 or 2), 8 zero bytes
//   offset 16  COLOR chunk, when kept: ChunkHeader (size, type 11), then
//                16-bit  packet count
//                packets: 8-bit skip (entries left as they are), 8-bit count
//                         (0 means 256), count x 3 bytes red, green, blue
//   then       pixel chunk, when kept: ChunkHeader, then BRUN or LC data, or
//              the 64,000 pixels of a COPY chunk (size 64,006)
//
// A chunk whose data are 2 bytes (size 8) carries no change and is left out.
// Delta COLOR data and LC data end at an even offset from the frame's start,
// with a pad byte 0 where needed; the full COLOR chunk (778) and COPY (64,006)
// are even by themselves.
#include "write/compress.h"

#include "anim/fli.h"
#include "sys/mem.h"
#include "sys/screen.h"
#include "write/encode.h"
#include "write/scan.h"

#include <algorithm>

namespace tandemix {

namespace {

constexpr std::uint16_t MAX_ENTRIES = 256;
constexpr std::uint32_t CHUNK_HEADER = sizeof(ChunkHeader);
constexpr std::uint32_t COPY_CHUNK = CHUNK_HEADER + SCREEN_PIXELS;
// Size of a chunk whose data are the 2 bytes that mean "nothing".
constexpr std::uint32_t EMPTY_CHUNK = CHUNK_HEADER + 2;

std::uint32_t distance(FarPtr from, FarPtr to)
{
    return ptr_linear(to) - ptr_linear(from);
}

void put_word(FarPtr at, std::uint16_t value)
{
    std::uint8_t* bytes = far_bytes(at, 2);
    bytes[0] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_byte(FarPtr at, std::uint8_t value)
{
    far_bytes(at, 1)[0] = value;
}

// Pads an odd end with a byte 0 and returns it made even.
FarPtr end_even(FarPtr end)
{
    if ((ptr_linear(end) & 1) != 0) {
        put_byte(end, 0);
    }
    return ptr_round_even(end);
}

} // namespace

FarPtr anim_color_full(FarPtr destination, FarPtr palette)
{
    put_word(destination, 1);             // one packet
    put_byte(ptr_add(destination, 2), 0); // skip 0
    put_byte(ptr_add(destination, 3), 0); // count 0: all 256 entries
    mem_copy_bytes(palette, ptr_add(destination, 4), PALETTE_BYTES);
    return ptr_advance(destination, 4u + PALETTE_BYTES);
}

FarPtr anim_color_delta(FarPtr prev_palette, FarPtr palette, FarPtr destination,
                        std::uint16_t entries)
{
    entries = std::min(entries, MAX_ENTRIES);
    std::uint16_t remaining = static_cast<std::uint16_t>(3 * entries);
    std::uint16_t words = static_cast<std::uint16_t>(remaining / 2);
    bool equal = mem_same_words(prev_palette, palette, words) == words;
    if (equal && (remaining & 1) != 0) {
        // An odd number of bytes: the last one is not in the words.
        std::uint16_t last = static_cast<std::uint16_t>(remaining - 1);
        equal = mem_same_bytes(ptr_add(prev_palette, last), ptr_add(palette, last), 1) == 1;
    }
    if (equal) {
        return ptr_advance(destination, 2);
    }

    std::uint16_t packets = 0;
    std::uint16_t pos = 0; // byte offset into both Palettes
    FarPtr out = ptr_advance(destination, 2);
    while (remaining > 0) {
        std::uint16_t same =
            mem_same_bytes(ptr_add(prev_palette, pos), ptr_add(palette, pos), remaining);
        std::uint16_t skip = static_cast<std::uint16_t>(same / 3); // whole unchanged entries
        pos = static_cast<std::uint16_t>(pos + 3 * skip);
        remaining = static_cast<std::uint16_t>(remaining - 3 * skip);
        if (remaining == 0) {
            break;
        }
        // At least one changed entry lies ahead, so the skip is at most 255.
        put_byte(out, static_cast<std::uint8_t>(skip));
        ++packets;

        // The packet takes the entries up to the first one equal in all three
        // bytes: the first three agreeing bytes in a row that begin on an
        // entry. A group that begins inside an entry spans two entries, each
        // partly changed, and the search goes on after its start.
        std::uint16_t scan = 0; // from pos
        std::uint16_t end = remaining;
        for (;;) {
            std::uint16_t k = static_cast<std::uint16_t>(
                scan + mem_changed_span(ptr_add(prev_palette, pos + scan),
                                        ptr_add(palette, pos + scan),
                                        static_cast<std::uint16_t>(remaining - scan), 3));
            if (k >= remaining || k % 3 == 0) {
                end = std::min(k, remaining);
                break;
            }
            scan = static_cast<std::uint16_t>(k + 1);
        }
        std::uint16_t count = static_cast<std::uint16_t>(end / 3);
        put_byte(ptr_add(out, 1), static_cast<std::uint8_t>(count & 0xFF)); // 256 is 0
        std::uint16_t bytes = static_cast<std::uint16_t>(3 * count);
        mem_copy_bytes(ptr_add(palette, pos), ptr_add(out, 2), bytes);
        out = ptr_advance(out, 2u + bytes);
        pos = static_cast<std::uint16_t>(pos + bytes);
        remaining = static_cast<std::uint16_t>(remaining - bytes);
    }
    put_word(destination, packets);
    return end_even(out);
}

std::uint32_t anim_compress_frame(FarPtr buffer, FarPtr prev_pixels, FarPtr prev_palette,
                                  FarPtr pixels, FarPtr palette, std::uint16_t kind)
{
    if (ptr_is_null(prev_pixels) || ptr_is_null(prev_palette)) {
        kind = FLI_BRUN;
    }
    bool complete = kind != FLI_LC;
    mem_zero_words(buffer, sizeof(FrameHeader) / 2);
    std::int16_t chunks = 0;

    FarPtr chunk = ptr_add(buffer, sizeof(FrameHeader));
    FarPtr data = ptr_add(chunk, CHUNK_HEADER);
    FarPtr end = complete ? anim_color_full(data, palette)
                          : anim_color_delta(prev_palette, palette, data, MAX_ENTRIES);
    ChunkHeader* color = far_record<ChunkHeader>(chunk);
    color->type = FLI_COLOR;
    color->size = distance(chunk, end);
    if (color->size != EMPTY_CHUNK) {
        ++chunks;
        chunk = end;
    }

    data = ptr_add(chunk, CHUNK_HEADER);
    end = complete ? anim_brun_frame(pixels, pixels, data, SCREEN_WIDTH, SCREEN_HEIGHT)
                   : anim_lc_frame(prev_pixels, pixels, data, SCREEN_WIDTH, SCREEN_HEIGHT);
    ChunkHeader* image = far_record<ChunkHeader>(chunk);
    if (ptr_is_null(end)) {
        image->type = FLI_COPY;
        image->size = COPY_CHUNK;
        mem_copy_words(pixels, data, SCREEN_PIXELS / 2);
        end = ptr_advance(chunk, COPY_CHUNK);
    } else {
        image->type = complete ? FLI_BRUN : FLI_LC;
        image->size = distance(chunk, end);
    }
    if (image->size == EMPTY_CHUNK) {
        end = chunk;
    } else {
        ++chunks;
    }

    FrameHeader* frame = far_record<FrameHeader>(buffer);
    frame->magic = FLI_FRAME_MAGIC;
    frame->chunks = chunks;
    frame->size = distance(buffer, end);
    return frame->size;
}

} // namespace tandemix
