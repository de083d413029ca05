// SPDX-License-Identifier: MIT
// The writer's four test sequences, built the same in every measuring
// program that writes them: a sprite over a detailed picture, a palette
// cycle, noise and a scroll (pictures of 320 x 200, palettes of 0-63).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace tandemix::bench {

using Image = std::vector<std::uint8_t>;

// Builds animations in memory from fixed seeds and formulas, for measuring how fast a writer takes
// them. writer_sequences() calls the four builders, which draw on textured() and
// gradient_palette() for their material. Each builder pushes one picture and one palette per
// frame, so the two vectors stay equally long and an index pairs them. Pictures hold 64,000
// palette indices row by row, palettes 768 component bytes.
struct Sequence {
    const char* name;
    double goal_fps;             // bench_write's goal for it, frames a second
    std::vector<Image> pixels;   // one per frame
    std::vector<Image> palettes; // one per frame
};

// Red climbs from 0 to 63 while green falls by the same step, and blue wraps about every nine
// entries; entry 128 is 31, 32, 0.
inline Image gradient_palette()
{
    Image p(768);
    for (std::size_t i = 0; i < 256; ++i) {
        p[3 * i] = static_cast<std::uint8_t>((i * 63) / 255);
        p[3 * i + 1] = static_cast<std::uint8_t>(63 - (i * 63) / 255);
        p[3 * i + 2] = static_cast<std::uint8_t>((i * 7) % 64);
    }
    return p;
}

// A detailed picture `width` wide: overlapping waves with a fine grain.
inline Image textured(std::size_t width, std::uint32_t seed)
{
    std::mt19937 random(seed);
    Image img(width * 200);
    for (std::size_t y = 0; y < 200; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            double xf = static_cast<double>(x), yf = static_cast<double>(y);
            // The amplitudes add up to 122, so v stays within 6 to 250 and needs no clamping.
            double v = 128 + 40 * std::sin(xf / 13.0) + 40 * std::sin(yf / 9.0) +
                       30 * std::sin((xf + yf) / 17.0) + 12 * std::sin(xf * yf / 900.0);
            int grain = static_cast<int>(random() % 4);
            // Rounding down to a multiple of 3 before adding the grain keeps the sum at 252 or
            // less: 200 becomes 198, then 198 to 201.
            img[y * width + x] = static_cast<std::uint8_t>(static_cast<int>(v) / 3 * 3 + grain);
        }
    }
    return img;
}

inline Sequence sprite()
{
    Sequence s{"sprite", 14000, {}, {}};
    Image background = textured(320, 2);
    Image palette = gradient_palette();
    for (int f = 0; f < 300; ++f) {
        // A fresh copy each frame, so the shapes leave no trail.
        Image img = background;
        double t = f / 300.0 * 2 * 3.14159265358979;
        // Two swings across and three down in 300 frames. The centre keeps to x 40-280 and y
        // 30-170, so the disc of radius 20 never leaves the picture.
        int cx = static_cast<int>(160 + 120 * std::sin(t * 2)),
            cy = static_cast<int>(100 + 70 * std::sin(t * 3));
        for (int y = cy - 20; y <= cy + 20; ++y)
            for (int x = cx - 20; x <= cx + 20; ++x)
                if (x >= 0 && x < 320 && y >= 0 && y < 200 &&
                    (x - cx) * (x - cx) + (y - cy) * (y - cy) <= 400)
                    img[static_cast<std::size_t>(y * 320 + x)] =
                        static_cast<std::uint8_t>((x - cx + y - cy) & 8 ? 250 : 251);
        // The square needs no bounds test: its corner reaches at most x 289 and y 169, so its last
        // pixel is at 318, 198. Drawn second, it covers the disc where they meet.
        int sx = (f * 3) % 290, sy = 30 + (f * 2) % 140;
        for (int y = sy; y < sy + 30; ++y)
            for (int x = sx; x < sx + 30; ++x)
                img[static_cast<std::size_t>(y * 320 + x)] =
                    static_cast<std::uint8_t>(240 + ((x - sx) / 5 + (y - sy) / 5) % 4);
        s.pixels.push_back(img);
        s.palettes.push_back(palette);
    }
    return s;
}

inline Sequence cycle()
{
    Sequence s{"cycle", 78000, {}, {}};
    Image picture = textured(320, 3);
    Image base = gradient_palette();
    for (int f = 0; f < 100; ++f) {
        // The pixels never change; entry i takes base colour i + f, wrapping at 256, so in frame 1
        // entry 255 shows base colour 0.
        Image p(768);
        for (int i = 0; i < 256; ++i)
            std::memcpy(&p[3 * static_cast<std::size_t>(i)],
                        &base[3 * static_cast<std::size_t>((i + f) % 256)], 3);
        s.pixels.push_back(picture);
        s.palettes.push_back(p);
    }
    return s;
}

inline Sequence noise()
{
    Sequence s{"noise", 3700, {}, {}};
    // One generator runs through all 30 frames, so each continues the random stream instead of
    // repeating the last picture.
    std::mt19937 random(4);
    Image palette = gradient_palette();
    for (int f = 0; f < 30; ++f) {
        Image img(64000);
        for (auto& v : img)
            v = static_cast<std::uint8_t>(random());
        s.pixels.push_back(img);
        s.palettes.push_back(palette);
    }
    return s;
}

inline Sequence scroll()
{
    Sequence s{"scroll", 3000, {}, {}};
    // 320 visible columns plus 100 to scroll through; the last frame starts at column 99 and reads
    // up to column 418, still inside the row.
    const std::size_t wide = 420;
    Image picture = textured(wide, 5);
    Image palette = gradient_palette();
    for (std::size_t f = 0; f < 100; ++f) {
        Image img(64000);
        for (std::size_t y = 0; y < 200; ++y)
            std::memcpy(&img[y * 320], &picture[y * wide + f], 320);
        s.pixels.push_back(img);
        s.palettes.push_back(palette);
    }
    return s;
}

inline std::vector<Sequence> writer_sequences()
{
    return {sprite(), cycle(), noise(), scroll()};
}

} // namespace tandemix::bench
