// SPDX-License-Identifier: MIT
#include "sys/result.h"

#include <cstring>

namespace tandemix {

namespace {

// Turns a result code into a far pointer to a constant message. The texts are packed into one
// static block, a second static block holds a far pointer to each, and the lookup indexes that
// table by the negated code. The order here is therefore fixed by the codes: -3 must find "Can't
// find file" at entry 3.
const char* const MESSAGES[RESULT_TEXT_COUNT] = {
    "Everything seems ok",
    "Unknown error",
    "Out of memory",
    "Can't find file",
    "Can't make file (disk write-protected?)",
    "Not correct type of file",
    "File internally damaged",
    "Wrong resolution, not 320x200",
    "File too short",
    "Unable to write all of file",
    "Error during seek",
};

// far_static receives the addresses of these two objects, one for each block, so they must stay
// separate objects.
const int texts_key = 0;
const int table_key = 0;

} // namespace

FarPtr result_texts()
{
    // The texts first, one block; then the table of far pointers into it.
    std::uint16_t total = 0;
    for (const char* m : MESSAGES) {
        total = static_cast<std::uint16_t>(total + std::strlen(m) + 1);
    }
    FarPtr texts = far_static(&texts_key, total, [](std::uint8_t* bytes) {
        for (const char* m : MESSAGES) {
            std::size_t n = std::strlen(m) + 1;
            std::memcpy(bytes, m, n);
            bytes += n;
        }
    });
    // Entry 0 points at the block's start, entry 1 20 bytes on (19 characters and the NUL), entry
    // 2 at 34.
    return far_static(&table_key, RESULT_TEXT_COUNT * sizeof(FarPtr), [texts](std::uint8_t* bytes) {
        FarPtr at = texts;
        for (const char* m : MESSAGES) {
            std::memcpy(bytes, &at, sizeof at);
            bytes += sizeof at;
            at = ptr_add(at, static_cast<std::uint32_t>(std::strlen(m) + 1));
        }
    });
}

FarPtr anim_result_text(ResultCode code)
{
    // The test is made on the code itself, so -32768 is never negated.
    int entry = 1;
    // So 5 gives entry 0, -10 gives entry 10, and -11 keeps entry 1.
    if (code >= 0) {
        entry = 0;
    } else if (code >= -10) {
        entry = -code;
    }
    FarPtr table = result_texts();
    return far_record<FarPtr>(
        ptr_add(table, static_cast<std::uint32_t>(entry) * sizeof(FarPtr)))[0];
}

} // namespace tandemix
