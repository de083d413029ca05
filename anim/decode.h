// The frame decoder: applies the chunks of one frame, already in memory, to a
// Screen, and when the Screen is the VGA display also to the colour registers.
//
// Chunk data comes from files and is untrusted. Every operation reads at most
// the data bytes it is given a count of (and never past the end of the data's
// segment, the bound when no count is given), writes only the 64,000-byte image at
// `pixels` (320 bytes a row) and the 768-byte Palette, and stops at the first
// packet that would break one of those limits; packets before it stay applied.
#pragma once

#include "sys/far.h"

#include <cstdint>

namespace tandemix {

// The image that every chunk describes: 320 x 200, one byte a pixel.
inline constexpr std::uint32_t ANIM_IMAGE_BYTES = 64000;
inline constexpr std::uint32_t ANIM_ROW_BYTES = 320;

// How a chunk decoder ended. Callers that only draw may ignore it; `fli info`
// reports it.
enum DecodeStop : std::uint8_t {
    DECODE_COMPLETE = 0, // every packet of the data applied
    DECODE_SHORT_DATA,   // a count or packet needed bytes beyond the data's end
    DECODE_PAST_IMAGE,   // a line or packet would write past the image
    DECODE_PAST_PALETTE, // a packet would set an entry past 255
};

// Applies the frame's `chunks` chunks (FrameHeader at `frame`, whose `size`
// holds the body's length alone, as anim_read_frame leaves it) from `body` to
// `screen`. With `to_display` non-zero it first waits for the start of a
// vertical retrace and loads COLOR chunks into the colour registers too. A
// chunk shorter than its 6-byte header ends the frame, and no chunk is read
// beyond the body. Screens other than 320 x 200 with 320-byte rows and a
// pixel area of at least 64,000 bytes within one segment are left untouched.
void anim_decode_frame(FarPtr screen, FarPtr frame, FarPtr body, std::uint16_t to_display);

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

} // namespace tandemix
