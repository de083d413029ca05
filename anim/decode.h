// SPDX-License-Identifier: MIT
// The frame decoder: applies the chunks of one frame, already in memory, to a
// Screen, and when the Screen is the VGA display also to the colour registers.
//
// Chunk data comes from files and is untrusted. Every operation reads at most
// the data bytes it is given a count of (and never past the end of the data's
// segment, the bound when no count is given), writes only the 64,000-byte image at
// `pixels` (320 bytes a row) and the 768-byte Palette, and stops at the first
// packet that would break one of those limits; packets before it stay applied.
#pragma once

#include "anim/chunks.h"
#include "anim/fli.h"
#include "sys/far.h"

#include <cstdint>

namespace tandemix {

// The image that every chunk describes: 320 x 200, one byte a pixel.
inline constexpr std::uint32_t ANIM_IMAGE_BYTES = std::uint32_t{FLI_WIDTH} * FLI_HEIGHT;
inline constexpr std::uint32_t ANIM_ROW_BYTES = FLI_WIDTH;

// How a chunk decoder ended. Callers that only draw may ignore it; `fli info`
// reports it.
enum DecodeStop : std::uint8_t {
    DECODE_COMPLETE = 0, // every packet of the data applied
    DECODE_SHORT_DATA,   // a count or packet needed bytes beyond the data's end
    DECODE_PAST_IMAGE,   // a line or packet would write past the image
    DECODE_PAST_PALETTE, // a packet would set an entry past 255
};

// A caller's watch over frames being read and decoded (`fli info` keeps one).
// `context` is handed back to every call; a null callback is not called.
struct FrameObserver {
    void* context;
    // anim_read_frame's FrameHeader as read from the file, before any test of it.
    void (*frame)(void* context, const FrameHeader& header);
    // Every step of anim_decode_frame's chunk walk in order, the last one (not
    // CHUNK_FOUND) included; `stop` is how the chunk's data ended when it was
    // applied, DECODE_COMPLETE for a step that applies nothing.
    void (*chunk)(void* context, const FrameChunk& chunk, DecodeStop stop);
};

// Applies the frame's `chunks` chunks (FrameHeader at `frame`, whose `size`
// holds the body's length alone, as anim_read_frame leaves it) from `body` to
// `screen`, taking them as anim_next_chunk finds them. With `to_display`
// non-zero it first waits for the start of a vertical retrace and loads COLOR
// chunks into the colour registers too. `observer`, when not null, is told
// every step. Screens other than 320 x 200 with 320-byte rows and a pixel
// area of at least 64,000 bytes within one segment are left untouched, and
// nothing is reported then.
void anim_decode_frame(FarPtr screen, FarPtr frame, FarPtr body, std::uint16_t to_display,
                       const FrameObserver* observer = nullptr);

// Sets the Palette entries that the COLOR packets at `data` name, bytes as
// stored (not masked to 6 bits). Reads at most `data_bytes` bytes.
DecodeStop anim_color_to_palette(FarPtr data, FarPtr palette, std::uint32_t data_bytes = 0x10000);
// Loads the colour registers that the COLOR packets at `data` name, writing
// the index port before every entry; no retrace wait. Stops where
// anim_color_to_palette stops on the same data.
DecodeStop anim_color_to_dac(FarPtr data, std::uint32_t data_bytes = 0x10000);
// Draws `lines` BRUN line records from `data` onto the image at `pixels`; a
// line's packets run on across the row's end, each record starts its own row.
DecodeStop anim_decode_brun(FarPtr data, FarPtr pixels, std::uint16_t lines,
                            std::uint32_t data_bytes = 0x10000);
// Draws the changed lines of LC `data` onto the image at `pixels`.
DecodeStop anim_decode_lc(FarPtr data, FarPtr pixels, std::uint32_t data_bytes = 0x10000);

// The two builds behind anim_decode_brun and anim_decode_lc, which take the
// masked one where the processor has AVX-512 (anim_masked_available) and the
// select one elsewhere. Both give the same pixels and DecodeStop on every
// input; a masked one is its select one on hosts that cannot build it, and
// must not be called where anim_masked_available() is false.
DecodeStop anim_decode_brun_select(FarPtr data, FarPtr pixels, std::uint16_t lines,
                                   std::uint32_t data_bytes);
DecodeStop anim_decode_brun_masked(FarPtr data, FarPtr pixels, std::uint16_t lines,
                                   std::uint32_t data_bytes);
DecodeStop anim_decode_lc_select(FarPtr data, FarPtr pixels, std::uint32_t data_bytes);
DecodeStop anim_decode_lc_masked(FarPtr data, FarPtr pixels, std::uint32_t data_bytes);
bool anim_masked_available();

} // namespace tandemix
