// SPDX-License-Identifier: MIT
// Every seed of the round-trip fuzz target and every input that ever failed
// it: the film it draws is written and read back bit for bit.
#include "tests/fuzz/round_trip.h"
#include "tests/support/fuzz_replay.h"

#include <gtest/gtest.h>

namespace tandemix {
namespace {

TEST(RoundTripFuzzInputs, SeedsAndRegressionsComeBackBitForBit)
{
    test::replay_fuzz_inputs(TANDEMIX_SOURCE_DIR, "fuzz_round_trip", "out.fli",
                             fuzz::round_trip_one);
}

} // namespace
} // namespace tandemix
