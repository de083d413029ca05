// SPDX-License-Identifier: MIT
#include "anim/chunks.h"

#include <algorithm>

namespace tandemix {

FrameChunk anim_next_chunk(FarPtr body, std::uint32_t body_bytes, std::int16_t chunks,
                           ChunkPlace place)
{
    FrameChunk step{};
    step.place = place;
    step.next = place;
    // The body is one block of the far heap: it ends with its segment at the latest.
    std::uint32_t bytes =
        std::min<std::uint32_t>(body_bytes, platform::SEGMENT_BYTES - body.offset);
    step.rest = place.offset < bytes ? bytes - place.offset : 0;
    if (place.index >= chunks || place.offset > bytes) {
        step.step = CHUNK_END;
        return step;
    }
    if (step.rest < FLI_CHUNK_HEADER_BYTES) {
        step.step = CHUNK_NO_ROOM;
        return step;
    }
    FarPtr chunk = ptr_normalise(ptr_add(body, place.offset));
    step.header = *far_record<ChunkHeader>(chunk);
    // The reader keeps a chunk's size to 16 bits, the reach of a far offset.
    step.size = step.header.size & 0xFFFFu;
    if (step.size < FLI_CHUNK_HEADER_BYTES) {
        step.step = CHUNK_UNDERSIZED;
        return step;
    }
    step.data = ptr_normalise(ptr_add(chunk, FLI_CHUNK_HEADER_BYTES));
    step.data_bytes = step.rest - FLI_CHUNK_HEADER_BYTES;
    step.next = ChunkPlace{place.index + 1, place.offset + step.size};
    step.step = step.size > step.rest ? CHUNK_LAST : CHUNK_FOUND;
    return step;
}

} // namespace tandemix
