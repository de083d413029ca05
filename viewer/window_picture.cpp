// SPDX-License-Identifier: MIT
#include "viewer/window_picture.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace tandemix::viewer {

// Scales a picture into a window's pixel buffer and lays an information overlay over it. The
// window's first size comes from window_size, and fit_picture turns a window size into the centred
// rectangle that draw_picture fills by nearest neighbour. draw_picture blackens the whole canvas
// first, so draw_overlay has to come after it in a frame. The overlay darkens its box, then writes
// text from the bitmap font and, for indexed pictures, the palette squares. Coordinates off the
// canvas are clipped at drawing time, so callers may pass rectangles that stick out.
Rect fit_picture(int src_w, int src_h, int win_w, int win_h)
{
    // The player's 320 x 200 fills a 4:3 screen.
    const bool vga = src_w == 320 && src_h == 200;
    // The shape is kept as a ratio aw : ah, not as a size, so 320 x 200 becomes 4 : 3 while other
    // pictures keep their own sides.
    const std::int64_t aw = vga ? 4 : src_w;
    const std::int64_t ah = vga ? 3 : src_h;
    Rect r{0, 0, win_w, win_h};
    if (aw <= 0 || ah <= 0) {
        return r;
    }
    // Cross-multiplying compares win_w / win_h with aw / ah without fractions, in 64 bits so that
    // the products fit. For 320 x 200 in 1920 x 1080, 5760 > 4320: the window is too wide, so the
    // height stays 1080, w = 1080 * 4 / 3 = 1440 and x = 240.
    if (std::int64_t{win_w} * ah > std::int64_t{win_h} * aw) {
        r.w = static_cast<int>(std::int64_t{win_h} * aw / ah);
        r.x = (win_w - r.w) / 2;
    } else {
        // The window is too tall or an exact fit: in 640 x 640 a 4:3 picture gets h = 480 and y =
        // 80.
        r.h = static_cast<int>(std::int64_t{win_w} * ah / aw);
        r.y = (win_h - r.h) / 2;
    }
    return r;
}

void window_size(int src_w, int src_h, int& win_w, int& win_h)
{
    if (src_w == 320 && src_h == 200) {
        win_w = 640;
        win_h = 480;
        return;
    }
    // The factor grows while the next one still fits both limits. 400 x 300 goes to 3 (1200 x 900)
    // and stops, as 1600 exceeds 1280. A picture already above the limits keeps factor 1.
    int factor = 1;
    while (factor < 4 && src_w * (factor + 1) <= 1280 && src_h * (factor + 1) <= 960) {
        ++factor;
    }
    win_w = src_w * factor;
    win_h = src_h * factor;
}

void draw_picture(const flc::Image& image, const Rect& where, Canvas& canvas)
{
    // Rows are stepped by pitch but filled by width alone, so padding at a row's end is left
    // untouched.
    for (int y = 0; y < canvas.height; ++y) {
        std::fill_n(canvas.pixels + static_cast<std::ptrdiff_t>(y) * canvas.pitch, canvas.width,
                    0u);
    }
    // Returning after the clearing leaves a black canvas for an empty picture or rectangle, and
    // keeps the divisions by the rectangle's sides below from meeting 0.
    if (where.w <= 0 || where.h <= 0 || image.width == 0 || image.height == 0) {
        return;
    }
    const std::size_t sw = image.width;
    const std::size_t sh = image.height;
    const bool indexed = image.format == flc::Pixels::INDEXED;
    std::vector<std::uint8_t> rgb;
    // Direct-colour pixels are turned into 3-byte RGB once, ahead of the loops; indexed ones go
    // through the table below.
    if (!indexed) {
        rgb.resize(sw * sh * 3);
        flc::rgb24(image, rgb.data());
    }
    std::array<std::uint32_t, 256> lookup{};
    for (std::size_t i = 0; i < 256; ++i) {
        lookup[i] = std::uint32_t{image.palette[i * 3]} << 16 |
                    std::uint32_t{image.palette[i * 3 + 1]} << 8 | image.palette[i * 3 + 2];
    }
    // The source column of each x is the same in every row, so it is worked out once. For 320
    // source pixels across 640, x = 0 and 1 give column 0 and x = 639 gives 319.
    std::vector<std::size_t> column(static_cast<std::size_t>(where.w));
    for (std::size_t x = 0; x < column.size(); ++x) {
        column[x] = x * sw / column.size();
    }
    for (int y = 0; y < where.h; ++y) {
        // The source row is taken from y within the rectangle, not from the canvas row, so a
        // picture that is partly off the canvas is cut and not shifted.
        const int cy = where.y + y;
        if (cy < 0 || cy >= canvas.height) {
            continue;
        }
        const std::size_t row =
            static_cast<std::size_t>(y) * sh / static_cast<std::size_t>(where.h);
        std::uint32_t* out = canvas.pixels + static_cast<std::ptrdiff_t>(cy) * canvas.pitch;
        for (int x = 0; x < where.w; ++x) {
            const int cx = where.x + x;
            if (cx < 0 || cx >= canvas.width) {
                continue;
            }
            const std::size_t s = row * sw + column[static_cast<std::size_t>(x)];
            if (indexed) {
                // An image not yet drawn holds no pixels: black.
                out[cx] = s < image.pixels.size() ? lookup[image.pixels[s]] : 0u;
            } else {
                const std::uint8_t* p = rgb.data() + s * 3;
                out[cx] = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
            }
        }
    }
}

namespace {

// A character and its picture in 7 rows from the top down; bit 4 of a row is the left column, so
// 0x0E lights the middle three of five.
struct Glyph {
    char c;
    std::array<std::uint8_t, 7> rows; // five bits a row, the leftmost the highest
};

// Letters are held as capitals alone, which glyph_of relies on. The '?' entry has to stay, as
// draw_text uses its glyph without a null check.
constexpr Glyph FONT[] = {
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},
    {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}},
    {'[', {0x0E, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0E}},
    {']', {0x0E, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0E}},
    {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
    {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
    {'\'', {0x04, 0x04, 0x08, 0x00, 0x00, 0x00, 0x00}},
    {'*', {0x00, 0x04, 0x15, 0x0E, 0x15, 0x04, 0x00}},
    {'<', {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}},
    {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}},
};

const Glyph* glyph_of(char c)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a plain char above 127 can be.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const Glyph& g : FONT) {
        if (g.c == upper) {
            return &g;
        }
    }
    return nullptr;
}

// Clips by narrowing the loop bounds to the canvas, so a rectangle wholly outside it, or with no
// width or height, draws nothing.
void fill(Canvas& canvas, const Rect& r, std::uint32_t colour)
{
    for (int y = std::max(r.y, 0); y < std::min(r.y + r.h, canvas.height); ++y) {
        for (int x = std::max(r.x, 0); x < std::min(r.x + r.w, canvas.width); ++x) {
            canvas.pixels[static_cast<std::ptrdiff_t>(y) * canvas.pitch + x] = colour;
        }
    }
}

} // namespace

bool font_has(char c)
{
    return glyph_of(c) != nullptr;
}

void draw_text(Canvas& canvas, int x, int y, const std::string& text, std::uint32_t colour,
               int scale)
{
    const Glyph* unknown = glyph_of('?');
    for (std::size_t i = 0; i < text.size(); ++i) {
        const Glyph* g = glyph_of(text[i]);
        if (g == nullptr) {
            g = unknown;
        }
        // Every byte of the text takes one cell of 6 font pixels: at scale 2 the third character
        // starts 24 canvas pixels right of x. A newline is a character like others and shows as
        // '?'.
        const int left = x + static_cast<int>(i) * GLYPH_ADVANCE * scale;
        for (int row = 0; row < 7; ++row) {
            for (int col = 0; col < 5; ++col) {
                const unsigned bits = g->rows[static_cast<std::size_t>(row)];
                if (((bits >> static_cast<unsigned>(4 - col)) & 1u) != 0) {
                    fill(canvas, Rect{left + col * scale, y + row * scale, scale, scale}, colour);
                }
            }
        }
    }
}

void darken(Canvas& canvas, const Rect& area)
{
    for (int y = std::max(area.y, 0); y < std::min(area.y + area.h, canvas.height); ++y) {
        for (int x = std::max(area.x, 0); x < std::min(area.x + area.w, canvas.width); ++x) {
            std::uint32_t& p = canvas.pixels[static_cast<std::ptrdiff_t>(y) * canvas.pitch + x];
            // One shift divides all three channels by 4, and the mask drops the bits that slid in
            // from the channel above. 0x80FF40 becomes 0x203FD0 after the shift and 0x203F10 after
            // the mask.
            p = (p >> 2) & 0x3F3F3Fu;
        }
    }
}

void draw_overlay(Canvas& canvas, const std::vector<std::string>& lines, const flc::Image& image)
{
    const int scale = canvas.width >= 640 ? 2 : 1;
    const int margin = 4 * scale;
    std::size_t widest = 0;
    for (const std::string& line : lines) {
        widest = std::max(widest, line.size());
    }
    const bool swatches = image.format == flc::Pixels::INDEXED;
    const int cell = 6 * scale;
    const int text_w = static_cast<int>(widest) * GLYPH_ADVANCE * scale;
    const int text_h = static_cast<int>(lines.size()) * GLYPH_LINE * scale;
    // With 3 lines of at most 20 characters on a 640-wide canvas, scale is 2, margin 8 and cell
    // 12. The box is max(240, 192) + 16 = 256 wide and, with an indexed picture, 54 + 200 + 16 =
    // 270 high.
    const int box_w = std::max(text_w, swatches ? 16 * cell : 0) + 2 * margin;
    const int box_h = text_h + (swatches ? 16 * cell + margin : 0) + 2 * margin;
    // The darkening has to come before the text and the squares, which would otherwise be dimmed
    // along with the picture.
    darken(canvas, Rect{0, 0, box_w, box_h});
    for (std::size_t i = 0; i < lines.size(); ++i) {
        draw_text(canvas, margin, margin + static_cast<int>(i) * GLYPH_LINE * scale, lines[i],
                  0xFFFFFFu, scale);
    }
    if (!swatches) {
        return;
    }
    const int top = margin + text_h + margin;
    for (std::size_t i = 0; i < 256; ++i) {
        const std::uint32_t colour = std::uint32_t{image.palette[i * 3]} << 16 |
                                     std::uint32_t{image.palette[i * 3 + 1]} << 8 |
                                     image.palette[i * 3 + 2];
        // Entry i sits at column i % 16 and row i / 16, so entry 35 is the fourth square of the
        // third row. Squares are one pixel smaller than their cell, which leaves a dark line
        // between neighbours.
        fill(canvas,
             Rect{margin + static_cast<int>(i % 16) * cell, top + static_cast<int>(i / 16) * cell,
                  cell - 1, cell - 1},
             colour);
    }
}

} // namespace tandemix::viewer
