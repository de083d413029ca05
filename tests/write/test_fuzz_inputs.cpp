// Every seed of the round-trip fuzz target and every input that ever failed
// it: the film it draws is written and read back bit for bit.
#include "tests/fuzz/inputs.h"
#include "tests/fuzz/round_trip.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace tandemix {
namespace {

TEST(RoundTripFuzzInputs, SeedsAndRegressionsComeBackBitForBit)
{
    test::TempDir dir;
    std::vector<fuzz::StoredInput> inputs =
        fuzz::stored_inputs(TANDEMIX_SOURCE_DIR, "fuzz_round_trip");
    for (const fuzz::StoredInput& input : inputs) {
        EXPECT_EQ(fuzz::round_trip_one(input.bytes.data(), input.bytes.size(),
                                       dir.file("out.fli")),
                  "")
            << input.path;
    }
    EXPECT_FALSE(inputs.empty()) << "no seed found for fuzz_round_trip";
}

} // namespace
} // namespace tandemix
