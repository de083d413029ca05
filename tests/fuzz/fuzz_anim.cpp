// libFuzzer entry: every input is an FLI file read whole; a fault aborts.
#include "tests/fuzz/anim_harness.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string file = "/tmp/fuzz_anim_" + std::to_string(::getpid()) + ".fli";
    std::string fault = tandemix::fuzz::anim_fuzz_one(data, size, file);
    if (!fault.empty()) {
        std::fprintf(stderr, "fuzz_anim: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
