// SPDX-License-Identifier: MIT
// Every seed of the walk fuzz target and every input that ever failed it:
// both walks of `fli info` and `fli check` agree with the model of the
// reader's rules.
#include "tests/fuzz/walk_harness.h"
#include "tests/support/fuzz_replay.h"

#include <gtest/gtest.h>

namespace tandemix {
namespace {

TEST(WalkFuzzInputs, SeedsAndRegressionsWalkAsTheReaderReads)
{
    test::replay_fuzz_inputs(TANDEMIX_SOURCE_DIR, "fuzz_walk", "input.fli", fuzz::walk_fuzz_one);
}

} // namespace
} // namespace tandemix
