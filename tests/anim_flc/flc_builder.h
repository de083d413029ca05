// SPDX-License-Identifier: MIT
// Small FLC files for the tests, built from chunks described in bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tandemix::test {

using FlcBytes = std::vector<std::uint8_t>;

void add16(FlcBytes& out, std::uint32_t v);
// A chunk of `kind` around `data`, padded to even.
FlcBytes flc_chunk(std::uint16_t kind, FlcBytes data);
// A frame record of the chunks, `chunks` saying their count unless given.
FlcBytes flc_frame(const std::vector<FlcBytes>& chunks, int chunks_field = -1);
// A whole file: header (frame 1 at 128, frame 2 after it when there are two
// records or more) and the records.
FlcBytes flc_file(std::uint16_t width, std::uint16_t height, const std::vector<FlcBytes>& records,
                  int frames = -1, std::uint32_t speed_ms = 40, bool frame_offsets = true);
// Frame record k (from 1) of a small animation (6 pixels wide or more): a
// DELTA_FLI chunk that sets pixel 0 of row 0 to k, which names the last
// record decoded, and pixel k to k, which stays from one record to the next,
// so that a picture shows whether it was started black.
FlcBytes flc_marked_frame(std::uint8_t k);
// `record` with a record magic that is neither a frame's nor a prefix's.
FlcBytes flc_damaged(FlcBytes record);
// A COLOR packet list of one packet: entries from `first`, r, g, b each.
FlcBytes flc_palette(std::uint8_t first, const FlcBytes& rgb);

} // namespace tandemix::test
