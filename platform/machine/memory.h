// SPDX-License-Identifier: MIT
// The real-mode address space of the stand-in PC: one arena of 1 MiB + 64 KiB.
//
// Linear address = segment * 16 + offset. Any access whose offset plus length
// stays within 65,536 lands inside the arena (0xFFFF0 + 0xFFFF < 0x110000), so
// the accessors below refuse only accesses that cross their segment's end.
//
// Conventional memory map (paragraph = 16 bytes):
//
//   linear            segment   what
//   00000-003FF       0000      interrupt vector table, 256 far pointers
//   00400-004FF       0040      BIOS data area
//   00500-104FF       0050      static data of the program (message texts,
//                               palettes, records that live for the whole run)
//   10500-204FF       1050      stack area for records handed out by far pointer
//   20500-top         2050      DOS memory, handed out in paragraphs (48h/49h/4Ah);
//                               top is the conventional-memory size (640 KiB)
//   A0000-AFFFF       A000      mode 13h display memory
//   B8000-BFFFF       B800      text display memory (unused by the host side)
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace tandemix::platform {

inline constexpr std::uint32_t ARENA_BYTES = 0x110000;
inline constexpr std::uint16_t STATIC_SEGMENT = 0x0050;
inline constexpr std::uint16_t STACK_SEGMENT = 0x1050;
inline constexpr std::uint16_t DOS_FIRST_SEGMENT = 0x2050;
inline constexpr std::uint16_t VGA_SEGMENT = 0xA000;
inline constexpr std::uint32_t SEGMENT_BYTES = 0x10000;

class Memory {
public:
    // A zeroed arena; the memory of one that went before is taken again.
    Memory();
    ~Memory();
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    // Host pointer to `length` bytes at segment:offset. Aborts the program when
    // offset + length passes the end of the segment: no caller may ever reach
    // outside the arena, and the system's code must keep its blocks in one
    // segment.
    std::uint8_t* at(std::uint16_t segment, std::uint16_t offset, std::uint32_t length);
    const std::uint8_t* at(std::uint16_t segment, std::uint16_t offset, std::uint32_t length) const;

    // Host pointer to `length` bytes at a linear address; aborts past the arena.
    std::uint8_t* linear(std::uint32_t address, std::uint32_t length);

    std::uint8_t read8(std::uint32_t address) const { return bytes_[address % ARENA_BYTES]; }
    std::uint16_t read16(std::uint32_t address) const;
    void write8(std::uint32_t address, std::uint8_t value)
    {
        bytes_[address % ARENA_BYTES] = value;
    }
    void write16(std::uint32_t address, std::uint16_t value);

    // Copies between host memory and the arena at segment:offset, wrapping the
    // offset at the segment's end as the 8086 does. Used by devices (DOS reads
    // and writes) whose buffers the program describes with a 16-bit count.
    void copy_in(std::uint16_t segment, std::uint16_t offset, const std::uint8_t* source,
                 std::uint32_t length);
    void copy_out(std::uint16_t segment, std::uint16_t offset, std::uint8_t* destination,
                  std::uint32_t length) const;

    // Length of the zero-terminated text at segment:offset, at most `limit`;
    // stops at the segment's end.
    std::uint32_t text_length(std::uint16_t segment, std::uint16_t offset,
                              std::uint32_t limit) const;
    // The zero-terminated text at segment:offset without its terminator, cut
    // at `limit` bytes or at the segment's end. The view is into the arena.
    std::string_view text(std::uint16_t segment, std::uint16_t offset, std::uint32_t limit) const;
    // Copies `text` and a terminator to segment:offset; aborts when they do
    // not fit within the segment.
    void put_text(std::uint16_t segment, std::uint16_t offset, std::string_view text);

    std::uint8_t* data() { return bytes_.data(); }

private:
    std::vector<std::uint8_t> bytes_;
};

constexpr std::uint32_t linear_address(std::uint16_t segment, std::uint16_t offset)
{
    return static_cast<std::uint32_t>(segment) * 16u + offset;
}

} // namespace tandemix::platform
