// SPDX-License-Identifier: MIT
// The FLC fuzz target's one input: the bytes as an FLC (or FLI) file of any
// variant the reader knows (deep pixels and guessed sides taken), its records
// surveyed and listed, every frame record decoded, the walk looped once, the
// last picture made RGB and the stamp drawn; "" or what went wrong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tandemix::fuzz {

std::string flc_fuzz_one(const std::uint8_t* data, std::size_t size, const std::string& scratch);

} // namespace tandemix::fuzz
