// SPDX-License-Identifier: MIT
// What the host shows of the VGA: the mode 13h picture (display memory and
// colour registers) at every vertical retrace. Text mode 3 is the terminal
// and goes through the Console.
#pragma once

#include <cstdint>

namespace tandemix::platform {

inline constexpr std::uint32_t VGA_PIXEL_BYTES = 320 * 200;
inline constexpr std::uint32_t VGA_DAC_BYTES = 256 * 3;
inline constexpr int VGA_WIDTH = 320;
inline constexpr int VGA_HEIGHT = 200;

// The exit status of a program whose window was closed by the user: above
// the small numbers that programs use for their own outcomes and apart from
// 128 + the usual signal numbers.
inline constexpr int EXIT_WINDOW_CLOSED = 150;

class DisplayHost {
public:
    virtual ~DisplayHost() = default;

    // Mode 13h is being set: shows the picture from now on (a real host opens
    // its window). False when the host has nothing to show it on.
    virtual bool open_vga() = 0;
    // Text mode again: the picture is no longer shown (the window closes).
    virtual void close_vga() = 0;
    // `count` retraces from frame number `first_frame` on showed this picture:
    // 64,000 pixel bytes (colour indices) and 768 colour-register bytes, red,
    // green, blue, each 0-63. More than one when the program made no platform
    // call for longer than a frame.
    virtual void retrace(std::uint64_t first_frame, std::uint32_t count, const std::uint8_t* pixels,
                         const std::uint8_t* dac) = 0;
};

} // namespace tandemix::platform
