// SPDX-License-Identifier: MIT
// libFuzzer entry: every input draws a film that is written and read back;
// a difference aborts.
#include "tests/fuzz/entry.h"
#include "tests/fuzz/round_trip.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string file = tandemix::fuzz::scratch_file("fuzz_round_trip.fli");
    tandemix::fuzz::abort_on_fault("fuzz_round_trip",
                                   tandemix::fuzz::round_trip_one(data, size, file));
    return 0;
}
