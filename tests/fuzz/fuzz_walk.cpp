// SPDX-License-Identifier: MIT
// libFuzzer entry: every input is an FLI file walked as `fli info` and
// `fli check` walk it; a fault aborts.
#include "tests/fuzz/entry.h"
#include "tests/fuzz/walk_harness.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string file = tandemix::fuzz::scratch_file("fuzz_walk.fli");
    tandemix::fuzz::abort_on_fault("fuzz_walk", tandemix::fuzz::walk_fuzz_one(data, size, file));
    return 0;
}
