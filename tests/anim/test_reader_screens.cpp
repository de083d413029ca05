// SPDX-License-Identifier: MIT
// The reader and the Screens it draws on: a Screen of another shape than the
// file's image is refused with RC_WRONG_RES before anything of the frame is
// read, so that the caller is not told RC_OK for a frame that was not drawn.
#include "anim/reader.h"
#include "sys/dos.h"
#include "tests/anim/anim_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace tandemix {
namespace {

TEST(ReaderScreens, AScreenOfAnotherShapeIsRefusedBeforeTheFrameIsRead)
{
    struct Case {
        const char* name;
        std::function<void(Screen&)> change;
        ResultCode expected;
    } const cases[] = {
        {"320 x 200", [](Screen&) {}, RC_OK},
        {"100 x 100", [](Screen& s) { s.width = s.height = s.row_bytes = 100; }, RC_WRONG_RES},
        {"width 319", [](Screen& s) { s.width = 319; }, RC_WRONG_RES},
        {"height 100", [](Screen& s) { s.height = 100; }, RC_WRONG_RES},
        {"rows of 640 bytes", [](Screen& s) { s.row_bytes = 640; }, RC_WRONG_RES},
        {"pixel area of 16 bytes", [](Screen& s) { s.pixel_bytes = 16; }, RC_WRONG_RES},
        {"image crossing its segment's end", [](Screen& s) { s.pixels.offset = 0x1000; },
         RC_WRONG_RES},
    };
    // Frame 1 paints the image black and sets colour 0; frame 2 is empty (16
    // bytes), which reads without drawing and so must be refused as well.
    test::FliFile file;
    file.ring = false;
    file.add(test::fli_frame({test::fli_black(), test::fli_color({{0, {{1, 2, 3}}}})}));
    file.add(test::fli_frame({}));
    for (const Case& c : cases) {
        test::AnimFixture f;
        f.fill(0x77, 0x30);
        LocalRecord<AnimHeader> header;
        ResultCode handle = anim_open(f.file("a.fli", file.bytes()), header.far());
        ASSERT_GT(handle, 0) << c.name;
        Screen* s = far_record<Screen>(f.screen());
        const Screen saved = *s;
        c.change(*s);
        std::size_t blocks = f.t().machine().dos_memory().blocks_in_use();
        for (int frame = 1; frame <= 2; ++frame) {
            ResultCode r = anim_read_frame(handle, f.screen(), 0);
            EXPECT_EQ(r, c.expected) << c.name << ", frame " << frame;
        }
        *s = saved;
        if (c.expected == RC_OK) {
            EXPECT_EQ(sys_tell(handle), static_cast<std::int32_t>(file.bytes().size())) << c.name;
            EXPECT_EQ(f.pixels()[0], 0) << c.name;
        } else {
            EXPECT_EQ(sys_tell(handle), 128) << c.name << ": nothing read";
            EXPECT_EQ(f.pixels()[0], 0x77) << c.name << ": nothing drawn";
            EXPECT_EQ(f.palette()[0], 0x30) << c.name << ": no colour set";
        }
        EXPECT_TRUE(f.guards_intact()) << c.name;
        EXPECT_EQ(f.t().machine().dos_memory().blocks_in_use(), blocks) << c.name;
        sys_close(handle);
    }
}

} // namespace
} // namespace tandemix
