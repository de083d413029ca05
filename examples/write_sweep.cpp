// SPDX-License-Identifier: MIT
// Writes a two-second FLI animation: a bar sweeping over a colour gradient.
#include <tandemix/fli.hpp>

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_sweep OUT.fli\n");
        return 2;
    }
    std::vector<std::uint8_t> pixels(320 * 200);
    std::vector<std::uint8_t> palette(768); // 256 colours of red, green, blue, 0-63
    for (std::size_t i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<std::uint8_t>(i / 4);
        palette[3 * i + 2] = static_cast<std::uint8_t>(63 - i / 4);
    }
    try {
        tandemix::FliWriter writer(argv[1], tandemix::FrameRate{18});
        for (std::size_t f = 0; f < 36; ++f) {
            for (std::size_t y = 0; y < 200; ++y) {
                for (std::size_t x = 0; x < 320; ++x) {
                    bool bar = x >= f * 9 && x < f * 9 + 20;
                    pixels[y * 320 + x] = bar ? 255 : static_cast<std::uint8_t>(x * 255 / 319);
                }
            }
            writer.write(pixels, palette);
        }
        writer.finish(); // adds the ring frame; only now does the file take its name
        std::printf("%s: %d frames at speed %d\n", argv[1], writer.frames(), writer.speed());
    } catch (const tandemix::FliError& e) {
        std::fprintf(stderr, "write_sweep: %s\n", e.what());
        return 1;
    }
}
