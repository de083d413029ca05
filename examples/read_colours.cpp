// SPDX-License-Identifier: MIT
// Prints an FLI file's header and, for each frame, its most used colour.
#include <tandemix/fli.hpp>

#include <algorithm>
#include <array>
#include <cstdio>

// Walks the frames of an FLI file through FliReader, counts how often each palette index occurs in
// a frame and looks the winner up in that frame's palette. A FliError from opening or reading ends
// the run with status 1, after any lines already printed; a wrong argument count gives 2.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: read_colours FILE.fli\n");
        return 2;
    }
    try {
        tandemix::FliReader reader(argv[1]);
        std::printf("%d frames, %.1f ms each\n", reader.header().frames,
                    reader.header().frame_ms());
        for (const tandemix::FliFrame& frame : reader) {
            std::array<int, 256> counts{};
            for (std::uint8_t pixel : frame.pixels()) {
                ++counts[pixel];
            }
            // max_element returns the first maximum, so on a tie the lowest index wins.
            auto most = static_cast<std::size_t>(std::max_element(counts.begin(), counts.end()) -
                                                 counts.begin());
            std::array<std::uint8_t, 768> rgb = frame.rgb_palette();
            std::printf("frame %d%s: colour %zu, #%02x%02x%02x\n", frame.index() + 1,
                        frame.is_ring() ? " (ring)" : "", most, rgb[3 * most], rgb[3 * most + 1],
                        rgb[3 * most + 2]);
        }
    } catch (const tandemix::FliError& e) {
        std::fprintf(stderr, "read_colours: %s\n", e.what());
        return 1;
    }
}
