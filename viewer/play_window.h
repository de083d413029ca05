// SPDX-License-Identifier: MIT
// The play window's module (viewer/module/, libfli_play.so): what `fli play`
// gives it, and its one entry. The tool and the module are built together,
// so the index and the voice pass between them as they are.
#pragma once

#include <string>

namespace tandemix::viewer {

class FrameIndex;
struct VoiceSamples;

struct PlayWindowOptions {
    std::string title; // the window's
    double start_s = 0;
    int speed_shift = 0; // the speed is 2^shift
    bool no_loop = false, paused = false, fullscreen = false;
};

// Plays `index` (with `voice`, or silent when null) in a window until the end
// of a run without loop, q, Escape or the window's close: the command's exit
// status, with its failure line printed.
using PlayWindowEntry = int (*)(const PlayWindowOptions& options, FrameIndex& index,
                                const VoiceSamples* voice);

constexpr const char* PLAY_WINDOW_MODULE = "libfli_play.so";
constexpr const char* PLAY_WINDOW_ENTRY = "tandemix_fli_play_window";

} // namespace tandemix::viewer
