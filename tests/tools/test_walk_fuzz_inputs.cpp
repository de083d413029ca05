// Every seed of the walk fuzz target and every input that ever failed it:
// both walks of `fli info` and `fli check` agree with the model of the
// reader's rules.
#include "tests/fuzz/inputs.h"
#include "tests/fuzz/walk_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace tandemix {
namespace {

TEST(WalkFuzzInputs, SeedsAndRegressionsWalkAsTheReaderReads)
{
    test::TempDir dir;
    std::vector<fuzz::StoredInput> inputs = fuzz::stored_inputs(TANDEMIX_SOURCE_DIR, "fuzz_walk");
    for (const fuzz::StoredInput& input : inputs) {
        EXPECT_EQ(fuzz::walk_fuzz_one(input.bytes.data(), input.bytes.size(),
                                      dir.file("input.fli")),
                  "")
            << input.path;
    }
    EXPECT_FALSE(inputs.empty()) << "no seed found for fuzz_walk";
}

} // namespace
} // namespace tandemix
