// Every seed of the animation fuzz target and every input that ever failed
// it, read whole within bounds.
#include "tests/fuzz/anim_harness.h"
#include "tests/fuzz/inputs.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace tandemix {
namespace {

TEST(FuzzInputs, SeedsAndRegressionsReadWithinBounds)
{
    test::TempDir dir;
    std::vector<fuzz::StoredInput> inputs = fuzz::stored_inputs(TANDEMIX_SOURCE_DIR, "fuzz_anim");
    for (const fuzz::StoredInput& input : inputs) {
        EXPECT_EQ(fuzz::anim_fuzz_one(input.bytes.data(), input.bytes.size(),
                                      dir.file("input.fli")),
                  "")
            << input.path;
    }
    EXPECT_FALSE(inputs.empty()) << "no seed found for fuzz_anim";
}

} // namespace
} // namespace tandemix
