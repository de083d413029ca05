// SPDX-License-Identifier: MIT
// Every seed of the animation fuzz target and every input that ever failed
// it, read whole within bounds.
#include "tests/fuzz/anim_harness.h"
#include "tests/support/fuzz_replay.h"

#include <gtest/gtest.h>

namespace tandemix {
namespace {

TEST(FuzzInputs, SeedsAndRegressionsReadWithinBounds)
{
    test::replay_fuzz_inputs(TANDEMIX_SOURCE_DIR, "fuzz_anim", "input.fli", fuzz::anim_fuzz_one);
}

} // namespace
} // namespace tandemix
