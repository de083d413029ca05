// SPDX-License-Identifier: MIT
// The words of the `i` overlay: the frame and the time, the clock's state,
// and what the frame's record holds (its chunks and their sizes).
#pragma once

#include "viewer/frame_index.h"
#include "viewer/playback.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tandemix::viewer {

// "1:02.345": minutes, seconds and milliseconds.
std::string time_text(std::uint64_t ns);

// The overlay's lines for the frame at the playback's position.
std::vector<std::string> overlay_lines(const FrameIndex& index, const Playback& playback);

} // namespace tandemix::viewer
