// SPDX-License-Identifier: MIT
// Every seed of the media fuzz target and every input that ever failed it,
// read as `fli make` reads an image: whole pictures, failures that name the
// file, and the same frames with damage taken when there is none.
#include "tests/fuzz/media_harness.h"
#include "tests/support/fuzz_replay.h"

#include <gtest/gtest.h>

namespace tandemix {
namespace {

TEST(MediaFuzzInputs, SeedsAndRegressionsReadAsTheToolReadsThem)
{
    // No extension: the kind is found from the bytes, as in the fuzz target.
    test::replay_fuzz_inputs(TANDEMIX_SOURCE_DIR, "fuzz_media", "input", fuzz::media_fuzz_one);
}

} // namespace
} // namespace tandemix
