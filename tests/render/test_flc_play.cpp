// SPDX-License-Identifier: MIT
// flc_play, the loop that the web page and fli render play FLC files with:
// the period in clock units with the fractions carried, and whole playbacks
// in virtual time, the frames shown, their clock units and the test's counts.
#include "front/player.h"
#include "render/flc_play.h"
#include "sys/services.h"
#include "tests/anim_flc/flc_builder.h"
#include "tests/support/test_machine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tandemix {
namespace {

using test::FlcBytes;

FlcBytes record(std::uint8_t k)
{
    return test::flc_marked_frame(k);
}

// Half a day of clock units, less one.
constexpr std::uint64_t HALF_DAY = 0x1800B0 * 128 - 1;

TEST(FlcPeriod, FramesComeOnTheFirstUnitAtOrAfterTheirTime)
{
    // Clock units from frame 1 to frames 2, 3, 4 and 1001: the frame's time
    // (k x delay_us x 1,193,182 / 256,000,000 units) rounded up.
    struct Case {
        const char* name;
        std::uint64_t delay_us;
        std::vector<std::uint64_t> at; // after 1, 2, 3 and 1000 periods
    };
    const Case cases[] = {
        {"100 ms: 466.0867 units", 100'000, {467, 933, 1399, 466'087}},
        {"40 ms: 186.4347 units", 40'000, {187, 373, 560, 186'435}},
        {"0.1 ms: under a unit", 100, {1, 1, 2, 467}},
        // 359,200 dots at 25.175 MHz: 66.5018 units.
        {"speed 0: a retrace", 0, {67, 134, 200, 66'502}},
        // Half a day at most, so that the clock's start again at midnight
        // is told from a long wait.
        {"the longest speed",
         0xFFFF'FFFFull * 1000,
         {HALF_DAY, 2 * HALF_DAY, 3 * HALF_DAY, 1000 * HALF_DAY}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FlcPeriod period(c.delay_us);
        std::vector<std::uint64_t> at;
        std::uint64_t total = 0;
        for (int k = 1; k <= 1000; ++k) {
            total += static_cast<std::uint64_t>(period.next());
            if (k <= 3 || k == 1000) {
                at.push_back(total);
            }
        }
        EXPECT_EQ(at, c.at);
    }
}

// The frames shown (pixel 0) and the clock units from frame 1 to each.
class Recording final : public FlcScreen {
public:
    void show(const flc::Image& image) override
    {
        std::uint32_t now = tmr_now();
        if (shown.empty()) {
            first = now;
        }
        shown.push_back(image.pixels[0]);
        units.push_back(clock_units_since(first, now));
    }
    std::vector<int> shown;
    std::vector<std::int32_t> units;
    std::uint32_t first = 0;
};

// The test: on until `passes` passes are done; it keeps the counts it saw last.
thread_local std::uint64_t passes = 0;
thread_local std::vector<std::uint64_t> seen;
bool until_passes(std::uint64_t counter, std::uint64_t frames, std::uint64_t loops)
{
    seen = {counter, frames, loops};
    return loops < passes;
}

TEST(FlcPlay, PlaysTheOrderAtItsPeriodUntilTheTestStops)
{
    struct Case {
        const char* name;
        std::vector<FlcBytes> records;
        int frames;
        std::uint32_t speed_ms;
        bool through; // flc_play_through, else flc_play
        std::uint64_t passes;
        std::vector<int> shown;
        std::vector<std::int32_t> units; // from frame 1 to each frame shown
        ResultCode result;
        std::vector<std::uint64_t> seen; // the test's last counts
        std::int32_t ended = -1;         // units from frame 1 to the return, when checked
    };
    const Case cases[] = {
        {"two passes with a ring frame",
         {record(1), record(2), record(3), record(4)},
         3,
         100,
         false,
         2,
         {1, 2, 3, 4, 2, 3, 4},
         {0, 467, 933, 1399, 1865, 2331, 2797},
         RC_OK,
         {7, 3, 2}},
        {"no ring frame: from frame 1 again",
         {record(1), record(2), record(3)},
         3,
         100,
         false,
         2,
         {1, 2, 3, 1, 2, 3, 1},
         {0, 467, 933, 1399, 1865, 2331, 2797},
         RC_OK,
         {7, 3, 2}},
        {"count 0: frame 1 each pass",
         {record(1), record(2)},
         0,
         40,
         false,
         3,
         {1, 1, 1, 1},
         {0, 187, 373, 560},
         RC_OK,
         {4, 1, 3}},
        {"speed 0: a frame per retrace",
         {record(1), record(2), record(3)},
         2,
         0,
         false,
         1,
         {1, 2, 3},
         {0, 67, 134},
         RC_OK,
         {3, 2, 1}},
        {"a damaged ring frame",
         {record(1), record(2), record(3), test::flc_damaged(record(4))},
         3,
         100,
         false,
         5,
         {1, 2, 3},
         {0, 467, 933},
         RC_DAMAGED,
         {3, 3, 0}},
        {"once through: frame N held for its period",
         {record(1), record(2), record(3), record(4)},
         3,
         100,
         true,
         5,
         {1, 2, 3},
         {0, 467, 933},
         RC_OK,
         {3, 3, 0},
         1399},
        {"once through, stopped at once",
         {record(1), record(2)},
         2,
         100,
         true,
         0,
         {},
         {},
         RC_OK,
         {0, 2, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestMachine t;
        t.clock().set_step(20'000); // 20 us per clock reading
        flc::File file;
        ASSERT_EQ(flc::open_bytes(test::flc_file(6, 1, c.records, c.frames, c.speed_ms), file),
                  flc::Result::OK);
        passes = c.passes;
        Recording screen;
        ResultCode result = c.through ? flc_play_through(file, until_passes, screen)
                                      : flc_play(file, until_passes, screen);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(screen.shown, c.shown);
        EXPECT_EQ(screen.units, c.units);
        EXPECT_EQ(seen, c.seen);
        if (c.ended >= 0) {
            EXPECT_EQ(clock_units_since(screen.first, tmr_now()), c.ended);
        }
    }
}

} // namespace
} // namespace tandemix
