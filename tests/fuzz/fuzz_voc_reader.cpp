// libFuzzer entry: arbitrary file bytes through the voice driver's block reader.
#include "tests/fuzz/voc_reader.h"

#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string scratch = "/dev/shm/tandemix-fuzz-voc-" + std::to_string(::getpid());
    tandemix::fuzz::run_voc_reader(data, size, scratch);
    return 0;
}
