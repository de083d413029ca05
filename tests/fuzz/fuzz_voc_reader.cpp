// SPDX-License-Identifier: MIT
// libFuzzer entry: arbitrary file bytes through the voice driver's block reader.
#include "tests/fuzz/entry.h"
#include "tests/fuzz/voc_reader.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string scratch = tandemix::fuzz::scratch_file("fuzz_voc_reader.voc");
    tandemix::fuzz::run_voc_reader(data, size, scratch);
    return 0;
}
