// SPDX-License-Identifier: MIT
// The FLC fuzz target's one input: the bytes as an FLC (or FLI) file, every
// frame record decoded, the walk looped once; "" or what went wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tandemix::fuzz {

std::string flc_fuzz_one(const std::uint8_t* data, std::size_t size, const std::string& scratch);

} // namespace tandemix::fuzz
