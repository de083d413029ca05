// SPDX-License-Identifier: MIT
// Screens and their Palettes, the VGA display's own Screen, and the display
// services over the BIOS and the VGA ports (display mode, retrace, colour
// registers). The clock, keyboard and port services: sys/services.h.
//
// Screen, 26 bytes:
//   offset 0   16-bit signed  x            left position; stored, not consulted
//   offset 2   16-bit signed  y            top position; stored, not consulted
//   offset 4   16-bit signed  width        pixels per row
//   offset 6   16-bit signed  height       rows; BRUN line records to draw
//   offset 8   16-bit signed  row_bytes    bytes from one row to the next (= width)
//   offset 10  far pointer    pixels       top-left pixel, one byte per pixel
//   offset 14  far pointer    palette      the screen's Palette
//   offset 18  32-bit signed  pixel_bytes  width * height
//   offset 22  far pointer    block        block holding the pixel area; null
//                                          when the pixels are not the library's
// Palette: 768 bytes, 256 entries of red, green, blue, each 0-63.
#pragma once

#include "sys/far.h"

#include <cstddef>
#include <cstdint>

namespace tandemix {

#pragma pack(push, 1)
struct Screen {
    std::int16_t x;
    std::int16_t y;
    std::int16_t width;
    std::int16_t height;
    std::int16_t row_bytes;
    FarPtr pixels;
    FarPtr palette;
    std::int32_t pixel_bytes;
    FarPtr block;
};
#pragma pack(pop)
static_assert(sizeof(Screen) == 26);
static_assert(offsetof(Screen, x) == 0 && offsetof(Screen, y) == 2 &&
              offsetof(Screen, width) == 4 && offsetof(Screen, height) == 6 &&
              offsetof(Screen, row_bytes) == 8 && offsetof(Screen, pixels) == 10 &&
              offsetof(Screen, palette) == 14 && offsetof(Screen, pixel_bytes) == 18 &&
              offsetof(Screen, block) == 22);

inline constexpr std::uint16_t PALETTE_BYTES = 768;
inline constexpr std::uint16_t SCREEN_WIDTH = 320;
inline constexpr std::uint16_t SCREEN_HEIGHT = 200;
inline constexpr std::uint16_t SCREEN_PIXELS = 64000;
inline constexpr std::uint16_t MODE_TEXT = 0x03;
inline constexpr std::uint16_t MODE_VGA = 0x13;

// Ports of the VGA colour registers and input status.
inline constexpr std::uint16_t VGA_DAC_READ_INDEX = 0x3C7;
inline constexpr std::uint16_t VGA_DAC_WRITE_INDEX = 0x3C8;
inline constexpr std::uint16_t VGA_DAC_DATA = 0x3C9;
inline constexpr std::uint16_t VGA_INPUT_STATUS = 0x3DA;
inline constexpr std::uint8_t VGA_RETRACE_BIT = 0x08;

// The static Screen of the mode 13h display at A000:0000 (320 x 200, block
// null, palette `default_palette`). Never to be given to scr_free.
FarPtr vga_screen();
// The static Palette of vga_screen; COLOR chunks decoded onto the display
// overwrite it, nothing resets it.
FarPtr default_palette();

// A memory screen of w x h pixels owning its record, pixel block and Palette,
// contents not cleared; null when any block cannot be had (a pixel area of
// more than 65,500 bytes never can) and when w x h is negative.
FarPtr scr_alloc(std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h);
// scr_alloc(0, 0, 320, 200).
FarPtr scr_alloc_frame();
// Releases a memory screen's Palette and block where not null, then the
// record; null does nothing.
void scr_free(FarPtr screen);
// Copies the destination's pixel_bytes / 2 words of pixels, then the Palette.
void scr_copy(FarPtr source, FarPtr destination);
// Sets pixel_bytes / 2 words of pixels to 0; the Palette is untouched.
void scr_clear(FarPtr screen);

// The current BIOS display mode (0-255).
std::uint16_t scr_get_mode();
// BIOS int 10h with `mode` as the function word (high byte 0: set mode). The
// caller reads the mode back to learn whether it took.
void scr_set_mode(std::uint16_t mode);
// Polls the input status port until vertical retrace is on (at once if it is).
void scr_wait_retrace_start();
// Polls the input status port until vertical retrace is off.
void scr_wait_retrace_end();
// Loads `count` colour registers from `first` on (entry numbers modulo 256)
// from count * 3 bytes at `rgb`. A count above 256 sets none.
void scr_set_colors(std::uint16_t first, std::uint16_t count, FarPtr rgb);

} // namespace tandemix
