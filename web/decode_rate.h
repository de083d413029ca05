// SPDX-License-Identifier: MIT
// Frames per second of reading and decoding an animation: an FLI through the
// library's reader onto a memory screen, on a bare machine (memory and DOS)
// in virtual time; an FLC (by its magic) through anim_flc/ onto an image of its
// size, as the page plays it. The same code in the browser
// (tandemix_web_decode_rate) and on the desktop (tests/web/measure.py builds
// it with a main of its own), for the figure that sets the two side by side.
#pragma once

#include <cstdint>

namespace tandemix::web {

struct DecodeRate {
    std::uint64_t frames = 0; // records read, ring frames included; 0 on failure
    double seconds = 0;
};

// `passes` passes over the file at `path`, each opening it and reading its
// records: frame 1 to N and the ring frame (frame 1 alone for a count of 0).
DecodeRate measure_decode_rate(const char* path, int passes);

} // namespace tandemix::web
