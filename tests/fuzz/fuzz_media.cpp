// SPDX-License-Identifier: MIT
// libFuzzer entry: every input is an image that `fli make` reads; a fault
// aborts.
#include "tests/fuzz/entry.h"
#include "tests/fuzz/media_harness.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string file = tandemix::fuzz::scratch_file("fuzz_media.img");
    tandemix::fuzz::abort_on_fault("fuzz_media", tandemix::fuzz::media_fuzz_one(data, size, file));
    return 0;
}
