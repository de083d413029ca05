// SPDX-License-Identifier: MIT
// BRUN data, the whole image:
//
//   line records, one per row from the top:
//     8-bit   packet count
//     packets, together exactly the row's pixels:
//       8-bit   signed size n
//               n > 0: one pixel follows, repeated n times (a run, 1 to 127)
//               n < 0: -n pixels follow (a literal, 1 to 128; 80h is 128)
//
// Each row gets the shortest line record there is, found by dynamic
// programming over the packet choices. cost[i] is the fewest packet bytes
// that describe the row's first i pixels:
//
//   cost[0] = 0
//   cost[i] = min( cost[j] + 2           a run of pixels j..i-1, all equal, i - j <= 127
//                  cost[j] + (i - j) + 1 a literal of pixels j..i-1, i - j <= 128 )
//
// cost never falls as i grows: from the best packets for i + 1 pixels, taking
// the last pixel off the last packet (or dropping a packet of one pixel)
// describes i pixels for no more bytes. So the best run ending at i starts as
// far left as it may, at the start of the equal stretch or 127 back, and costs
// cost[that start] + 2; the best literal is i + 1 plus the least cost[j] - j
// over the 128 starts before i, a sliding-window minimum. Each row is thus
// solved in one pass.
//
// No line record is shorter than its row's floor: one byte for the packet
// count; for every stretch of equal pixels one byte when it is a single pixel,
// else at least two (a run packet, or a byte per pixel in literals; no run
// covers pixels of two stretches); and one byte more for every 128 single
// pixels (each lies in a run of its own, a byte more, or in a literal, at most
// 128 to a literal, whose header byte is not counted yet). When the records
// written so far and the floors of the rows still to come pass the room, no
// encoding fits and the encoder gives up at once, without solving the rest.
//
// The packet count fits its byte: a row of 320 pixels never needs more than
// 320 + 3 bytes of packets (three literals), and every packet takes at least 2
// bytes, so the shortest line records have at most 161 packets.
#include "write/encode.h"

#include "write/scan.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tandemix {

namespace {

constexpr std::uint16_t RUN_PIXELS = 127;
constexpr std::uint16_t LITERAL_PIXELS = 128;

// The shortest packets of one row: each packet's start and kind, found from
// the row's end back to its start.
struct RowPlan {
    std::array<std::uint16_t, BRUN_MAX_WIDTH + 1> cost;
    std::array<std::uint16_t, BRUN_MAX_WIDTH + 1> from; // start of the last packet
    std::array<bool, BRUN_MAX_WIDTH + 1> run;           // the last packet is a run
    // Literal starts j as keys (cost[j] - j + KEY_BIAS) << 16 | j: the least
    // key is the least cost[j] - j, the earliest j among equals, and carries
    // both. `suffix` holds the least key from j to the end of j's block of 128.
    std::array<std::uint32_t, BRUN_MAX_WIDTH + 1> keys;
    std::array<std::uint32_t, BRUN_MAX_WIDTH + 1> suffix;
};

constexpr std::uint32_t KEY_BIAS = 1024; // above the widest row, so keys stay positive

// Solves a row of `width` pixels (at most BRUN_MAX_WIDTH); the line record's
// length in bytes, its packet count byte included.
//
// The 128 literal starts before i lie in two blocks of 128 at most: the least
// key is the least of the suffix minimum of the block where they begin and the
// running minimum of the block where they end (that one alone when they begin
// on a block's first position). The running minimum goes along with the row,
// the suffix minima of a block are taken once it is complete, so each pixel
// costs a few minima and no search.
std::uint32_t plan_row(const std::uint8_t* px, std::uint16_t width, RowPlan& plan)
{
    plan.cost[0] = 0;
    std::uint32_t cost = 0;     // cost[i - 1]
    std::uint32_t running = 0;  // the least key of j's block up to j
    std::size_t equal_from = 0; // start of the stretch of pixels equal to px[i - 1]
    for (std::size_t i = 1; i <= width; ++i) {
        std::size_t j = i - 1; // the newest literal start
        if (j > 0 && px[j] != px[j - 1]) {
            equal_from = j;
        }
        std::uint32_t k =
            (cost + KEY_BIAS - static_cast<std::uint32_t>(j)) << 16 | static_cast<std::uint32_t>(j);
        plan.keys[j] = k;
        if (j % LITERAL_PIXELS == 0) {
            running = k;
            if (j > 0) {
                // The block before j is complete: its suffix minima.
                std::size_t first = j - LITERAL_PIXELS;
                plan.suffix[j - 1] = plan.keys[j - 1];
                for (std::size_t q = j - 1; q-- > first;) {
                    plan.suffix[q] = std::min(plan.suffix[q + 1], plan.keys[q]);
                }
            }
        } else {
            running = std::min(running, k);
        }
        std::size_t lo = i > LITERAL_PIXELS ? i - LITERAL_PIXELS : 0;
        std::uint32_t least =
            lo % LITERAL_PIXELS == 0 ? running : std::min(plan.suffix[lo], running);
        // cost[j'] + (i - j') + 1 for the best start j', from the key alone.
        std::uint32_t literal = (least >> 16) - KEY_BIAS + static_cast<std::uint32_t>(i) + 1;
        std::size_t run_from =
            i > RUN_PIXELS && i - RUN_PIXELS > equal_from ? i - RUN_PIXELS : equal_from;
        std::uint32_t run = (run_from == j ? cost : plan.cost[run_from]) + 2u;
        bool take_run = run <= literal;
        cost = take_run ? run : literal;
        plan.run[i] = take_run;
        plan.from[i] = static_cast<std::uint16_t>(take_run ? run_from : (least & 0xFFFF));
        plan.cost[i] = static_cast<std::uint16_t>(cost);
    }
    return 1u + cost;
}

// Writes the line record that plan_row found, `length` bytes, at `out`.
void write_row(const std::uint8_t* px, std::uint16_t width, const RowPlan& plan, std::uint8_t* out,
               std::uint32_t length)
{
    // Packets are found from the end; they are written from the record's end
    // backwards, so that no list of them is needed.
    std::uint32_t at = length;
    std::uint8_t packets = 0;
    for (std::size_t i = width; i > 0; i = plan.from[i]) {
        std::size_t j = plan.from[i];
        std::size_t n = i - j;
        if (plan.run[i]) {
            out[--at] = px[j];
            out[--at] = static_cast<std::uint8_t>(n);
        } else {
            at -= static_cast<std::uint32_t>(n);
            for (std::size_t k = 0; k < n; ++k) {
                out[at + k] = px[j + k];
            }
            out[--at] = static_cast<std::uint8_t>(256 - n);
        }
        ++packets;
    }
    out[0] = packets;
}

// The floor of a row of `width` pixels.
std::uint32_t row_floor(const std::uint8_t* px, std::uint16_t width)
{
    if (width == 0) {
        return 1;
    }
    std::uint32_t stretches = 1;
    std::uint32_t long_ones = 0; // stretches longer than a pixel
    std::uint32_t started = 1;   // a stretch starts at the pixel before
    for (std::size_t x = 1; x < width; ++x) {
        std::uint32_t starts = px[x] != px[x - 1];
        stretches += starts;
        long_ones += (starts ^ 1u) & started;
        started = starts;
    }
    std::uint32_t singles = stretches - long_ones;
    return 1 + stretches + long_ones + (singles + LITERAL_PIXELS - 1) / LITERAL_PIXELS;
}

} // namespace

FarPtr anim_brun_frame(FarPtr prev_pixels, FarPtr pixels, FarPtr destination, std::uint16_t width,
                       std::uint16_t height)
{
    (void)prev_pixels;
    if (width > BRUN_MAX_WIDTH) {
        return FAR_NULL;
    }
    auto row_pixels = [&](std::uint16_t row) -> const std::uint8_t* {
        FarPtr at = ptr_add(pixels, static_cast<std::uint32_t>(row) * width);
        return width == 0 ? nullptr : far_bytes(at, width);
    };
    // The floors of the rows below the current one, all of them at first.
    // A row equal to the one above has its floor and its line record: neither
    // is worked out again (images repeat rows often: fills, backgrounds).
    auto repeats = [&](std::uint16_t row) {
        return row > 0 && width > 0 &&
               std::memcmp(row_pixels(row), row_pixels(row - 1), width) == 0;
    };
    std::uint32_t floors_below = 0;
    std::uint32_t floor = 0;
    for (std::uint16_t row = 0; row < height; ++row) {
        floor = repeats(row) ? floor : row_floor(row_pixels(row), width);
        floors_below += floor;
    }
    RowPlan plan;
    FarPtr out = ptr_normalise(destination);
    FarPtr last = FAR_NULL; // the line record of the row above
    std::uint32_t used = 0;
    std::uint32_t length = 0;
    for (std::uint16_t row = 0; row < height; ++row) {
        const std::uint8_t* px = row_pixels(row);
        if (used + floors_below > BRUN_ROOM) {
            return FAR_NULL;
        }
        bool repeat = repeats(row);
        floor = repeat ? floor : row_floor(px, width);
        floors_below -= floor;
        length = repeat ? length : plan_row(px, width, plan);
        if (used + length > BRUN_ROOM) {
            return FAR_NULL;
        }
        std::uint8_t* record = far_bytes(out, length);
        if (repeat) {
            std::memcpy(record, far_bytes(last, length), length);
        } else {
            write_row(px, width, plan, record, length);
        }
        used += length;
        last = out;
        out = ptr_advance(out, length);
    }
    return out;
}

} // namespace tandemix
