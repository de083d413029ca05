// SPDX-License-Identifier: MIT
// What the viewer's window shows: the picture scaled into it (the player's
// mapping for 320 x 200, square pixels for any other size), and the overlay
// of the `i` key drawn over it with a small font of its own.
#pragma once

#include "anim_flc/flc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tandemix::viewer {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

// Where the picture goes in a window of `win_w` x `win_h`: the largest that
// fits, centred. A 320 x 200 picture is shown at 4:3, as the player's window
// shows it; any other size with square pixels.
Rect fit_picture(int src_w, int src_h, int win_w, int win_h);

// The window's first size: 640 x 480 for 320 x 200, else the picture's own
// size times the largest whole factor (1 to 4) within 1280 x 960, and at
// least its own.
void window_size(int src_w, int src_h, int& win_w, int& win_h);

// A 32-bit XRGB target: `pixels` of `width` x `height`, `pitch` pixels a row.
struct Canvas {
    std::uint32_t* pixels = nullptr;
    int width = 0, height = 0;
    int pitch = 0;
};

// Draws `image` into `where` of `canvas` and black around it. Nearest
// neighbour: canvas pixel (x, y) of the rectangle shows source pixel
// (x * width / w, y * height / h).
void draw_picture(const flc::Image& image, const Rect& where, Canvas& canvas);

// Text in the viewer's 5 x 7 font, `scale` canvas pixels a font pixel, with
// its top left at (x, y); letters show in capitals. Clipped to the canvas.
void draw_text(Canvas& canvas, int x, int y, const std::string& text, std::uint32_t colour,
               int scale);
// A glyph's advance in font pixels (5 wide and a gap).
inline constexpr int GLYPH_ADVANCE = 6;
inline constexpr int GLYPH_LINE = 9;
// Whether the font draws `c` as itself (others show as '?').
bool font_has(char c);

// The rectangle darkened to a quarter of its brightness, for text over it.
void darken(Canvas& canvas, const Rect& area);

// The `i` overlay: `lines` over a dark box at the top left, and for an
// indexed picture its 256 colours in 16 rows of 16 below them.
void draw_overlay(Canvas& canvas, const std::vector<std::string>& lines, const flc::Image& image);

} // namespace tandemix::viewer
