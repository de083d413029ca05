// SPDX-License-Identifier: MIT
#include "sys/mem.h"

#include "sys/regs.h"

#include <cstring>

namespace tandemix {

// Asks DOS for whole 16-byte paragraphs, rounded up: 17 bytes take 2. A block therefore starts at
// offset 0 of the segment DOS returns.
FarPtr mem_alloc(std::uint16_t size)
{
    if (size >= MEM_ALLOC_LIMIT) {
        return FAR_NULL;
    }
    // One DOS block per request; DOS keeps its size.
    std::uint16_t paragraphs =
        static_cast<std::uint16_t>((static_cast<std::uint32_t>(size) + 15u) / 16u);
    LocalRecord<RegBlock> r;
    r->set_ah(0x48);
    // A request for 0 bytes still gets one paragraph, so it yields a real block to free.
    r->bx = paragraphs == 0 ? 1 : paragraphs;
    if ((sys_intcall(0x21, r.far(), r.far()) & FLAG_CARRY) != 0) {
        return FAR_NULL;
    }
    return ptr_make(0, r->ax);
}

FarPtr mem_alloc_text(std::string_view text)
{
    // Leaves room for the terminator and is tested before the size is narrowed to 16 bits: 65515
    // characters pass, 65516 do not.
    if (text.size() >= MEM_ALLOC_LIMIT - 1) {
        return FAR_NULL;
    }
    FarPtr block = mem_alloc(static_cast<std::uint16_t>(text.size() + 1));
    if (!ptr_is_null(block)) {
        far_put_text(block, text);
    }
    return block;
}

void mem_free(FarPtr block)
{
    if (ptr_is_null(block)) {
        return;
    }
    LocalRecord<RegBlock> r;
    r->set_ah(0x49);
    // DOS knows a block by its segment alone, so the pointer's segment must be the one mem_alloc
    // returned.
    r->es = block.segment;
    sys_intcall(0x21, r.far(), r.far());
}

void mem_copy_words(FarPtr source, FarPtr destination, std::uint16_t words)
{
    if (words == 0) {
        return;
    }
    std::uint32_t bytes = static_cast<std::uint32_t>(words) * 2u;
    const std::uint8_t* from = far_bytes(source, bytes);
    std::uint8_t* to = far_bytes(destination, bytes);
    // Host addresses are compared because different far pointers can name the same byte. Copying
    // words 1 2 3 one word up over 1 2 3 4 gives 1 1 1 1, where memmove would give 1 1 2 3.
    if (to > from && to < from + bytes) {
        // Ascending order over an overlap repeats the source's first words.
        for (std::uint32_t i = 0; i < bytes; i += 2) {
            // Both bytes are read before either is written; with the destination one byte above,
            // storing the low byte would overwrite the high one.
            std::uint8_t low = from[i];
            std::uint8_t high = from[i + 1];
            to[i] = low;
            to[i + 1] = high;
        }
        return;
    }
    std::memmove(to, from, bytes);
}

void mem_zero(FarPtr destination, std::uint16_t bytes)
{
    if (bytes == 0) {
        return;
    }
    std::memset(far_bytes(destination, bytes), 0, bytes);
}

void mem_zero_words(FarPtr destination, std::uint16_t words)
{
    if (words == 0) {
        return;
    }
    // Widened first, since 32768 words are 65536 bytes, which 16 bits would turn into 0.
    std::uint32_t bytes = static_cast<std::uint32_t>(words) * 2u;
    std::memset(far_bytes(destination, bytes), 0, bytes);
}

} // namespace tandemix
