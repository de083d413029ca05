// SPDX-License-Identifier: MIT
// The top-level records of a file, as the reader and flc::stamp walk them
// (private to anim_flc/).
#pragma once

#include "anim_flc/flc.h"

namespace tandemix::flc::detail {

inline std::uint16_t u16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t u32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(u16(p)) | static_cast<std::uint32_t>(u16(p + 2)) << 16;
}

// What a top-level record is, by its magic.
enum class Record : std::uint8_t { FRAME, SOUND, PASSED, DAMAGED };

inline Record record_kind(std::uint16_t magic)
{
    switch (magic) {
    case FRAME_MAGIC:
    case FRAME_MAGIC_F5FA: return Record::FRAME;
    case SOUND_MAGIC: return Record::SOUND;
    case PREFIX_MAGIC:
    case 0xF1E0: // EGI: a script
    case 0xF1FB: // EGI: the segment table
    case 0xF1FC: // EGI: a Huffman table
        return Record::PASSED;
    default: return Record::DAMAGED;
    }
}

// The bytes the record at `record` (16 or more before the file's end) takes,
// or 0 when its size cannot be (a frame below its header, another record
// below a chunk header) or its magic is none that a reader knows.
inline std::uint64_t record_extent(Record kind, std::uint32_t size)
{
    switch (kind) {
    case Record::FRAME: return size < FRAME_HEADER_BYTES ? 0 : size;
    case Record::SOUND: return std::uint64_t{size} + SOUND_HEADER_BYTES;
    case Record::PASSED: return size < CHUNK_HEADER_BYTES ? 0 : size;
    case Record::DAMAGED: break;
    }
    return 0;
}

inline std::uint64_t record_extent(const std::uint8_t* record)
{
    return record_extent(record_kind(u16(record + 4)), u32(record));
}

// Calls visit(offset, record, held, cut) for every record from `at` on
// (held: the bytes of it the file holds), up to the first that is cut or
// damaged (its extent 0), that one included, or until visit returns false;
// returns where the walk ended.
template <class Visit> std::size_t walk_records(const File& file, std::size_t at, Visit visit)
{
    const std::size_t size = file.bytes.size();
    while (at < size && size - at >= FRAME_HEADER_BYTES) {
        const std::uint8_t* record = file.bytes.data() + at;
        const std::uint64_t extent = record_extent(record);
        const bool cut = extent > size - at;
        const std::size_t held = cut ? size - at : static_cast<std::size_t>(extent);
        if (!visit(at, record, held, cut) || extent == 0 || cut) {
            return extent == 0 ? at : at + held;
        }
        at += held;
    }
    return at;
}

// The chunk forms of the file's frames.
inline Chunks chunks_form(const File& file)
{
    return (file.quirks & SHORT_HEADER) != 0 ? Chunks::SHORT_HEADER
           : file.header.magic == FLI_MAGIC  ? Chunks::FLI
                                             : Chunks::FLC;
}

} // namespace tandemix::flc::detail
