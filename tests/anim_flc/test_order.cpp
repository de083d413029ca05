// SPDX-License-Identifier: MIT
// flc::Order: the frames in the order a player shows them, over files with and
// without a ring frame, header counts of 0 and 1, more or fewer records than
// the count, and a damaged ring frame.
#include "anim_flc/flc.h"
#include "tests/anim_flc/flc_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tandemix {
namespace {

using test::FlcBytes;

// Builds small 6 x 1 files whose pictures tell which records were drawn, then walks each with
// flc::Order and compares the steps. record(k) makes a frame that sets pixel 0 and pixel k to k
// and leaves the rest, so a picture keeps a trace of the frames before it. picture() turns the
// pixels into text, and each case lists the texts that next() and frame() should give, in order.
FlcBytes record(std::uint8_t k)
{
    return test::flc_marked_frame(k);
}

// The image as one character a pixel: '.' for 0, else its digit.
std::string picture(const flc::Image& image)
{
    std::string s;
    for (std::uint8_t p : image.pixels) {
        // Only values 1 to 9 come out as digits this way, which covers the records 1 to 5 used
        // below.
        s += p == 0 ? '.' : static_cast<char>('0' + p);
    }
    return s;
}

TEST(FlcOrder, FramesComeInThePlayersOrder)
{
    struct Case {
        const char* name;
        std::vector<FlcBytes> records;
        // The count written in the header. A ring frame is not part of it: four records with a
        // count of 3 are three frames and the ring frame.
        int frames;
        bool offsets;
        // Each next(): the picture and frame(), or the failure and frame().
        std::vector<std::string> steps;
    };
    // In the first case frame 2 is drawn on the ring frame's "41234." and changes pixels 0 and 2
    // only, giving "21234.". Had the pass gone back to black, the 3 and 4 would be gone.
    const Case cases[] = {
        {"a ring frame: later passes from frame 2",
         {record(1), record(2), record(3), record(4)},
         3,
         true,
         {"11.... 1", "212... 2", "3123.. 3", "41234. 4", "21234. 2", "31234. 3", "41234. 4"}},
        {"frame 2 found after frame 1 without offsets",
         {record(1), record(2), record(3), record(4)},
         3,
         false,
         {"11.... 1", "212... 2", "3123.. 3", "41234. 4", "21234. 2"}},
        {"no ring frame: each pass from frame 1 on black",
         {record(1), record(2), record(3)},
         3,
         true,
         {"11.... 1", "212... 2", "3123.. 3", "11.... 1", "212... 2", "3123.. 3", "11.... 1"}},
        {"count 0: frame 1 alone",
         {record(1), record(2), record(3)},
         0,
         false,
         {"11.... 1", "11.... 1", "11.... 1"}},
        {"count 1 with a ring frame: the ring frame each pass",
         {record(1), record(2)},
         1,
         true,
         {"11.... 1", "212... 2", "212... 2", "212... 2"}},
        {"count 1 without a ring frame", {record(1)}, 1, true, {"11.... 1", "11.... 1"}},
        {"records after the ring frame are never shown",
         {record(1), record(2), record(3), record(4), record(5)},
         3,
         true,
         {"11.... 1", "212... 2", "3123.. 3", "41234. 4", "21234. 2", "31234. 3", "41234. 4"}},
        {"fewer records than the count",
         {record(1), record(2)},
         4,
         true,
         {"11.... 1", "212... 2", "No frame left 3"}},
        {"a damaged ring frame",
         {record(1), record(2), record(3), test::flc_damaged(record(4))},
         3,
         true,
         {"11.... 1", "212... 2", "3123.. 3", "A frame record is damaged 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        flc::File file;
        ASSERT_EQ(flc::open_bytes(test::flc_file(6, 1, c.records, c.frames, 40, c.offsets), file),
                  flc::Result::OK);
        flc::Order order(file);
        EXPECT_EQ(order.frame(), 0u);
        // A header count of 0 still makes a pass of one frame.
        EXPECT_EQ(order.pass_frames(), static_cast<std::uint32_t>(std::max(1, c.frames)));
        flc::Image image;
        std::vector<std::string> got;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            flc::Result r = order.next(image);
            // On a failure the text takes the picture's place, and frame() is still noted: it
            // already names the frame that failed, 3 where only two records exist.
            got.push_back((r == flc::Result::OK ? picture(image) : flc::result_text(r)) + " " +
                          std::to_string(order.frame()));
            // Nothing is asked of the order after a failure. One that comes too early leaves the
            // list short, so the comparison below fails and prints both lists.
            if (r != flc::Result::OK) {
                break;
            }
        }
        EXPECT_EQ(got, c.steps);
    }
}

} // namespace
} // namespace tandemix
