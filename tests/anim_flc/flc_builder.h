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

void add32(FlcBytes& out, std::size_t v);
// `value`'s low `bytes` bytes, little-endian (a pixel of 1, 2 or 3 bytes).
void add_pixel(FlcBytes& out, std::uint32_t value, std::size_t bytes);

// The header of any variant, for flc_file_as.
struct FlcHeader {
    std::uint16_t magic = 0xAF12;
    std::uint16_t width = 0, height = 0;
    std::uint16_t depth = 8;
    int frames = -1;           // -1: the records that are frames
    std::uint32_t speed = 40;  // ms (FLC), 1/70 s (FLI)
    bool frame_offsets = true; // frame 1 at 128 and frame 2 after it (FLC)
    long long size = -1;       // the size field; -1: the file's length
    FlcBytes extra;            // bytes from offset 88 on (at most 40)
    bool short_header = false; // Magic Carpet's 12 bytes: size, magic, frames, width, height
};
// A whole file of any variant: the header and the records.
FlcBytes flc_file_as(const FlcHeader& header, const std::vector<FlcBytes>& records);
// A frame record with its own magic, delay (ms) and size.
FlcBytes flc_frame_as(const std::vector<FlcBytes>& chunks, std::uint16_t magic,
                      std::uint16_t delay_ms = 0, std::uint16_t width = 0,
                      std::uint16_t height = 0);
// A sound record (X-COM: TFTD): the sample count, AAAAh, 10 bytes, the samples.
FlcBytes flc_sound(const FlcBytes& samples);
// A PSTAMP chunk: height, width, the colour translation, then one chunk.
FlcBytes flc_stamp(std::uint16_t width, std::uint16_t height, std::uint16_t kind,
                   const FlcBytes& data, std::uint16_t translation = 1);
// BYTE_RUN data of `w` x `h` units (pixels of 1 byte, or the bytes of deeper
// rows when `unit` is 1 and `w` counts bytes): even rows as runs of `value`,
// odd rows as literals of `pixels` (one `unit`-byte value a unit), packets of
// at most 100 units. With `unit` above 1 the counts are in pixels (DTA_BRUN).
FlcBytes flc_runs(std::uint16_t w, std::uint16_t h, std::size_t unit,
                  std::uint32_t (*pixel)(std::size_t x, std::size_t y));

} // namespace tandemix::test
