// SPDX-License-Identifier: MIT
// Replaying a fuzz target's kept inputs (its corpus and every input that ever
// failed it) in an ordinary test binary.
#pragma once

#include "tests/fuzz/inputs.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandemix::test {

// Runs `one(data, size, scratch_path)` over every kept input of `target`
// under `source_dir`, with the scratch file `scratch` in a fresh folder;
// `one` gives "" or what went wrong, which fails the test with the input's
// name. A target with no kept input fails too.
template <class One>
void replay_fuzz_inputs(const std::string& source_dir, const std::string& target,
                        const std::string& scratch, One one)
{
    TempDir dir;
    std::vector<fuzz::StoredInput> inputs = fuzz::stored_inputs(source_dir, target);
    for (const fuzz::StoredInput& input : inputs) {
        EXPECT_EQ(one(input.bytes.data(), input.bytes.size(), dir.file(scratch)), "") << input.path;
    }
    EXPECT_FALSE(inputs.empty()) << "no kept input found for " << target;
}

} // namespace tandemix::test
