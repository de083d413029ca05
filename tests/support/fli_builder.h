// SPDX-License-Identifier: MIT
// Builds FLI files for tests from a readable description: chunks are made
// from packets, lines or whole images, frames from chunks, a file from frames.
// Every field that a malformed-input test may want to break can be set by hand.
//
//   FliFile f;
//   f.speed = 2;
//   f.add(fli_frame({fli_color({{0, {{63, 0, 0}, {0, 63, 0}}}}), fli_brun_image(picture)}));
//   f.add(fli_frame({fli_lc(10, {{{3, FliPacket::literal({1, 2, 3})}}})}));
//   f.add(fli_frame({}));  // the ring frame
//   std::string bytes = f.bytes();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tandemix::test {

using Bytes = std::vector<std::uint8_t>;
// A 320 x 200 image, one colour index a pixel, row by row.
using FliImage = Bytes;
FliImage fli_image(std::uint8_t fill = 0);

struct FliRgb {
    std::uint8_t r, g, b;
};
// COLOR: entries set from index (previous end + skip) on; 1 to 256 entries
// (256 is stored as count 0).
struct FliColorPacket {
    std::uint8_t skip;
    std::vector<FliRgb> entries;
};

// A BRUN or LC packet: a run of one value or a stretch of literal bytes; the
// sign of its count byte follows the chunk kind. `skip` is LC's alone.
struct FliPacket {
    std::uint8_t skip = 0;
    int run = 0; // pixels of `value` (1-127 in BRUN, 1-128 in LC), 0 for a literal packet
    std::uint8_t value = 0;
    Bytes bytes; // literal pixels (0-127 in LC, 1-128 in BRUN)

    static FliPacket repeat(int count, std::uint8_t value, std::uint8_t skip = 0);
    static FliPacket literal(Bytes bytes, std::uint8_t skip = 0);
    // The raw count byte and what follows, for packets no encoder makes
    // (BRUN n = 0, LC n = 0).
    static FliPacket raw(std::int8_t n, Bytes following, std::uint8_t skip = 0);
    std::optional<std::int8_t> raw_n;
};
using FliLine = std::vector<FliPacket>;

// A chunk: 6-byte header and data. `size` replaces the true length when set.
Bytes fli_chunk(std::uint16_t type, const Bytes& data, std::optional<std::uint32_t> size = {});
Bytes fli_color(const std::vector<FliColorPacket>& packets);
// All 256 entries of a 6-bit palette (768 bytes) as one packet.
Bytes fli_color_all(const Bytes& palette);
Bytes fli_brun(const std::vector<FliLine>& lines);
Bytes fli_lc(std::uint16_t skip_lines, const std::vector<FliLine>& lines);
Bytes fli_black(std::uint32_t extra_bytes = 0);
Bytes fli_copy(const FliImage& image);
// Whole-image encoders: BRUN of an image, LC of the change from one image to
// the next (no chunk rows after the last change; an empty result when none).
Bytes fli_brun_image(const FliImage& image);
Bytes fli_lc_diff(const FliImage& before, const FliImage& after);

// A frame record of the chunks in order; `chunks` and `size` replace the
// true values when set, `magic` may be broken.
struct FliFrameFields {
    std::optional<std::int16_t> chunks;
    std::optional<std::uint32_t> size;
    std::uint16_t magic = 0xF1FA;
};
Bytes fli_frame(const std::vector<Bytes>& chunks, FliFrameFields fields = {});

// A frame that sets pixel 0 to `value` and leaves the rest: one LC packet.
Bytes fli_marker(std::uint8_t value);

// A whole file. `frames` defaults to the records added less the ring frame
// (when `ring` is set); `size` to the true length.
struct FliFile {
    std::uint16_t magic = 0xAF11;
    std::optional<std::uint16_t> frames;
    std::uint16_t width = 320, height = 200, depth = 8;
    std::uint16_t flags = 3;
    std::int16_t speed = 5;
    std::optional<std::uint32_t> size;
    bool ring = true;
    std::vector<Bytes> records;

    FliFile& add(Bytes record)
    {
        records.push_back(std::move(record));
        return *this;
    }
    Bytes header() const;
    std::string bytes() const;
};

} // namespace tandemix::test
