// SPDX-License-Identifier: MIT
// libFuzzer entry: every input is an FLI file read whole; a fault aborts.
#include "tests/fuzz/anim_harness.h"
#include "tests/fuzz/entry.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string file = tandemix::fuzz::scratch_file("fuzz_anim.fli");
    tandemix::fuzz::abort_on_fault("fuzz_anim", tandemix::fuzz::anim_fuzz_one(data, size, file));
    return 0;
}
