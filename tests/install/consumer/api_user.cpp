// SPDX-License-Identifier: MIT
// A user's program on the C++ API alone, as the README shows it: writes a
// film, reads it back frame by frame, checks it, and reports a missing file
// by its result code.
#include <tandemix/fli.hpp>

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: api_user OUT.fli\n");
        return 2;
    }
    std::vector<std::uint8_t> pixels(64000);
    std::vector<std::uint8_t> palette(768);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        palette[i] = static_cast<std::uint8_t>(i % 64);
    }
    tandemix::FliWriter writer(argv[1], tandemix::FrameRate{10});
    for (std::size_t f = 0; f < 8; ++f) {
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            pixels[i] = static_cast<std::uint8_t>((i % 320 + f * 16) % 256);
        }
        writer.write(pixels, palette);
    }
    writer.finish();
    int frames = 0;
    tandemix::FliReader reader(argv[1]);
    for (const tandemix::FliFrame& frame : reader) {
        std::size_t f = frame.is_ring() ? 0 : static_cast<std::size_t>(frame.index());
        if (frame.at(5, 7) != (5 + f * 16) % 256 || frame.palette()[100] != palette[100]) {
            std::fprintf(stderr, "api_user: frame %d differs\n", frame.index() + 1);
            return 1;
        }
        ++frames;
    }
    std::printf("%s: %d frames read; %s\n", argv[1], frames,
                tandemix::check(argv[1]).summary().c_str());
    try {
        tandemix::FliReader missing("no such file.fli");
    } catch (const tandemix::FliError& e) {
        return e.code() == tandemix::FliCode::not_found && frames == 9 ? 0 : 1;
    }
    return 1;
}
