// SPDX-License-Identifier: MIT
// One input of the walk fuzz target: arbitrary bytes as an FLI file, walked
// by the file walk of `fli info` and `fli check` (tools/fli/walk.cpp) both
// ways (to the file's end and as played), and held against a model of the
// reader's rules written over the bytes themselves. Shared by the libFuzzer
// target and by test_walk, which replays every stored input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tandemix::fuzz {

// "" when both walks agree with the model and with each other and leave no
// block or handle behind, else what differed.
std::string walk_fuzz_one(const std::uint8_t* data, std::size_t size, const std::string& file);

} // namespace tandemix::fuzz
