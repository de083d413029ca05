// SPDX-License-Identifier: MIT
#include "platform/machine/memory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tandemix::platform {

namespace {

[[noreturn]] void far_fault(std::uint16_t segment, std::uint16_t offset, std::uint32_t length)
{
    std::fprintf(stderr, "tandemix: far access %04X:%04X of %u bytes crosses its segment\n",
                 segment, offset, length);
    std::abort();
}

} // namespace

Memory::Memory() : bytes_(ARENA_BYTES, 0) {}

std::uint8_t* Memory::at(std::uint16_t segment, std::uint16_t offset, std::uint32_t length)
{
    if (length > SEGMENT_BYTES - offset) {
        far_fault(segment, offset, length);
    }
    return bytes_.data() + linear_address(segment, offset);
}

const std::uint8_t* Memory::at(std::uint16_t segment, std::uint16_t offset,
                               std::uint32_t length) const
{
    if (length > SEGMENT_BYTES - offset) {
        far_fault(segment, offset, length);
    }
    return bytes_.data() + linear_address(segment, offset);
}

std::uint8_t* Memory::linear(std::uint32_t address, std::uint32_t length)
{
    if (address > ARENA_BYTES || length > ARENA_BYTES - address) {
        std::fprintf(stderr, "tandemix: linear access %05X of %u bytes leaves memory\n", address,
                     length);
        std::abort();
    }
    return bytes_.data() + address;
}

std::uint16_t Memory::read16(std::uint32_t address) const
{
    return static_cast<std::uint16_t>(read8(address) | (read8(address + 1) << 8));
}

void Memory::write16(std::uint32_t address, std::uint16_t value)
{
    write8(address, static_cast<std::uint8_t>(value & 0xFF));
    write8(address + 1, static_cast<std::uint8_t>(value >> 8));
}

void Memory::copy_in(std::uint16_t segment, std::uint16_t offset, const std::uint8_t* source,
                     std::uint32_t length)
{
    while (length > 0) {
        std::uint32_t piece = std::min<std::uint32_t>(length, SEGMENT_BYTES - offset);
        std::memcpy(at(segment, offset, piece), source, piece);
        source += piece;
        length -= piece;
        offset = static_cast<std::uint16_t>(offset + piece);
    }
}

void Memory::copy_out(std::uint16_t segment, std::uint16_t offset, std::uint8_t* destination,
                      std::uint32_t length) const
{
    while (length > 0) {
        std::uint32_t piece = std::min<std::uint32_t>(length, SEGMENT_BYTES - offset);
        std::memcpy(destination, at(segment, offset, piece), piece);
        destination += piece;
        length -= piece;
        offset = static_cast<std::uint16_t>(offset + piece);
    }
}

std::uint32_t Memory::text_length(std::uint16_t segment, std::uint16_t offset,
                                  std::uint32_t limit) const
{
    const std::uint8_t* text = bytes_.data() + linear_address(segment, offset);
    std::uint32_t room = std::min<std::uint32_t>(limit, SEGMENT_BYTES - offset);
    std::uint32_t n = 0;
    while (n < room && text[n] != 0) {
        ++n;
    }
    return n;
}

std::string_view Memory::text(std::uint16_t segment, std::uint16_t offset,
                              std::uint32_t limit) const
{
    std::uint32_t length = text_length(segment, offset, limit);
    return {reinterpret_cast<const char*>(at(segment, offset, length)), length};
}

void Memory::put_text(std::uint16_t segment, std::uint16_t offset, std::string_view text)
{
    auto length = static_cast<std::uint32_t>(text.size());
    std::uint8_t* out = at(segment, offset, length + 1);
    std::memcpy(out, text.data(), length);
    out[length] = 0;
}

} // namespace tandemix::platform
