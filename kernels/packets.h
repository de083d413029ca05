// SPDX-License-Identifier: MIT
// The packet writers under the FLI decoder (anim/) and the FLC decoder
// (anim_flc/), and the choice between their two builds. A packet is `count`
// bytes at `to`: a run of the byte at `from` (or of the little-endian word at
// `from`, for FLC's word packets), or the `count` bytes at `from`. The
// decoders' loops hand a packet to these writers only where the data holds
// the most a packet reads and the image the most it writes plus SLACK; the
// writers then take it without a branch on its kind, and short ones without a
// branch on their length, which packets of a few pixels make unpredictable:
//
//   SelectPackets  every processor: up to SELECT_BYTES bytes are one 16-byte
//                  select that writes the bytes past the packet back as they
//                  were (SLACK = SELECT_BYTES); longer ones a fill or a copy.
//   MaskedPackets  x86-64 with AVX-512 F, BW, VL and BMI2: stores under a byte
//                  mask of exactly the packet's lanes (SLACK = 0).
//
// The masked writers are built for KERNELS_MASKED_TARGET only. A loop on them
// goes inside a function with that target and `flatten`, so that the writers
// are inlined into it, and runs only where masked_available(): with_packets
// makes that choice for a loop written once over its writer's type.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KERNELS_MASKED 1
#define KERNELS_MASKED_TARGET "avx512f,avx512bw,avx512vl,bmi2"
#else
#define KERNELS_MASKED 0
#endif

namespace tandemix::kernels {

// The run patterns are built as integers and stored in memory order.
static_assert(std::endian::native == std::endian::little);

// Packets of up to this many bytes are one select.
inline constexpr std::size_t SELECT_BYTES = 16;

// Sixteen bytes in one vector register (GCC and Clang vector extensions).
using Bytes16 = std::uint8_t __attribute__((vector_size(16)));

// The little-endian word at `from`.
inline std::uint16_t word_at(const std::uint8_t* from)
{
    return static_cast<std::uint16_t>(from[0] | from[1] << 8);
}

// The byte at `from` (the word, WORD) repeated over eight bytes in memory order.
template <bool WORD> std::uint64_t run_pattern(const std::uint8_t* from)
{
    if constexpr (WORD) {
        return word_at(from) * 0x0001000100010001u;
    } else {
        return from[0] * 0x0101010101010101u;
    }
}

// Fills `bytes` bytes at `to` with `pattern` in memory order: a byte or a word
// repeated, `bytes` a multiple of its length, so that every store's phase is
// right. Overlapping fixed-size stores, inlined where a call to memset would
// cost more; nothing outside [to, to + bytes) is written.
inline void fill_pattern(std::uint8_t* to, std::uint64_t pattern, std::size_t bytes)
{
    if (bytes >= 8) {
        for (std::size_t i = 0; i + 8 < bytes; i += 8) {
            std::memcpy(to + i, &pattern, 8);
        }
        std::memcpy(to + bytes - 8, &pattern, 8);
    } else if (bytes >= 4) {
        std::memcpy(to, &pattern, 4);
        std::memcpy(to + bytes - 4, &pattern, 4);
    } else if (bytes >= 2) {
        std::memcpy(to, &pattern, 2);
        std::memcpy(to + bytes - 2, &pattern, 2);
    } else if (bytes == 1) {
        std::memcpy(to, &pattern, 1);
    }
}

struct SelectPackets {
    // Image bytes past a packet that a writer may rewrite as they were.
    static constexpr std::size_t SLACK = SELECT_BYTES;

    // A packet of at most SELECT_BYTES bytes. Reads SELECT_BYTES bytes at both
    // `to` and `from` and writes them back at `to`, those past `count` as they
    // were.
    template <bool WORD = false>
    static void put_short(std::uint8_t* to, const std::uint8_t* from, std::size_t count,
                          bool repeat)
    {
        static constexpr Bytes16 lanes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        Bytes16 old;
        Bytes16 literal;
        Bytes16 run;
        Bytes16 limit;
        std::memcpy(&old, to, sizeof old);
        std::memcpy(&literal, from, sizeof literal);
        if constexpr (WORD) {
            const std::uint64_t pattern = run_pattern<true>(from);
            std::memcpy(&run, &pattern, 8);
            std::memcpy(reinterpret_cast<std::uint8_t*>(&run) + 8, &pattern, 8);
        } else {
            std::memset(&run, from[0], sizeof run);
        }
        std::memset(&limit, static_cast<int>(count), sizeof limit);
        const Bytes16 fresh = repeat ? run : literal;
        const Bytes16 out = lanes < limit ? fresh : old;
        std::memcpy(to, &out, sizeof out);
    }

    // A packet of any length (at most 128 bytes, 256 for WORD), with SLACK
    // image bytes after it and SELECT_BYTES data bytes at `from` at least.
    template <bool WORD = false>
    static void put_any(std::uint8_t* to, const std::uint8_t* from, std::size_t count, bool repeat)
    {
        if (count <= SELECT_BYTES) {
            put_short<WORD>(to, from, count, repeat);
        } else if (!repeat) {
            std::memcpy(to, from, count);
        } else if constexpr (WORD) {
            fill_pattern(to, run_pattern<true>(from), count);
        } else {
            std::memset(to, from[0], count);
        }
    }
};

#if KERNELS_MASKED
struct MaskedPackets {
    static constexpr std::size_t SLACK = 0;

    // As SelectPackets::put_any, writing only the packet's own bytes. Reads
    // whole vectors at `from` whatever the packet holds: up to 128 bytes for a
    // byte packet, 256 for a word packet (WORD). A run's byte or word is
    // spread over the lanes by a blend, not a branch.
    template <bool WORD = false>
    [[gnu::target(KERNELS_MASKED_TARGET)]] static void
    put_any(std::uint8_t* to, const std::uint8_t* from, std::size_t count, bool repeat)
    {
        const char* bytes = reinterpret_cast<const char*>(from);
        if (count <= 32) [[likely]] {
            // Most packets: one 32-byte store, which crosses a cache line
            // less often than a 64-byte one.
            const __m256i run = WORD ? _mm256_set1_epi16(static_cast<short>(word_at(from)))
                                     : _mm256_set1_epi8(bytes[0]);
            const __mmask32 spread = -static_cast<std::uint32_t>(repeat);
            _mm256_mask_storeu_epi8(
                to, _bzhi_u32(~0u, static_cast<unsigned>(count)),
                _mm256_mask_blend_epi8(
                    spread, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from)), run));
            return;
        }
        const __m512i run = WORD ? _mm512_set1_epi16(static_cast<short>(word_at(from)))
                                 : _mm512_set1_epi8(bytes[0]);
        const __mmask64 spread = -static_cast<std::uint64_t>(repeat);
        if constexpr (WORD) {
            for (std::size_t off = 0; off < count; off += 64) {
                const std::size_t left = count - off;
                const __mmask64 lanes =
                    left >= 64 ? ~0ull : _bzhi_u64(~0ull, static_cast<unsigned>(left));
                _mm512_mask_storeu_epi8(
                    to + off, lanes,
                    _mm512_mask_blend_epi8(spread, _mm512_loadu_si512(from + off), run));
            }
        } else {
            // A mask of `bzhi` has all 64 lanes set for counts of 64 to 255,
            // so a byte packet is two stores at the most and no test of the
            // first one's length.
            _mm512_mask_storeu_epi8(to, _bzhi_u64(~0ull, static_cast<unsigned>(count)),
                                    _mm512_mask_blend_epi8(spread, _mm512_loadu_si512(from), run));
            if (count > 64) {
                _mm512_mask_storeu_epi8(
                    to + 64, _bzhi_u64(~0ull, static_cast<unsigned>(count - 64)),
                    _mm512_mask_blend_epi8(spread, _mm512_loadu_si512(from + 64), run));
            }
        }
    }
};
#endif

// Whether this processor runs MaskedPackets' writers; worked out on the first
// call. Always false where they are not built.
inline bool masked_available()
{
#if KERNELS_MASKED
    static const bool available =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("bmi2");
    return available;
#else
    return false;
#endif
}

#if KERNELS_MASKED
// `walk` on MaskedPackets, inlined whole into this one function built for
// the masked target.
template <class Walk>
[[gnu::target(KERNELS_MASKED_TARGET), gnu::flatten]] auto masked_walk(Walk& walk)
{
    return walk(MaskedPackets{});
}
#endif

// The one choice of writers: `walk` (a generic callable, its loop built on the
// type of its one argument) is called with a MaskedPackets where
// masked_available() and with a SelectPackets elsewhere, and its result
// returned.
template <class Walk> auto with_packets(Walk walk)
{
#if KERNELS_MASKED
    if (masked_available()) {
        return masked_walk(walk);
    }
#endif
    return walk(SelectPackets{});
}

} // namespace tandemix::kernels
