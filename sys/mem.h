// SPDX-License-Identifier: MIT
// Far memory: a heap over DOS memory, and block operations on far pointers.
// Counts are 16-bit; a block must lie within the segment of its pointer.
#pragma once

#include "sys/far.h"

#include <cstdint>
#include <string_view>

namespace tandemix {

// Requests of this many bytes or more are never served.
inline constexpr std::uint32_t MEM_ALLOC_LIMIT = 65517;

// A new block of at least `size` bytes, offset 0 in its segment, not cleared;
// null when the far heap cannot serve it. The caller's layer frees it.
FarPtr mem_alloc(std::uint16_t size);
// A new block holding `text` and its terminator; null when the text is too
// long for one block or the far heap cannot serve it. Freed with mem_free.
FarPtr mem_alloc_text(std::string_view text);
// Returns a block from mem_alloc to the heap; null is ignored.
void mem_free(FarPtr block);
// Copies `words` 16-bit words from `source` to `destination` in ascending
// address order (source comes first).
void mem_copy_words(FarPtr source, FarPtr destination, std::uint16_t words);
void mem_zero(FarPtr destination, std::uint16_t bytes);
void mem_zero_words(FarPtr destination, std::uint16_t words);

} // namespace tandemix
