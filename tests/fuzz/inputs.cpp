// SPDX-License-Identifier: MIT
#include "tests/fuzz/inputs.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tandemix::fuzz {

// Moves fuzz inputs between memory and files: one function puts a byte buffer where a harness can
// open it by name, the other gathers the files kept for a target into memory for replay. They
// share no state. A failed write comes back as text, while a folder that cannot be opened simply
// adds no inputs.
std::string put_input(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return "cannot write " + path;
    }
    // An empty input skips fwrite but still leaves an empty file. The close is checked too,
    // because buffered bytes may fail only when flushed.
    bool whole = size == 0 || std::fwrite(data, 1, size, out) == size;
    bool closed = std::fclose(out) == 0;
    return whole && closed ? "" : "cannot write all of " + path;
}

std::vector<StoredInput> stored_inputs(const std::string& source_dir, const std::string& target,
                                       const std::vector<std::string>& folders)
{
    std::vector<StoredInput> inputs;
    std::filesystem::path root = std::filesystem::path(source_dir) / "tests/fuzz" / target;
    for (const std::string& folder : folders) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(root / folder, error)) {
            if (!entry.is_regular_file() || entry.path().filename() == ".keep") {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            inputs.push_back({entry.path().string(),
                              std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)),
                                                        std::istreambuf_iterator<char>())});
        }
    }
    // Directory order is unspecified; sorting by path over all folders makes replays repeatable.
    std::sort(inputs.begin(), inputs.end(),
              [](const StoredInput& a, const StoredInput& b) { return a.path < b.path; });
    return inputs;
}

} // namespace tandemix::fuzz
