// SPDX-License-Identifier: MIT
#include "platform/machine/memory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro, clang through __has_feature. That test is
// nested because a preprocessor without __has_feature could not parse its call in the same
// condition.
#define TANDEMIX_ARENA_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TANDEMIX_ARENA_POISON 1
#endif
#endif
#ifdef TANDEMIX_ARENA_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace tandemix::platform {

namespace {

[[noreturn]] void far_fault(std::uint16_t segment, std::uint16_t offset, std::uint32_t length)
{
    std::fprintf(stderr, "tandemix: far access %04X:%04X of %u bytes crosses its segment\n",
                 segment, offset, length);
    std::abort();
}

// The arenas of machines that have gone, kept for the next ones: a program
// that makes a machine per call (a reader each, a run each, a fuzz input
// each) would otherwise map, fault in and unmap 1.1 MB every time; that was a
// third of a short run. Never destroyed, so that a machine that goes during
// the process's exit still finds it. In the sanitized build a kept arena is
// poisoned, so that a pointer left from its machine is still caught.
struct ArenaPool {
    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> kept;
};
// Bounds what the pool holds at rest: four arenas of 1,114,112 bytes, about 4.5 MB. Further ones
// are freed as usual.
constexpr std::size_t POOL_MOST = 4;

ArenaPool& arena_pool()
{
    static auto* pool = new ArenaPool;
    return *pool;
}

void poison(std::vector<std::uint8_t>& bytes, bool poisoned)
{
#ifdef TANDEMIX_ARENA_POISON
    if (poisoned) {
        ASAN_POISON_MEMORY_REGION(bytes.data(), bytes.size());
    } else {
        ASAN_UNPOISON_MEMORY_REGION(bytes.data(), bytes.size());
    }
#else
    (void)bytes;
    (void)poisoned;
#endif
}

} // namespace

Memory::Memory()
{
    {
        // The lock covers only the taking of an arena. Clearing it comes after the release, so
        // that machines starting on other threads do not wait for it.
        ArenaPool& pool = arena_pool();
        std::lock_guard<std::mutex> held(pool.lock);
        if (!pool.kept.empty()) {
            bytes_ = std::move(pool.kept.back());
            pool.kept.pop_back();
        }
    }
    if (bytes_.size() == ARENA_BYTES) {
        // Must come before the fill, which would otherwise write to poisoned memory and be
        // reported. With an empty pool `bytes_` still has size 0 and the other branch allocates.
        poison(bytes_, false);
        std::fill(bytes_.begin(), bytes_.end(), std::uint8_t{0}); // as a new arena
    } else {
        bytes_.assign(ARENA_BYTES, 0);
    }
}

Memory::~Memory()
{
    if (bytes_.size() != ARENA_BYTES) {
        return;
    }
    ArenaPool& pool = arena_pool();
    std::lock_guard<std::mutex> held(pool.lock);
    if (pool.kept.size() < POOL_MOST) {
        // Moving a vector hands over its buffer without touching the bytes, so the poison stays on
        // the same memory inside the pool. An arena that finds the pool full is not poisoned and
        // is freed with the member.
        poison(bytes_, true);
        pool.kept.push_back(std::move(bytes_));
    }
}

std::uint8_t* Memory::at(std::uint16_t segment, std::uint16_t offset, std::uint32_t length)
{
    // Comparing against the room left avoids the overflow that offset + length could have with a
    // huge length. The offset is at most FFFFh, so the room is at least 1. The last byte
    // reachable, FFFF:FFFF, is linear 10FFEFh and still inside the arena.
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
    // The address is tested first so that the subtraction cannot wrap. An address equal to
    // ARENA_BYTES passes with length 0 and yields the end pointer, which must not be read.
    if (address > ARENA_BYTES || length > ARENA_BYTES - address) {
        std::fprintf(stderr, "tandemix: linear access %05X of %u bytes leaves memory\n", address,
                     length);
        std::abort();
    }
    return bytes_.data() + address;
}

std::uint16_t Memory::read16(std::uint32_t address) const
{
    // Low byte first, as on the 8086. Each byte wraps on its own at the arena's end, so a read at
    // 10FFFFh takes its high byte from address 0.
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
        // Each piece ends at the segment's end at the latest, so at() never refuses it. For 32
        // bytes at offset FFF0h the first piece is 16 bytes, the offset then wraps to 0, and the
        // other 16 go to the segment's start.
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
        // Splits in the same way as copy_in(), so a block written across the wrap reads back in
        // order.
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
    // The length is not yet known, so at() cannot check it; this bound keeps the scan in the
    // segment instead. At offset FFFEh with a limit of 100 it looks at 2 bytes. A result equal to
    // the bound means that no terminator was found.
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
    // No copy is made: later writes to these bytes show through the view, and it must not be used
    // after the Memory is gone.
    return {reinterpret_cast<const char*>(at(segment, offset, length)), length};
}

void Memory::put_text(std::uint16_t segment, std::uint16_t offset, std::string_view text)
{
    auto length = static_cast<std::uint32_t>(text.size());
    // The extra byte puts the terminator under the same check, before anything is written. The
    // text must not overlap its destination, as a view from text() could, because memcpy does not
    // allow it.
    std::uint8_t* out = at(segment, offset, length + 1);
    std::memcpy(out, text.data(), length);
    out[length] = 0;
}

} // namespace tandemix::platform
