// SPDX-License-Identifier: MIT
// LC data, relative to the image before:
//
//   16-bit  rows skipped at the top (unchanged rows before the first changed one)
//   16-bit  line count: rows from the first changed row to the last, both included
//   line records, one per described row:
//     8-bit   packet count (0: the row stays as it was)
//     packets:
//       8-bit   skip: unchanged pixels passed over
//       8-bit   signed size n
//               n > 0: n pixels follow (a literal, 1 to 127)
//               n < 0: one pixel follows, repeated -n times (a run, 1 to 127)
//   pad byte 0 when the data would end at an odd address
//
// A packet of the encoder never has size 0 or -128. Unchanged rows after the
// last changed one are not described.
#include "write/encode.h"

#include "write/scan.h"

#include <algorithm>

namespace tandemix {

namespace {

// Pixels pending at the end of a row that go into one last literal.
constexpr std::uint16_t LAST_LITERAL = 4;
// The longest literal or run of one packet.
constexpr std::uint16_t PACKET_PIXELS = 127;
// Agreeing pixels that cut a run, and that end a literal.
constexpr std::uint16_t RUN_CUT = 4;
constexpr std::uint16_t LITERAL_CUT = 3;
// Equal pixels that make a run.
constexpr std::uint16_t RUN_MIN = 4;

// True when the rows of `width` pixels at a and b hold the same pixels: whole
// words first, then the last byte of an odd width.
bool rows_equal(FarPtr a, FarPtr b, std::uint16_t width)
{
    std::uint16_t words = static_cast<std::uint16_t>(width / 2);
    if (mem_same_words(a, b, words) != words) {
        return false;
    }
    if ((width & 1) == 0) {
        return true;
    }
    std::uint16_t last = static_cast<std::uint16_t>(width - 1);
    return mem_same_bytes(ptr_add(a, last), ptr_add(b, last), 1) == 1;
}

} // namespace

FarPtr anim_lc_line(FarPtr prev_row, FarPtr row, FarPtr out, std::uint16_t width)
{
    out = ptr_normalise(out);
    std::uint8_t* record = far_bytes(out, 3u * width + 1u);
    std::uint32_t written = 1; // the packet count comes first
    std::uint8_t packets = 0;
    std::uint16_t pos = 0;
    std::uint16_t pending = width;
    auto put = [&](std::uint8_t byte) { record[written++] = byte; };
    auto copy_pixels = [&](std::uint16_t n) {
        mem_copy_bytes(ptr_add(row, pos), ptr_advance(out, written), n);
        written += n;
    };

    while (pending > 0) {
        std::uint16_t skip = mem_same_bytes(ptr_add(prev_row, pos), ptr_add(row, pos), pending);
        pending = static_cast<std::uint16_t>(pending - skip);
        if (pending == 0) {
            break; // an unchanged end of the row gets no packet
        }
        while (skip > 255) {
            // Skip 255, then the unchanged pixel after them written again.
            put(255);
            put(1);
            put(far_bytes(ptr_add(row, pos + 255u), 1)[0]);
            pos = static_cast<std::uint16_t>(pos + 256);
            skip = static_cast<std::uint16_t>(skip - 256);
            ++packets;
        }
        put(static_cast<std::uint8_t>(skip));
        pos = static_cast<std::uint16_t>(pos + skip);
        ++packets;

        if (pending <= LAST_LITERAL) {
            // The last few pixels, changed or not, make one literal.
            put(static_cast<std::uint8_t>(pending));
            copy_pixels(pending);
            pos = static_cast<std::uint16_t>(pos + pending);
            pending = 0;
            break;
        }
        std::uint16_t limit = std::min(pending, PACKET_PIXELS);
        FarPtr prev_here = ptr_add(prev_row, pos);
        FarPtr here = ptr_add(row, pos);
        std::uint16_t r = mem_run_bytes(here, limit);
        std::uint16_t n;
        if (r >= RUN_MIN) {
            // A run, cut where four unchanged pixels begin inside it.
            n = std::min(r, mem_changed_span(prev_here, here, r, RUN_CUT));
            put(static_cast<std::uint8_t>(256 - n));
            put(far_bytes(here, 1)[0]);
        } else {
            // A literal up to three unchanged pixels or the next run of four.
            std::uint16_t e = mem_changed_span(prev_here, here, limit, LITERAL_CUT);
            n = mem_find_run(here, e, RUN_MIN);
            put(static_cast<std::uint8_t>(n));
            copy_pixels(n);
        }
        pos = static_cast<std::uint16_t>(pos + n);
        pending = static_cast<std::uint16_t>(pending - n);
    }
    record[0] = packets;
    return ptr_advance(out, written);
}

FarPtr anim_lc_frame(FarPtr prev_pixels, FarPtr pixels, FarPtr destination, std::uint16_t width,
                     std::uint16_t height)
{
    auto row_at = [width](FarPtr image, std::uint16_t row) {
        return ptr_add(image, static_cast<std::uint32_t>(row) * width);
    };
    std::uint16_t first = 0;
    std::uint32_t image_bytes = static_cast<std::uint32_t>(width) * height;
    if (width % 2 == 0 && image_bytes / 2 <= 0xFFFF) {
        // The unchanged rows at the top in one scan: the first differing word
        // lies in the first changed row.
        auto words = static_cast<std::uint16_t>(image_bytes / 2);
        std::uint32_t same = mem_same_words(prev_pixels, pixels, words);
        first = width == 0 ? height : static_cast<std::uint16_t>(2 * same / width);
    } else {
        while (first < height &&
               rows_equal(row_at(prev_pixels, first), row_at(pixels, first), width)) {
            ++first;
        }
    }
    if (first == height) {
        return ptr_advance(destination, 2);
    }
    destination = ptr_normalise(destination);
    std::uint8_t* words = far_bytes(destination, 4);
    words[0] = static_cast<std::uint8_t>(first & 0xFF);
    words[1] = static_cast<std::uint8_t>(first >> 8);

    FarPtr out = ptr_advance(destination, 4);
    std::uint32_t total = 0;     // bytes of line records
    std::uint16_t described = 0; // rows written, from the first changed one
    std::uint16_t last = 0;      // the number of the last changed row among them
    for (std::uint16_t row = first; row < height; ++row) {
        ++described;
        FarPtr prev_row = row_at(prev_pixels, row);
        FarPtr cur_row = row_at(pixels, row);
        FarPtr next;
        if (row != first && rows_equal(prev_row, cur_row, width)) {
            far_bytes(out, 1)[0] = 0;
            next = ptr_advance(out, 1);
        } else {
            next = anim_lc_line(prev_row, cur_row, out, width);
            last = described;
        }
        total += ptr_linear(next) - ptr_linear(out);
        out = next;
        if (total >= LC_LIMIT) {
            return FAR_NULL;
        }
    }
    words[2] = static_cast<std::uint8_t>(last & 0xFF);
    words[3] = static_cast<std::uint8_t>(last >> 8);

    // The zero records of the unchanged rows after the last changed one go.
    std::uint32_t length = 4 + total - (described - last);
    FarPtr end = ptr_advance(destination, length);
    if ((ptr_linear(end) & 1) != 0) {
        far_bytes(end, 1)[0] = 0;
    }
    return ptr_round_even(end);
}

} // namespace tandemix
