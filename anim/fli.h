// SPDX-License-Identifier: MIT
// The FLI file's records and chunk kinds. All integers little-endian.
//
// AnimHeader, 128 bytes at the start of the file:
//   offset 0   32-bit unsigned  size      length of the whole file, header included
//   offset 4   16-bit           magic     FLI_FILE_MAGIC
//   offset 6   16-bit unsigned  frames    frames, the ring frame not counted
//   offset 8   16-bit           width     320
//   offset 10  16-bit           height    200
//   offset 12  16-bit           depth     8 bits per pixel
//   offset 14  16-bit           flags     0 while being written, 3 once finished
//   offset 16  16-bit signed    speed     frame period in 65/256 of a BIOS tick; 0 no pause
//   offset 18  110 bytes        reserved  zero
//
// FrameHeader, 16 bytes at the start of every frame record:
//   offset 0   32-bit unsigned  size      the record's length, this header included
//   offset 4   16-bit           magic     FLI_FRAME_MAGIC
//   offset 6   16-bit signed    chunks    chunks that follow; 0 or less: none
//   offset 8   8 bytes          reserved  zero
//
// ChunkHeader, 6 bytes at the start of every chunk, its data right after:
//   offset 0   32-bit unsigned  size      the chunk's length, these 6 bytes included
//   offset 4   16-bit           type      FLI_COLOR, FLI_LC, FLI_BLACK, FLI_BRUN, FLI_COPY
//                                         or another kind, which is passed over
#pragma once

#include <cstddef>
#include <cstdint>

namespace tandemix {

inline constexpr std::uint16_t FLI_FILE_MAGIC = 0xAF11;
inline constexpr std::uint16_t FLI_FRAME_MAGIC = 0xF1FA;

inline constexpr std::uint16_t FLI_COLOR = 11;
inline constexpr std::uint16_t FLI_LC = 12;
inline constexpr std::uint16_t FLI_BLACK = 13;
inline constexpr std::uint16_t FLI_BRUN = 15;
inline constexpr std::uint16_t FLI_COPY = 16;

inline constexpr std::uint16_t FLI_FINISHED = 3;

// The image of every file, whatever its header says: 320 x 200, 8 bits a pixel.
inline constexpr std::uint16_t FLI_WIDTH = 320;
inline constexpr std::uint16_t FLI_HEIGHT = 200;
inline constexpr std::uint16_t FLI_DEPTH = 8;

// The records' lengths in bytes: the AnimHeader, where the first frame begins;
// the FrameHeader, the length of a frame record without chunks; the
// ChunkHeader, the smallest chunk size.
inline constexpr std::uint32_t FLI_HEADER_BYTES = 128;
inline constexpr std::uint32_t FLI_FRAME_HEADER_BYTES = 16;
inline constexpr std::uint32_t FLI_CHUNK_HEADER_BYTES = 6;

#pragma pack(push, 1)
struct AnimHeader {
    std::uint32_t size;
    std::uint16_t magic;
    std::uint16_t frames;
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t depth;
    std::uint16_t flags;
    std::int16_t speed;
    std::uint8_t reserved[110];
};

struct FrameHeader {
    std::uint32_t size;
    std::uint16_t magic;
    std::int16_t chunks;
    std::uint8_t reserved[8];
};

struct ChunkHeader {
    std::uint32_t size;
    std::uint16_t type;
};
#pragma pack(pop)

static_assert(sizeof(AnimHeader) == FLI_HEADER_BYTES);
static_assert(offsetof(AnimHeader, size) == 0 && offsetof(AnimHeader, magic) == 4 &&
              offsetof(AnimHeader, frames) == 6 && offsetof(AnimHeader, width) == 8 &&
              offsetof(AnimHeader, height) == 10 && offsetof(AnimHeader, depth) == 12 &&
              offsetof(AnimHeader, flags) == 14 && offsetof(AnimHeader, speed) == 16 &&
              offsetof(AnimHeader, reserved) == 18);
static_assert(sizeof(FrameHeader) == FLI_FRAME_HEADER_BYTES);
static_assert(offsetof(FrameHeader, size) == 0 && offsetof(FrameHeader, magic) == 4 &&
              offsetof(FrameHeader, chunks) == 6 && offsetof(FrameHeader, reserved) == 8);
static_assert(sizeof(ChunkHeader) == FLI_CHUNK_HEADER_BYTES);
static_assert(offsetof(ChunkHeader, size) == 0 && offsetof(ChunkHeader, type) == 4);

} // namespace tandemix
