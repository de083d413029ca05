// SPDX-License-Identifier: MIT
// The fuzz target's corpus and every input that ever failed it, replayed
// through the same checks (the block reader from memory and the whole driver).
#include "tests/fuzz/voc_reader.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace tandemix::test {
namespace {

TEST(FuzzCaseTest, EveryKeptInputPassesTheReaderChecks)
{
    TempDir dir;
    std::size_t replayed = 0;
    for (const char* folder : {"corpus", "failures"}) {
        std::filesystem::path path = std::filesystem::path(TANDEMIX_FUZZ_CASES) / folder;
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
            SCOPED_TRACE(entry.path().string());
            fuzz::run_voc_reader(bytes.data(), bytes.size(), dir.file("input.voc"));
            ++replayed;
        }
    }
    EXPECT_GT(replayed, 0u);
}

} // namespace
} // namespace tandemix::test
