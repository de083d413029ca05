// SPDX-License-Identifier: MIT
// libFuzzer entry: every input is an FLC or FLI file read by the host-side
// reader, every record decoded; a fault aborts.
#include "tests/fuzz/entry.h"
#include "tests/fuzz/flc_harness.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    tandemix::fuzz::abort_on_fault("fuzz_flc", tandemix::fuzz::flc_fuzz_one(data, size, ""));
    return 0;
}
