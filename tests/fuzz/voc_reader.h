// SPDX-License-Identifier: MIT
// One fuzz input through the voice driver's block reader, twice: straight
// from memory, and through the whole driver (DOS reads into its buffer, the
// card, the capture device) in virtual time. Aborts on a broken invariant.
// Shared by the libFuzzer target and the regression test of its findings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tandemix::fuzz {

void run_voc_reader(const std::uint8_t* data, std::size_t size, const std::string& scratch_file);

} // namespace tandemix::fuzz
