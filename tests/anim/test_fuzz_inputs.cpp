// Every seed of the animation fuzz target and every input that ever failed
// it, read whole within bounds.
#include "tests/fuzz/anim_harness.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace tandemix {
namespace {

TEST(FuzzInputs, SeedsAndRegressionsReadWithinBounds)
{
    test::TempDir dir;
    std::filesystem::path root =
        std::filesystem::path(TANDEMIX_SOURCE_DIR) / "tests/fuzz/fuzz_anim";
    int inputs = 0;
    for (const char* folder : {"corpus", "regressions"}) {
        for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
            if (!entry.is_regular_file() || entry.path().filename() == ".keep")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            std::string fault =
                fuzz::anim_fuzz_one(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                    bytes.size(), dir.file("input.fli"));
            EXPECT_EQ(fault, "") << entry.path();
            ++inputs;
        }
    }
    EXPECT_GT(inputs, 0) << "no seed found under " << root;
}

} // namespace
} // namespace tandemix
