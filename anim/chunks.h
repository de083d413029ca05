// SPDX-License-Identifier: MIT
// The walk over one frame's chunks: where each chunk begins, how far its data
// may be read, and where the frame ends. The decoder applies what it finds;
// `fli info` reports it. This is the only place that the rules are kept:
//
//   - The body is the frame record less its FrameHeader: the FrameHeader's
//     `size` as anim_read_frame leaves it, cut at the end of the body's segment.
//   - `chunks` chunks are taken in file order; a count of 0 or less takes none.
//   - A chunk is its 6-byte ChunkHeader, then its data. The data may be read up
//     to the body's end: `size` only says where the next chunk begins, `size`
//     bytes (its low 16 bits) after this one's start.
//   - A header that does not fit in the rest of the body ends the frame; so
//     does a size below 6, whose chunk is not applied; a size that runs past
//     the body's end ends the frame after its chunk is applied.
#pragma once

#include "anim/fli.h"
#include "sys/far.h"

#include <cstdint>

namespace tandemix {

// A place between two chunks of a body: `index` chunks lie before it and the
// next begins `offset` bytes from the body's start. {0, 0} is the first.
struct ChunkPlace {
    std::int32_t index;
    std::uint32_t offset;
};

// What one step of the walk found at its place. CHUNK_FOUND and CHUNK_LAST
// carry a chunk to apply; every step but CHUNK_FOUND ends the frame.
enum ChunkStep : std::uint8_t {
    CHUNK_FOUND = 0,  // a chunk; the walk goes on at `next`
    CHUNK_LAST,       // a chunk whose size runs past the body's end: the frame ends after it
    CHUNK_UNDERSIZED, // a header whose size is below its 6 bytes: not applied, the frame ends
    CHUNK_NO_ROOM,    // a counted chunk whose header does not fit in the rest of the body
    CHUNK_END,        // every counted chunk taken (or the one before was CHUNK_LAST)
};

// One step of the walk.
struct FrameChunk {
    ChunkStep step;
    ChunkPlace place;         // where the step stood
    std::uint32_t rest;       // body bytes from place.offset to the body's end (0 past it)
    ChunkHeader header;       // as stored, for FOUND, LAST and UNDERSIZED; zero otherwise
    std::uint32_t size;       // header.size's low 16 bits: how far on the next chunk begins
    FarPtr data;              // FOUND, LAST: the data right after the header, normalised; else null
    std::uint32_t data_bytes; // FOUND and LAST: rest - 6, how far the data may be read; else 0
    ChunkPlace next;          // FOUND and LAST: the next chunk's place; else `place`
};

// The step at `place` over the body at `body` (within one segment) of
// `body_bytes` bytes, as the FrameHeader's `size` holds it after
// anim_read_frame, and the FrameHeader's `chunks`. Reads the chunk's header
// and nothing else; a walk ends at the first step that is not CHUNK_FOUND.
FrameChunk anim_next_chunk(FarPtr body, std::uint32_t body_bytes, std::int16_t chunks,
                           ChunkPlace place);

} // namespace tandemix
