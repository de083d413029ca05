// SPDX-License-Identifier: MIT
// The fli tool's failures: the words of codes that no run of the tool here
// makes, each with its details in place.
#include "tools/fli/tool_error.h"

#include <cerrno>

#include <gtest/gtest.h>

#include <string>

namespace tandemix::fli {
namespace {

// Each failure is built directly from its code and details and then asked for text(), which is
// compared as a whole sentence. A change of wording, of the order of the details or of a number's
// form therefore fails here. No file is opened and no command run, so conditions such as a full
// disk need no setting up.
TEST(ToolFailure, EachCodeSaysItsWordsWithItsDetails)
{
    struct Case {
        const char* name;
        // The media failure in the last row goes into this same ToolFailure field, so its words
        // must survive that step.
        ToolFailure failure;
        std::string text;
    };
    // Frame numbers are printed as they are passed: 2 reads "frame 2", with nothing added.
    const Case cases[] = {
        {"no safe-output problem", output_failure("o.fli", OutputProblem{}), ""},
        {"a safe-output problem", output_failure("o.fli", write_problem(ENOSPC)),
         "o.fli: the disk is full (No space left on device)"},
        {"a value", ToolFailure(ToolError::bad_value, "--fps", "fast"),
         "bad value for --fps: fast"},
        {"frames' range", ToolFailure(ToolError::frames_frame_value, "--last", "0"),
         "--last takes a frame number from 1 to 65536, not '0'"},
        {"an FLI speed", ToolFailure(ToolError::fli_speed_value, 40000L),
         "--speed takes a whole number from 0 to 32767, not '40000'"},
        {"a long side", ToolFailure(ToolError::side_too_long, "a.png", 40000u, 20u, 32766u),
         "a.png: 40000 x 20 pixels; an FLC file takes 32766 pixels a side at most"},
        {"a frame's size",
         ToolFailure(ToolError::frame_wrong_size, "a.gif", std::size_t{2}, 321u, 200u),
         "a.gif: frame 2: 321 x 200 pixels; every image must be 320 x 200"},
        {"a frame write",
         ToolFailure(ToolError::frame_write_failed, "o.fli", std::size_t{9}, "File too short"),
         "o.fli: frame 9: File too short"},
        {"a media failure", MediaFailure(MediaError::no_picture, "a.mkv"),
         "a.mkv: no picture in it"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.failure.text(), c.text) << c.name;
        // A failure tests true exactly when it has words. The first row, built from a default
        // OutputProblem, is the one that must test false.
        EXPECT_EQ(static_cast<bool>(c.failure), !c.text.empty()) << c.name;
    }
}

} // namespace
} // namespace tandemix::fli
