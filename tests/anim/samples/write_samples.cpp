// SPDX-License-Identifier: MIT
// Writes the interop sample files into the folder given, for the reference
// script to decode with ffmpeg.
#include "tests/anim/interop_samples.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_samples DIR\n");
        return 2;
    }
    for (const auto& sample : tandemix::test::interop_samples()) {
        std::ofstream out(std::string(argv[1]) + "/" + sample.name + ".fli", std::ios::binary);
        out << sample.bytes;
        if (!out) {
            std::fprintf(stderr, "write_samples: cannot write %s\n", sample.name.c_str());
            return 1;
        }
    }
    return 0;
}
