// SPDX-License-Identifier: MIT
// Chunk grammars (all counts little-endian; the image is 320 x 200, 320 bytes
// a row, one pass over the data, runs as block fills, literals as block copies):
//
//   COLOR  u16 packets, then per packet: u8 skip, u8 count (0 = 256), count x
//          (r, g, b). The entry index starts at 0, grows by skip, then count.
//   BRUN   per line: u8 packets, then per packet: s8 n; n >= 0: one byte v,
//          n pixels of v (n = 0 consumes v, sets none); n < 0: -n literal bytes.
//          Packets run on across the row's end; each line starts its own row.
//   LC     u16 lines to skip, u16 line count, then per line: u8 packets, then
//          per packet: u8 skip, s8 n; n >= 0: n literal bytes; n < 0: one byte
//          v, -n pixels of v. (Signs are the opposite of BRUN's.)
//   BLACK  no data read; all 64,000 pixels 0.
//   COPY   the first 64,000 data bytes are the image, whatever `size` says.
//
// Bounds are never checked per pixel. The BRUN and LC loops count, once for
// a run of packets, how many of a line's packets have room for the most a
// packet can take (and the bytes read ahead of it) before the data's end and
// can reach no farther than the image's end, and draw those without a test;
// near either end each packet's own counts are checked, and the first packet
// that would pass either ends the chunk. The BRUN and LC loops are built
// twice, on the packet writers of kernels/packets.h: with AVX-512 byte-masked
// stores where the processor has them, with 16-byte selects elsewhere.
#include "anim/decode.h"

#include "anim/fli.h"
#include "kernels/packets.h"
#include "sys/mem.h"
#include "sys/screen.h"
#include "sys/services.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

namespace tandemix {

namespace {

std::uint32_t bounded(FarPtr data, std::uint32_t data_bytes)
{
    return std::min<std::uint32_t>(data_bytes, 0x10000u - data.offset);
}

const std::uint8_t* data_view(FarPtr data, std::uint32_t bytes)
{
    return bytes == 0 ? nullptr : far_bytes(data, bytes);
}

std::uint16_t read_u16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Packets of up to this many pixels take the select build's fixed-size path
// when the image has this many bytes left.
constexpr std::uint32_t SHORT_PACKET = kernels::SELECT_BYTES;

// The select writers with what the BRUN and LC loops ask of them; put is
// put_short, for a packet near the data's or the image's end.
struct SelectPacket : kernels::SelectPackets {
    // Whether a packet of `count` pixels at `at` that takes `need` of the
    // `avail` data bytes after its count byte can take put.
    static bool fits(std::uint32_t at, std::uint32_t count, std::uint32_t /*need*/,
                     std::uint32_t avail)
    {
        return count <= SHORT_PACKET && avail >= SHORT_PACKET &&
               at <= ANIM_IMAGE_BYTES - SHORT_PACKET;
    }
    static void put(std::uint8_t* to, const std::uint8_t* from, std::uint32_t count, bool repeat)
    {
        put_short(to, from, count, repeat);
    }
    // An LC packet from its skip byte, as put_any.
    static void put_lc(std::uint8_t* to, const std::uint8_t* packet, std::uint32_t count)
    {
        put_any(to, packet + 2, count, packet[1] >= 0x80);
    }
};

#if KERNELS_MASKED
// The masked writers, with a put for packets of any length (at most 128
// pixels) near the data's end: `need` bytes at `from` (the value byte of a
// run, or a literal's `count` bytes) are loaded under a byte mask, a run's
// byte is spread over every lane, and `count` lanes are stored under another
// mask. Nothing is written past the packet's pixels; `from[0]` is read for a
// literal of 0 too, so the data must go on past it. The select reads bytes at
// `to` that the packet before has just stored; a load that overlaps a store
// only in part waits until that store reaches the cache, and packets a few
// pixels apart make that the common case.
struct MaskedPacket : kernels::MaskedPackets {
    static bool fits(std::uint32_t at, std::uint32_t count, std::uint32_t need, std::uint32_t avail)
    {
        return need <= avail && at <= ANIM_IMAGE_BYTES - count;
    }
    // Reads only the packet's own data bytes: a run's value, a literal's bytes.
    [[gnu::target(KERNELS_MASKED_TARGET)]] static void
    put(std::uint8_t* to, const std::uint8_t* from, std::uint32_t count, bool repeat)
    {
        // Lanes past 64 of a mask of `bzhi` are all set for counts of 64 and more.
        const __mmask64 first = _bzhi_u64(~0ull, count);
        _mm512_mask_storeu_epi8(to, first,
                                repeat ? _mm512_set1_epi8(static_cast<char>(from[0]))
                                       : _mm512_maskz_loadu_epi8(first, from));
        if (count > 64) {
            const __mmask64 rest = _bzhi_u64(~0ull, count - 64);
            _mm512_mask_storeu_epi8(to + 64, rest,
                                    repeat ? _mm512_set1_epi8(static_cast<char>(from[0]))
                                           : _mm512_maskz_loadu_epi8(rest, from + 64));
        }
    }
    // An LC packet from its skip byte, as put_any. The count byte's top bit
    // (a run) becomes the run's lane mask through a broadcast of the count
    // byte itself, not through a flag made in a general register.
    [[gnu::target(KERNELS_MASKED_TARGET)]] static void
    put_lc(std::uint8_t* to, const std::uint8_t* packet, std::uint32_t count)
    {
        const char* bytes = reinterpret_cast<const char*>(packet);
        if (count <= 32) {
            const __mmask32 spread = _mm256_movepi8_mask(_mm256_set1_epi8(bytes[1]));
            __m256i pixels = _mm256_mask_blend_epi8(
                spread, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packet + 2)),
                _mm256_set1_epi8(bytes[2]));
            _mm256_mask_storeu_epi8(to, _bzhi_u32(~0u, count), pixels);
            return;
        }
        put_any(to, packet + 2, count, packet[1] >= 0x80);
    }
};
#endif

// One pass over COLOR packets, handing each run of entries to `set(first,
// count, rgb)` once its bytes and entries are known to be within bounds.
template <class Set> DecodeStop color_packets(FarPtr data, std::uint32_t data_bytes, Set set)
{
    std::uint32_t avail = bounded(data, data_bytes);
    const std::uint8_t* src = data_view(data, avail);
    const std::uint8_t* end = src + avail;
    if (avail < 2) {
        return DECODE_SHORT_DATA;
    }
    std::uint32_t packets = read_u16(src);
    src += 2;
    std::uint32_t index = 0;
    for (std::uint32_t p = 0; p < packets; ++p) {
        if (end - src < 2) {
            return DECODE_SHORT_DATA;
        }
        index += src[0];
        std::uint32_t count = src[1] == 0 ? 256u : src[1];
        src += 2;
        if (index + count > 256) {
            return DECODE_PAST_PALETTE;
        }
        if (static_cast<std::uint32_t>(end - src) < 3 * count) {
            return DECODE_SHORT_DATA;
        }
        set(index, count, src);
        src += 3 * count;
        index += count;
    }
    return DECODE_COMPLETE;
}

} // namespace

DecodeStop anim_color_to_palette(FarPtr data, FarPtr palette, std::uint32_t data_bytes)
{
    std::uint8_t* entries = nullptr;
    return color_packets(data, data_bytes,
                         [&](std::uint32_t first, std::uint32_t count, const std::uint8_t* rgb) {
                             if (entries == nullptr) {
                                 entries = far_bytes(palette, PALETTE_BYTES);
                             }
                             std::memcpy(entries + 3 * first, rgb, 3 * count);
                         });
}

DecodeStop anim_color_to_dac(FarPtr data, std::uint32_t data_bytes)
{
    return color_packets(
        data, data_bytes, [](std::uint32_t first, std::uint32_t count, const std::uint8_t* rgb) {
            for (std::uint32_t i = 0; i < count; ++i) {
                // The index port is written before every entry.
                sys_port_out(VGA_DAC_WRITE_INDEX, static_cast<std::uint8_t>(first + i));
                sys_port_out(VGA_DAC_DATA, rgb[3 * i]);
                sys_port_out(VGA_DAC_DATA, rgb[3 * i + 1]);
                sys_port_out(VGA_DAC_DATA, rgb[3 * i + 2]);
            }
        });
}

namespace {

// A packet that the fast put does not take (longer than its window, or near
// the data's or the image's end), checked in full: a run needs its value
// byte and a literal its `count` bytes (else DECODE_SHORT_DATA), and both
// must end within the image (else DECODE_PAST_IMAGE). Moves `at` and `src`
// past the packet when it is drawn.
inline DecodeStop put_checked(std::uint8_t* image, std::uint32_t& at, const std::uint8_t*& src,
                              const std::uint8_t* end, std::uint32_t count, bool repeat)
{
    if (repeat ? src == end : static_cast<std::uint32_t>(end - src) < count) {
        return DECODE_SHORT_DATA;
    }
    if (at > ANIM_IMAGE_BYTES || count > ANIM_IMAGE_BYTES - at) {
        return DECODE_PAST_IMAGE;
    }
    if (repeat) {
        std::memset(image + at, *src++, count);
    } else {
        std::memcpy(image + at, src, count);
        src += count;
    }
    at += count;
    return DECODE_COMPLETE;
}

// Where the data and the image stand after a packet, and how it ended.
struct Step {
    const std::uint8_t* src;
    std::uint32_t at;
    DecodeStop stop;
};

// One BRUN or LC packet from its first byte, every count checked: the few
// that the fast path does not take. Kept out of line and given its places
// by value, so that the fast path keeps them in registers.
[[gnu::noinline, gnu::cold]] Step brun_packet_checked(std::uint8_t* image, std::uint32_t at,
                                                      const std::uint8_t* src,
                                                      const std::uint8_t* end)
{
    if (end - src < 2) {
        return {src, at, DECODE_SHORT_DATA};
    }
    auto n = static_cast<std::int8_t>(*src++);
    bool repeat = n >= 0;
    std::uint32_t count = repeat ? static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(-n);
    DecodeStop stop = put_checked(image, at, src, end, count, repeat);
    return {src, at, stop};
}

[[gnu::noinline, gnu::cold]] Step lc_packet_checked(std::uint8_t* image, std::uint32_t at,
                                                    const std::uint8_t* src,
                                                    const std::uint8_t* end)
{
    if (end - src < 2) {
        return {src, at, DECODE_SHORT_DATA};
    }
    at += src[0];
    auto n = static_cast<std::int8_t>(src[1]);
    src += 2;
    bool repeat = n < 0;
    std::uint32_t count = repeat ? static_cast<std::uint32_t>(-n) : static_cast<std::uint32_t>(n);
    DecodeStop stop = put_checked(image, at, src, end, count, repeat);
    return {src, at, stop};
}

// The most data bytes one packet takes: BRUN's count byte and 128 literal
// bytes; LC's skip and count bytes and 128 literal bytes. With that many
// left, only the image can stop a packet.
constexpr std::ptrdiff_t BRUN_PACKET_MOST = 1 + 128;
constexpr std::ptrdiff_t LC_PACKET_MOST = 2 + 128;
// How far on in the image one packet may end: 128 pixels, after a skip of
// up to 255 in LC.
constexpr std::uint32_t BRUN_PACKET_REACH = 128;
constexpr std::uint32_t LC_PACKET_REACH = 255 + 128;

// Where a packet may start and still have its pixels (and `slack` bytes)
// within the image whatever it holds.
constexpr std::uint32_t safe_start(std::uint32_t reach, std::uint32_t slack)
{
    return ANIM_IMAGE_BYTES - reach - slack;
}
// A packet's pixels from its count byte n: |n|, 128 for 0x80. No branch:
// which kind of packet comes next is not predictable in real files, and a
// wrong guess costs more than a short packet.
// A table: one load in place of the arithmetic's six steps a packet.
struct PacketCounts {
    std::uint8_t of[256];
    constexpr PacketCounts() : of()
    {
        for (int n = 0; n < 256; ++n) {
            of[n] = static_cast<std::uint8_t>(n < 0x80 ? n : 0x100 - n);
        }
    }
};
inline constexpr PacketCounts PACKET_COUNTS{};

inline std::uint32_t count_of(std::uint32_t byte)
{
    return PACKET_COUNTS.of[byte];
}

// How many BRUN packets from a place `room` data bytes before the data's end
// have room for BRUN_PACKET_LOOKAHEAD bytes each, whatever the packets before
// them hold: the packet's most, and the places brun_step reads.
constexpr std::uint32_t BRUN_PACKET_LOOKAHEAD = 257 + 1;
constexpr std::uint32_t brun_sure_room(std::uint32_t room)
{
    return room < BRUN_PACKET_LOOKAHEAD
               ? 0
               : (room - BRUN_PACKET_LOOKAHEAD) / static_cast<std::uint32_t>(BRUN_PACKET_MOST) + 1;
}

// Moves `packet` (a BRUN packet whose count byte is `n`) past it, and gives
// the next packet's count byte, loaded at both places it can be (after a
// run's value; after a literal of 256 - n bytes, which for a run lies up to
// 257 bytes on) and picked by the sign of `n`, as lc_step does.
inline std::uint32_t brun_step(const std::uint8_t*& packet, std::uint64_t n)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    const std::uint8_t* after_run;
    std::uint64_t next_run;
    std::uint64_t next;
    asm("movzbl 2(%[at]), %k[next_run]\n\t"
        "leaq 2(%[at]), %[after_run]\n\t"
        "leaq 257(%[at]), %[at]\n\t"
        "subq %[n], %[at]\n\t"
        "movzbl (%[at]), %k[next]\n\t"
        "testb %b[n], %b[n]\n\t"
        "cmovnsq %[after_run], %[at]\n\t"
        "cmovnsq %[next_run], %[next]"
        : [at] "+r"(packet), [after_run] "=&r"(after_run), [next_run] "=&r"(next_run),
          [next] "=&r"(next)
        : [n] "r"(n)
        : "cc");
    return static_cast<std::uint32_t>(next);
#else
    packet = n < 0x80 ? packet + 2 : packet + 257 - n;
    return packet[0];
#endif
}

#if KERNELS_MASKED
// MaskedPacket, for BRUN's walk through a reversed copy of the data.
struct MirroredPacket : MaskedPacket {
    // A BRUN packet from its count byte, as put_any; a literal's lanes come
    // from the count byte's top bit, as in put_lc.
    [[gnu::target(KERNELS_MASKED_TARGET)]] static void
    put_brun(std::uint8_t* to, const std::uint8_t* packet, std::uint32_t count)
    {
        const char* bytes = reinterpret_cast<const char*>(packet);
        if (count <= 32) {
            const __mmask32 literal = _mm256_movepi8_mask(_mm256_set1_epi8(bytes[0]));
            const __m256i pixels = _mm256_mask_blend_epi8(
                literal, _mm256_set1_epi8(bytes[1]),
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packet + 1)));
            _mm256_mask_storeu_epi8(to, _bzhi_u32(~0u, count), pixels);
            return;
        }
        put_any(to, packet + 1, count, packet[0] < 0x80);
    }
};

// brun_step with the literal's place read from a copy of the data in reverse
// order: the place after a literal of 256 - n bytes lies 257 - n bytes on
// in the data, and so n bytes on from `mirror - packet` in the copy
// (`mirror` as made in brun_lines). That load is addressed as base and
// index, with nothing to work out from n before it, where the data's own
// place needs 257 - n first: a cycle less on the load each packet waits on.
inline std::uint32_t brun_step_mirrored(const std::uint8_t*& packet, std::uint64_t n,
                                        std::uintptr_t mirror)
{
    const std::uintptr_t back = mirror - reinterpret_cast<std::uintptr_t>(packet);
    const std::uint8_t* after_run;
    std::uint64_t next_run;
    std::uint64_t next;
    asm("movzbl 2(%[at]), %k[next_run]\n\t"
        "movzbl (%[back],%[n]), %k[next]\n\t"
        "leaq 2(%[at]), %[after_run]\n\t"
        "leaq 257(%[at]), %[at]\n\t"
        "subq %[n], %[at]\n\t"
        "testb %b[n], %b[n]\n\t"
        "cmovnsq %[after_run], %[at]\n\t"
        "cmovnsq %[next_run], %[next]"
        : [at] "+r"(packet), [after_run] "=&r"(after_run), [next_run] "=&r"(next_run),
          [next] "=&r"(next)
        : [n] "r"(n), [back] "r"(back)
        : "cc");
    return static_cast<std::uint32_t>(next);
}

// Writes the `bytes` bytes at `from` to `to` in reverse order.
[[gnu::target(KERNELS_MASKED_TARGET)]] void
reverse_bytes(std::uint8_t* to, const std::uint8_t* from, std::uint32_t bytes)
{
    alignas(64) static constexpr std::uint8_t within_lanes[64] = {
        15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0,  15, 14, 13, 12, 11, 10,
        9,  8,  7,  6,  5,  4,  3,  2,  1,  0,  15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,
        3,  2,  1,  0,  15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0};
    const __m512i order = _mm512_load_si512(within_lanes);
    const __m512i lanes_order = _mm512_set_epi64(1, 0, 3, 2, 5, 4, 7, 6);
    std::uint32_t done = 0;
    for (; bytes - done >= 64; done += 64) {
        const __m512i block = _mm512_loadu_si512(from + bytes - 64 - done);
        const __m512i lanes = _mm512_shuffle_epi8(block, order);
        _mm512_storeu_si512(to + done, _mm512_maskz_permutexvar_epi64(0xFF, lanes_order, lanes));
    }
    for (; done < bytes; ++done) {
        to[done] = from[bytes - 1 - done];
    }
}

// The calling thread's room for a reversed chunk, made on first use; null
// when it cannot be.
std::uint8_t* mirror_room()
{
    thread_local std::unique_ptr<std::uint8_t[]> room(new (std::nothrow) std::uint8_t[0x10000]);
    return room.get();
}
#endif

// Draws `packets` BRUN packets from `src` on from `to`, each with
// BRUN_PACKET_LOOKAHEAD data bytes from its first and its farthest pixel (and
// Packet::SLACK) within the image; moves `to` and `src` past them.
template <class Packet>
inline void brun_sure_packets(std::uint8_t*& to, const std::uint8_t*& src, std::uint32_t packets,
                              [[maybe_unused]] std::uintptr_t mirror)
{
    std::uint64_t n = src[0];
    do {
        const std::uint32_t count = count_of(static_cast<std::uint32_t>(n));
#if KERNELS_MASKED
        if constexpr (std::is_same_v<Packet, MirroredPacket>) {
            Packet::put_brun(to, src, count);
            to += count;
            n = brun_step_mirrored(src, n, mirror);
            continue;
        }
#endif
        Packet::put_any(to, src + 1, count, n < 0x80);
        to += count;
        n = brun_step(src, n);
    } while (--packets != 0);
}

// The BRUN loop, on three paths: runs of packets that cannot stop whatever
// they hold are counted once a run and drawn with Packet::put_any; any other
// packet that Packet::fits is drawn with Packet::put; the rest go through
// the checked packet, which stops the chunk where it must.
template <class Packet>
DecodeStop brun_lines(FarPtr data, FarPtr pixels, std::uint16_t lines, std::uint32_t data_bytes)
{
    std::uint32_t avail = bounded(data, data_bytes);
    const std::uint8_t* src = data_view(data, avail);
    const std::uint8_t* end = src + avail;
    std::uint8_t* image = far_bytes(pixels, ANIM_IMAGE_BYTES);
    // The data reversed, for brun_step_mirrored: the data's byte at
    // `place + 257 - n` is the copy's byte at `mirror - place + n`.
    std::uintptr_t mirror = 0;
#if KERNELS_MASKED
    if constexpr (std::is_same_v<Packet, MirroredPacket>) {
        std::uint8_t* room = avail > BRUN_PACKET_LOOKAHEAD ? mirror_room() : nullptr;
        if (room == nullptr) {
            return brun_lines<MaskedPacket>(data, pixels, lines, data_bytes);
        }
        reverse_bytes(room, src, avail);
        mirror = reinterpret_cast<std::uintptr_t>(room) + avail - 258 +
                 reinterpret_cast<std::uintptr_t>(src);
    }
#endif
    std::uint32_t row = 0;
    for (std::uint32_t line = 0; line < lines; ++line, row += ANIM_ROW_BYTES) {
        if (row >= ANIM_IMAGE_BYTES) {
            return DECODE_PAST_IMAGE;
        }
        if (src == end) {
            return DECODE_SHORT_DATA;
        }
        std::uint32_t left = *src++;
        std::uint32_t at = row;
        constexpr std::uint32_t safe = safe_start(BRUN_PACKET_REACH, Packet::SLACK);
        while (left != 0 && at <= safe) {
            std::uint32_t sure = std::min({left, (safe - at) / BRUN_PACKET_REACH + 1,
                                           brun_sure_room(static_cast<std::uint32_t>(end - src))});
            if (sure == 0) {
                break;
            }
            left -= sure;
            std::uint8_t* to = image + at;
            brun_sure_packets<Packet>(to, src, sure, mirror);
            at = static_cast<std::uint32_t>(to - image);
        }
        for (; left != 0; --left) {
            if (end - src >= 2) {
                const std::uint32_t n = src[0];
                const bool repeat = n < 0x80;
                const std::uint32_t count = count_of(n);
                const std::uint32_t need = repeat ? 1 : count;
                if (Packet::fits(at, count, need, static_cast<std::uint32_t>(end - src) - 1)) {
                    Packet::put(image + at, src + 1, count, repeat);
                    src += 1 + need;
                    at += count;
                    continue;
                }
            }
            const Step step = brun_packet_checked(image, at, src, end);
            if (step.stop != DECODE_COMPLETE) {
                return step.stop;
            }
            src = step.src;
            at = step.at;
        }
    }
    return DECODE_COMPLETE;
}

} // namespace

DecodeStop anim_decode_brun_select(FarPtr data, FarPtr pixels, std::uint16_t lines,
                                   std::uint32_t data_bytes)
{
    return brun_lines<SelectPacket>(data, pixels, lines, data_bytes);
}

#if KERNELS_MASKED
[[gnu::target(KERNELS_MASKED_TARGET), gnu::flatten]] DecodeStop
anim_decode_brun_masked(FarPtr data, FarPtr pixels, std::uint16_t lines, std::uint32_t data_bytes)
{
    return brun_lines<MirroredPacket>(data, pixels, lines, data_bytes);
}
#else
DecodeStop anim_decode_brun_masked(FarPtr data, FarPtr pixels, std::uint16_t lines,
                                   std::uint32_t data_bytes)
{
    return anim_decode_brun_select(data, pixels, lines, data_bytes);
}
#endif

DecodeStop anim_decode_brun(FarPtr data, FarPtr pixels, std::uint16_t lines,
                            std::uint32_t data_bytes)
{
    return anim_masked_available() ? anim_decode_brun_masked(data, pixels, lines, data_bytes)
                                   : anim_decode_brun_select(data, pixels, lines, data_bytes);
}

namespace {

// How many LC packets from a place `room` data bytes before the data's end
// have room for LC_PACKET_LOOKAHEAD bytes each, whatever the packets before
// them hold: the packet's most, and the places lc_step reads.
constexpr std::uint32_t LC_PACKET_LOOKAHEAD = 3 + 255 + 1;
constexpr std::uint32_t lc_sure_room(std::uint32_t room)
{
    return room < LC_PACKET_LOOKAHEAD
               ? 0
               : (room - LC_PACKET_LOOKAHEAD) / static_cast<std::uint32_t>(LC_PACKET_MOST) + 1;
}

// Moves `packet` (an LC packet whose count byte is `n`) past it, and gives
// its pixels and the next packet's count byte. That byte is loaded at both
// places it can be (after a run's value, after a literal's bytes) as soon as
// `n` is known, and one of the two picked by the sign of `n`: from one count
// byte to the next is a load and a conditional move, while the address of
// the next packet is worked out beside it. The literal's place is addressed
// as base and index with no displacement (packet + 3, then n): x86 gives
// such a load a cycle sooner than one with a displacement too, and it is the
// load each packet waits on. For a run the literal's place lies n + 3 bytes
// on, up to 258: LC_PACKET_LOOKAHEAD holds it.
struct LcStep {
    std::uint32_t count;
    std::uint32_t next;
};
inline LcStep lc_step(const std::uint8_t*& packet, std::uint64_t n)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    const std::uint8_t* after_run;
    std::uint64_t next_run;
    std::uint64_t next;
    std::uint32_t count;
    asm("leaq 3(%[at]), %[after_run]\n\t"
        "movzbl 1(%[after_run]), %k[next_run]\n\t"
        "movzbl (%[after_run],%[n]), %k[next]\n\t"
        "leaq 2(%[at]), %[at]\n\t"
        "movl $256, %[count]\n\t"
        "subl %k[n], %[count]\n\t"
        "addq %[n], %[at]\n\t"
        "testb %b[n], %b[n]\n\t"
        "cmovsq %[after_run], %[at]\n\t"
        "cmovsq %[next_run], %[next]\n\t"
        "cmovnsl %k[n], %[count]"
        : [at] "+r"(packet), [after_run] "=&r"(after_run), [count] "=&r"(count),
          [next_run] "=&r"(next_run), [next] "=&r"(next)
        : [n] "r"(n)
        : "cc");
    return {count, static_cast<std::uint32_t>(next)};
#else
    const bool repeat = n >= 0x80;
    const std::uint32_t next = repeat ? packet[4] : packet[3 + n];
    packet = repeat ? packet + 3 : packet + 2 + n;
    return {repeat ? static_cast<std::uint32_t>(0x100 - n) : static_cast<std::uint32_t>(n), next};
#endif
}

// Draws `packets` LC packets from `src` on from `to`, each with
// LC_PACKET_LOOKAHEAD data bytes from its first and its farthest pixel (and
// Packet::SLACK) within the image; moves `to` and `src` past them.
template <class Packet>
inline void lc_sure_packets(std::uint8_t*& to, const std::uint8_t*& src, std::uint32_t packets)
{
    std::uint64_t n = src[1];
    do {
        to += src[0];
        const std::uint8_t* packet = src;
        const LcStep step = lc_step(src, n);
        Packet::put_lc(to, packet, step.count);
        to += step.count;
        n = step.next;
    } while (--packets != 0);
}

// The LC loop, on BRUN's three paths.
template <class Packet> DecodeStop lc_lines(FarPtr data, FarPtr pixels, std::uint32_t data_bytes)
{
    std::uint32_t avail = bounded(data, data_bytes);
    const std::uint8_t* src = data_view(data, avail);
    const std::uint8_t* end = src + avail;
    if (avail < 4) {
        return DECODE_SHORT_DATA;
    }
    std::uint32_t row = read_u16(src) * ANIM_ROW_BYTES;
    std::uint32_t lines = read_u16(src + 2);
    src += 4;
    std::uint8_t* image = far_bytes(pixels, ANIM_IMAGE_BYTES);
    constexpr std::uint32_t safe = safe_start(LC_PACKET_REACH, Packet::SLACK);
    for (std::uint32_t line = 0; line < lines; ++line, row += ANIM_ROW_BYTES) {
        if (row >= ANIM_IMAGE_BYTES) {
            return DECODE_PAST_IMAGE;
        }
        if (src == end) {
            return DECODE_SHORT_DATA;
        }
        std::uint32_t left = *src++;
        std::uint32_t at = row;
        while (left != 0 && at <= safe) {
            std::uint32_t sure = std::min({left, (safe - at) / LC_PACKET_REACH + 1,
                                           lc_sure_room(static_cast<std::uint32_t>(end - src))});
            if (sure == 0) {
                break;
            }
            left -= sure;
            std::uint8_t* to = image + at;
            lc_sure_packets<Packet>(to, src, sure);
            at = static_cast<std::uint32_t>(to - image);
        }
        for (; left != 0; --left) {
            if (end - src >= 2) {
                const std::uint32_t to = at + src[0];
                const std::uint32_t n = src[1];
                const bool repeat = n >= 0x80;
                const std::uint32_t count = count_of(n);
                const std::uint32_t need = repeat ? 1 : count;
                if (Packet::fits(to, count, need, static_cast<std::uint32_t>(end - src) - 2)) {
                    Packet::put(image + to, src + 2, count, repeat);
                    src += 2 + need;
                    at = to + count;
                    continue;
                }
            }
            const Step step = lc_packet_checked(image, at, src, end);
            if (step.stop != DECODE_COMPLETE) {
                return step.stop;
            }
            src = step.src;
            at = step.at;
        }
    }
    return DECODE_COMPLETE;
}

} // namespace

DecodeStop anim_decode_lc_select(FarPtr data, FarPtr pixels, std::uint32_t data_bytes)
{
    return lc_lines<SelectPacket>(data, pixels, data_bytes);
}

#if KERNELS_MASKED
// `flatten` inlines the loop and MaskedPacket::put here, where AVX-512 may be used.
[[gnu::target(KERNELS_MASKED_TARGET), gnu::flatten]] DecodeStop
anim_decode_lc_masked(FarPtr data, FarPtr pixels, std::uint32_t data_bytes)
{
    return lc_lines<MaskedPacket>(data, pixels, data_bytes);
}
#else
DecodeStop anim_decode_lc_masked(FarPtr data, FarPtr pixels, std::uint32_t data_bytes)
{
    return anim_decode_lc_select(data, pixels, data_bytes);
}
#endif

bool anim_masked_available()
{
    return kernels::masked_available();
}

DecodeStop anim_decode_lc(FarPtr data, FarPtr pixels, std::uint32_t data_bytes)
{
    return anim_masked_available() ? anim_decode_lc_masked(data, pixels, data_bytes)
                                   : anim_decode_lc_select(data, pixels, data_bytes);
}

namespace {

// The screens the decoder draws on: 320 x 200, 320-byte rows, the whole
// image within the segment of `pixels`.
bool decodable(const Screen& s)
{
    return s.width == static_cast<std::int16_t>(ANIM_ROW_BYTES) && s.height == FLI_HEIGHT &&
           s.row_bytes == static_cast<std::int16_t>(ANIM_ROW_BYTES) &&
           s.pixel_bytes >= static_cast<std::int32_t>(ANIM_IMAGE_BYTES) &&
           0x10000u - s.pixels.offset >= ANIM_IMAGE_BYTES;
}

// Applies one chunk that the walk found; how its data ended.
DecodeStop apply_chunk(const Screen& target, const FrameChunk& chunk, std::uint16_t to_display)
{
    switch (chunk.header.type) {
    case FLI_COLOR:
        if (to_display != 0) {
            anim_color_to_dac(chunk.data, chunk.data_bytes);
        }
        return anim_color_to_palette(chunk.data, target.palette, chunk.data_bytes);
    case FLI_LC: return anim_decode_lc(chunk.data, target.pixels, chunk.data_bytes);
    case FLI_BLACK: mem_zero_words(target.pixels, ANIM_IMAGE_BYTES / 2); return DECODE_COMPLETE;
    case FLI_BRUN:
        return anim_decode_brun(chunk.data, target.pixels,
                                static_cast<std::uint16_t>(target.height), chunk.data_bytes);
    case FLI_COPY:
        if (chunk.data_bytes < ANIM_IMAGE_BYTES) {
            return DECODE_SHORT_DATA;
        }
        mem_copy_words(chunk.data, target.pixels, ANIM_IMAGE_BYTES / 2);
        return DECODE_COMPLETE;
    default: return DECODE_COMPLETE;
    }
}

} // namespace

void anim_decode_frame(FarPtr screen, FarPtr frame, FarPtr body, std::uint16_t to_display,
                       const FrameObserver* observer)
{
    const Screen target = *far_record<Screen>(screen);
    if (!decodable(target)) {
        return;
    }
    const FrameHeader header = *far_record<FrameHeader>(frame);
    if (to_display != 0) {
        scr_wait_retrace_start();
    }
    for (ChunkPlace place{0, 0};;) {
        const FrameChunk chunk = anim_next_chunk(body, header.size, header.chunks, place);
        DecodeStop stop = DECODE_COMPLETE;
        if (chunk.step == CHUNK_FOUND || chunk.step == CHUNK_LAST) {
            stop = apply_chunk(target, chunk, to_display);
        }
        if (observer != nullptr && observer->chunk != nullptr) {
            observer->chunk(observer->context, chunk, stop);
        }
        if (chunk.step != CHUNK_FOUND) {
            return;
        }
        place = chunk.next;
    }
}

} // namespace tandemix
