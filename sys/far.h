// SPDX-License-Identifier: MIT
// Far pointers and the records that the system keeps in the machine's memory.
//
// FarPtr, as stored in memory (4 bytes):
//   offset 0  16-bit  offset within the segment
//   offset 2  16-bit  segment
// The address is segment * 16 + offset. Records are packed little-endian
// layouts read and written in place in the arena.
#pragma once

#include "platform/machine/machine.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tandemix {

static_assert(std::endian::native == std::endian::little,
              "records in machine memory are little-endian host structs");

struct FarPtr {
    std::uint16_t offset = 0;
    std::uint16_t segment = 0;

    friend bool operator==(FarPtr, FarPtr) = default;
};
static_assert(sizeof(FarPtr) == 4);
static_assert(offsetof(FarPtr, offset) == 0 && offsetof(FarPtr, segment) == 2);

inline constexpr FarPtr FAR_NULL{0, 0};

constexpr bool ptr_is_null(FarPtr p)
{
    return p.offset == 0 && p.segment == 0;
}

// The offset word of a pointer, or the low word of a 32-bit value.
constexpr std::uint16_t ptr_offset(FarPtr p)
{
    return p.offset;
}
constexpr std::uint16_t ptr_offset(std::uint32_t value)
{
    return static_cast<std::uint16_t>(value & 0xFFFF);
}
// The segment word of a pointer, or the high word of a 32-bit value.
constexpr std::uint16_t ptr_segment(FarPtr p)
{
    return p.segment;
}
constexpr std::uint16_t ptr_segment(std::uint32_t value)
{
    return static_cast<std::uint16_t>(value >> 16);
}
constexpr FarPtr ptr_make(std::uint16_t offset, std::uint16_t segment)
{
    return {offset, segment};
}
// segment * 16 + offset.
constexpr std::uint32_t ptr_linear(FarPtr p)
{
    return static_cast<std::uint32_t>(p.segment) * 16u + p.offset;
}
// The same address with an offset from 0 to 15.
constexpr FarPtr ptr_normalise(FarPtr p)
{
    return {static_cast<std::uint16_t>(p.offset & 0x0F),
            static_cast<std::uint16_t>(p.segment + (p.offset >> 4))};
}
// The pointer `bytes` further on within its segment (a 16-bit offset sum).
constexpr FarPtr ptr_add(FarPtr p, std::uint32_t bytes)
{
    return {static_cast<std::uint16_t>(p.offset + bytes), p.segment};
}

inline FarPtr far_from(platform::SegOff a)
{
    return {a.offset, a.segment};
}

// Host view of `length` bytes at p; the block must lie within p's segment.
inline std::uint8_t* far_bytes(FarPtr p, std::uint32_t length)
{
    return platform::machine().memory().at(p.segment, p.offset, length);
}

// The zero-terminated text at p without its terminator: at most `max` bytes
// and never past the end of p's segment, so a text that runs on is cut there.
// The view is into the machine's memory and lasts as long as the machine.
inline std::string_view far_text(FarPtr p, std::uint32_t max = platform::SEGMENT_BYTES)
{
    return platform::machine().memory().text(p.segment, p.offset, max);
}

// Copies `text` and its terminator to p; they must fit within p's segment.
inline void far_put_text(FarPtr p, std::string_view text)
{
    platform::machine().memory().put_text(p.segment, p.offset, text);
}

// Host view of a record at p.
template <class T> T* far_record(FarPtr p)
{
    return reinterpret_cast<T*>(far_bytes(p, sizeof(T)));
}

// A record on the machine's stack area, handed out by far pointer for the
// length of a scope (a RegBlock, a FrameHeader, a directory buffer).
template <class T> class LocalRecord {
public:
    LocalRecord() : block_(platform::machine().stack_push(sizeof(T))) { *get() = T{}; }
    ~LocalRecord() { platform::machine().stack_pop(block_); }
    LocalRecord(const LocalRecord&) = delete;
    LocalRecord& operator=(const LocalRecord&) = delete;

    FarPtr far() const { return far_from(block_); }
    T* get() const { return far_record<T>(far()); }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }

private:
    platform::SegOff block_;
};

// A zero-filled byte buffer of N bytes on the machine's stack area.
template <std::size_t N> struct LocalBytes {
    std::uint8_t bytes[N];
};

// Static data of the system in the arena: allocated and initialised once per
// machine, keyed by the address of `key`.
inline FarPtr far_static(const void* key, std::uint16_t size,
                         const std::function<void(std::uint8_t*)>& init = {})
{
    return far_from(platform::machine().static_block(key, size, init));
}

} // namespace tandemix
