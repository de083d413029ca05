// SPDX-License-Identifier: MIT
// One input of the animation fuzz target: arbitrary bytes as an FLI file,
// opened and read frame by frame through the stand-in's DOS, once onto a
// guarded memory Screen and once onto the VGA display. Shared by the libFuzzer
// target and by the regression tests, which run every stored input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tandemix::fuzz {

// "" when the input was read within bounds, else what went wrong (a guard
// byte changed, a block or handle left behind).
std::string anim_fuzz_one(const std::uint8_t* data, std::size_t size, const std::string& file);

} // namespace tandemix::fuzz
