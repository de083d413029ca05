// SPDX-License-Identifier: MIT
#include "tests/anim/interop_samples.h"

#include "tests/support/fli_builder.h"

namespace tandemix::test {

namespace {

Bytes ramp_palette(int shift)
{
    Bytes p(768);
    for (int i = 0; i < 256; ++i) {
        p[static_cast<std::size_t>(3 * i)] = static_cast<std::uint8_t>((i + shift) % 64);
        p[static_cast<std::size_t>(3 * i + 1)] = static_cast<std::uint8_t>((i / 4 + shift) % 64);
        p[static_cast<std::size_t>(3 * i + 2)] = static_cast<std::uint8_t>((255 - i) / 4);
    }
    return p;
}

FliImage pattern(int phase)
{
    FliImage img = fli_image();
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            img[static_cast<std::size_t>(y * 320 + x)] = static_cast<std::uint8_t>(
                ((x / 8 + y / 8 + phase) % 4 == 0) ? (x + y + phase) & 0xFF : (y / 25) * 16);
        }
    }
    return img;
}

// A square of colour `c` at (x, y) on a plain background.
FliImage square(int x, int y, std::uint8_t c)
{
    FliImage img = fli_image(3);
    for (int j = 0; j < 40; ++j) {
        for (int i = 0; i < 40; ++i) {
            img[static_cast<std::size_t>((y + j) * 320 + x + i)] = c;
        }
    }
    return img;
}

} // namespace

std::vector<InteropSample> interop_samples()
{
    std::vector<InteropSample> out;

    {
        // Whole-image chunks: COPY, BLACK, COPY again, and a ring frame of COPY.
        FliFile f;
        f.add(fli_frame({fli_color_all(ramp_palette(0)), fli_copy(pattern(0))}));
        f.add(fli_frame({fli_black()}));
        f.add(fli_frame({fli_copy(pattern(1))}));
        f.add(fli_frame({fli_copy(pattern(0))}));
        out.push_back({"copy_black", f.bytes()});
    }
    {
        // Frames without chunks: a bare header, and one counting 0 chunks over a body.
        FliFile f;
        FliImage a = square(10, 10, 200);
        FliImage b = square(60, 30, 201);
        f.add(fli_frame({fli_color_all(ramp_palette(5)), fli_brun_image(a)}));
        f.add(fli_frame({}));
        f.add(fli_frame({fli_lc_diff(a, b)}));
        f.add(fli_frame({fli_black()}, {.chunks = 0, .size = {}}));
        f.add(fli_frame({fli_lc_diff(b, a)}));
        out.push_back({"zero_chunks", f.bytes()});
    }
    {
        // Kinds this system does not know, before and between known ones.
        FliFile f;
        FliImage a = square(100, 100, 9);
        FliImage b = square(104, 96, 10);
        f.add(fli_frame({fli_chunk(14, {1, 2, 3, 4}), fli_color_all(ramp_palette(9)),
                         fli_chunk(99, Bytes(40, 0x55)), fli_brun_image(a)}));
        f.add(fli_frame({fli_lc_diff(a, b), fli_chunk(14, Bytes(11, 7))}));
        f.add(fli_frame({fli_lc_diff(b, a)}));
        out.push_back({"unknown_kinds", f.bytes()});
    }
    {
        // Several COLOR chunks in one frame, the later one winning where both
        // name an entry, and palette changes in later frames with and without
        // pixel changes.
        FliFile f;
        FliImage a = pattern(2);
        FliImage b = pattern(3);
        f.add(fli_frame({fli_color_all(ramp_palette(1)),
                         fli_color({{10, {{63, 0, 0}, {0, 63, 0}}}, {5, {{0, 0, 63}}}}),
                         fli_brun_image(a)}));
        f.add(fli_frame({fli_color({{0, {{1, 2, 3}}}, {200, {{4, 5, 6}, {7, 8, 9}}}}),
                         fli_color({{201, {{40, 41, 42}}}}), fli_lc_diff(a, b)}));
        f.add(fli_frame({fli_color({{128, std::vector<FliRgb>(128, {33, 22, 11})}})}));
        f.add(fli_frame({fli_color_all(ramp_palette(1)), fli_lc_diff(b, a)}));
        out.push_back({"several_colors", f.bytes()});
    }
    {
        // A moving square in LC frames with runs, literals and long skips,
        // ending on a ring frame back to the first picture.
        FliFile f;
        f.speed = 2;
        std::vector<FliImage> pictures;
        pictures.reserve(6);
        for (int i = 0; i < 6; ++i) {
            pictures.push_back(
                square(20 + 45 * i, 20 + 25 * i, static_cast<std::uint8_t>(100 + i)));
        }
        f.add(fli_frame({fli_color_all(ramp_palette(20)), fli_brun_image(pictures[0])}));
        for (std::size_t i = 1; i < pictures.size(); ++i) {
            f.add(fli_frame({fli_lc_diff(pictures[i - 1], pictures[i])}));
        }
        f.add(fli_frame({fli_lc_diff(pictures.back(), pictures[0])}));
        out.push_back({"moving_square", f.bytes()});
    }
    return out;
}

} // namespace tandemix::test
