// SPDX-License-Identifier: MIT
// Fuzz inputs as files: putting one where a harness reads it, and reading
// back the inputs kept for a target, which the ordinary tests replay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tandemix::fuzz {

// Writes `size` bytes from `data` to the file `path`, created or emptied;
// "" or what failed.
std::string put_input(const std::string& path, const std::uint8_t* data, std::size_t size);

struct StoredInput {
    std::string path;
    std::vector<std::uint8_t> bytes;
};

// Every file of tests/fuzz/<target>/<folder> under `source_dir` for each of
// `folders` (corpus/ and regressions/ as a rule), .keep left out.
std::vector<StoredInput> stored_inputs(const std::string& source_dir, const std::string& target,
                                       const std::vector<std::string>& folders = {"corpus",
                                                                                  "regressions"});

} // namespace tandemix::fuzz
