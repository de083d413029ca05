// SPDX-License-Identifier: MIT
// The walk of `fli check` and `fli info` gives back every DOS block and handle
// it takes, whatever becomes of the file, over many files on one machine.
#include "tests/support/fli_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"
#include "walk/fli_walk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandemix {
namespace {

// The first frame sets a colour and a black picture, the second changes one line, and the third
// has no chunks. The damaged files below are all made from these bytes.
std::string good_file()
{
    test::FliFile f;
    f.add(test::fli_frame({test::fli_color({{0, {{1, 2, 3}}}}), test::fli_black()}));
    f.add(test::fli_frame({test::fli_lc(0, {{test::FliPacket::literal({7})}})}));
    f.add(test::fli_frame({}));
    return f.bytes();
}

// Each file is walked with both reaches, and after each walk the open handles and blocks in use
// must be back where they were, whether the walk succeeded or not.
TEST(WalkBlocks, EveryBlockAndHandleComesBackAfterEachFile)
{
    struct Case {
        const char* name;
        std::string bytes; // the file; none is written when empty
        ResultCode open;
        bool memory_held; // DOS memory all but taken before the walk
    };
    std::string good = good_file();
    std::string bad_type = good;
    // The file's magic is at bytes 4 and 5, low byte first, so this turns 0xAF11 into 0xAF00.
    bad_type[4] = 0;
    std::string damaged = good;
    // The file header takes 128 bytes, and a frame's magic follows its four-byte size.
    damaged[128 + 4] = 0; // the first frame's magic
    // A cut or damaged frame still expects RC_OK, because the open field tells only how the
    // opening went.
    const Case cases[] = {
        {"a good file", good, RC_OK, false},
        {"no such file", "", RC_NOT_FOUND, false},
        {"not an FLI file", bad_type, RC_BAD_TYPE, false},
        {"a frame cut short", good.substr(0, good.size() - 3), RC_OK, false},
        {"a damaged frame", damaged, RC_OK, false},
        {"no room for the scratch screen", good, RC_NO_MEMORY, true},
    };
    test::TestMachine t;
    test::TempDir dir;
    auto& memory = t.machine().dos_memory();
    // Taken once the machine exists, so its own blocks are part of the baseline.
    const std::size_t blocks = memory.blocks_in_use();
    const std::uint32_t free_paragraphs = memory.free_paragraphs();
    for (int pass = 0; pass < 3; ++pass) {
        for (const Case& c : cases) {
            std::string path = dir.file(std::string(c.name) + ".fli");
            if (!c.bytes.empty()) {
                dir.write(std::string(c.name) + ".fli", c.bytes);
            }
            std::uint16_t held = 0;
            if (c.memory_held) {
                std::uint16_t largest = 0;
                // About 1000 paragraphs, 16,000 bytes, remain of the largest free block, too few
                // for a 64,000-byte screen.
                held = memory.allocate(static_cast<std::uint16_t>(memory.largest_free() - 1000),
                                       largest);
                ASSERT_NE(held, 0) << c.name;
            }
            for (fli::Reach reach : {fli::Reach::as_played, fli::Reach::file_end}) {
                fli::FileInfo info = fli::walk_file(path, reach);
                EXPECT_EQ(info.open, c.open) << c.name;
                EXPECT_EQ(t.dos().open_files(), 0) << c.name;
                // The block the test itself holds counts as one more.
                EXPECT_EQ(memory.blocks_in_use(), blocks + (held != 0 ? 1 : 0)) << c.name;
            }
            // Released before the next case, which would otherwise run short of memory too.
            if (held != 0) {
                ASSERT_TRUE(memory.release(held)) << c.name;
            }
        }
    }
    EXPECT_EQ(memory.blocks_in_use(), blocks);
    // The block count alone would miss a block that came back smaller or larger.
    EXPECT_EQ(memory.free_paragraphs(), free_paragraphs);
}

} // namespace
} // namespace tandemix
