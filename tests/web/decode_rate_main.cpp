// SPDX-License-Identifier: MIT
// The desktop's side of the browser-against-native decoding figure:
// decode_rate FILE PASSES prints frames per second of reading and decoding
// FILE (FLI through the library's reader, FLC through anim_flc/), as
// tandemix_web_decode_rate does in the page. Built by tests/web/measure.py.
#include "web/decode_rate.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: decode_rate FILE PASSES\n");
        return 2;
    }
    tandemix::web::DecodeRate rate =
        tandemix::web::measure_decode_rate(argv[1], std::atoi(argv[2]));
    if (rate.frames == 0) {
        std::fprintf(stderr, "decode_rate: %s cannot be read\n", argv[1]);
        return 1;
    }
    std::printf("%.1f\n", static_cast<double>(rate.frames) / rate.seconds);
    return 0;
}
