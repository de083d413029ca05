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
// over the 128 starts before i, kept in a sliding-window minimum. Each row is
// thus solved in one pass.
//
// The packet count fits its byte: a row of 320 pixels never needs more than
// 320 + 3 bytes of packets (three literals), and every packet takes at least 2
// bytes, so the shortest line records have at most 161 packets.
#include "write/encode.h"

#include "write/scan.h"

#include <array>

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
    std::array<std::uint16_t, BRUN_MAX_WIDTH + 1> window;
};

// Solves a row of `width` pixels (at most BRUN_MAX_WIDTH); the line record's
// length in bytes, its packet count byte included.
std::uint32_t plan_row(const std::uint8_t* px, std::uint16_t width, RowPlan& plan)
{
    plan.cost[0] = 0;
    // The window holds starts j in increasing order with increasing
    // cost[j] - j; its front is the least.
    std::size_t head = 0;
    std::size_t tail = 0;
    auto key = [&](std::size_t j) {
        return static_cast<int>(plan.cost[j]) - static_cast<int>(j);
    };
    std::size_t equal_from = 0; // start of the stretch of pixels equal to px[i - 1]
    for (std::size_t i = 1; i <= width; ++i) {
        std::size_t j_new = i - 1;
        if (j_new > 0 && px[j_new] != px[j_new - 1]) {
            equal_from = j_new;
        }
        while (tail > head && key(plan.window[tail - 1]) >= key(j_new)) {
            --tail;
        }
        plan.window[tail++] = static_cast<std::uint16_t>(j_new);
        if (static_cast<std::size_t>(plan.window[head]) + LITERAL_PIXELS < i) {
            ++head;
        }
        std::size_t lit_from = plan.window[head];
        std::size_t literal = plan.cost[lit_from] + (i - lit_from) + 1;
        std::size_t run_from = i > RUN_PIXELS && i - RUN_PIXELS > equal_from ? i - RUN_PIXELS
                                                                               : equal_from;
        std::size_t run = plan.cost[run_from] + 2u;
        bool take_run = run <= literal;
        plan.run[i] = take_run;
        plan.from[i] = static_cast<std::uint16_t>(take_run ? run_from : lit_from);
        plan.cost[i] = static_cast<std::uint16_t>(take_run ? run : literal);
    }
    return 1u + plan.cost[width];
}

// Writes the line record that plan_row found, `length` bytes, at `out`.
void write_row(const std::uint8_t* px, std::uint16_t width, const RowPlan& plan,
               std::uint8_t* out, std::uint32_t length)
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

} // namespace

FarPtr anim_brun_frame(FarPtr prev_pixels, FarPtr pixels, FarPtr destination, std::uint16_t width,
                       std::uint16_t height)
{
    (void)prev_pixels;
    if (width > BRUN_MAX_WIDTH) {
        return FAR_NULL;
    }
    RowPlan plan;
    FarPtr out = ptr_normalise(destination);
    std::uint32_t used = 0;
    for (std::uint16_t row = 0; row < height; ++row) {
        FarPtr row_pixels = ptr_add(pixels, static_cast<std::uint32_t>(row) * width);
        const std::uint8_t* px = width == 0 ? nullptr : far_bytes(row_pixels, width);
        std::uint32_t length = plan_row(px, width, plan);
        if (used + length > BRUN_ROOM) {
            return FAR_NULL;
        }
        write_row(px, width, plan, far_bytes(out, length), length);
        used += length;
        out = ptr_advance(out, length);
    }
    return out;
}

} // namespace tandemix
