// SPDX-License-Identifier: MIT
// The render engine's failures and the media layer's that it passes on: the
// words of codes whose failures no run here makes (an encoder that cannot
// start, a write that fails), each with its details in place, and a media
// failure's code kept when render passes it on.
#include "render/render_error.h"

#include <gtest/gtest.h>

#include <string>

namespace tandemix::fli {
namespace {

TEST(RenderFailure, EachCodeSaysItsWordsWithItsDetails)
{
    struct Case {
        const char* name;
        RenderFailure failure;
        std::string text;
    };
    const Case cases[] = {
        {"none", RenderFailure(), ""},
        {"none passed on", RenderFailure(MediaFailure()), ""},
        {"no wav sound", RenderFailure(RenderError::no_sound_for_wav),
         "the run played no sound, so there is nothing to write to a .wav file"},
        {"an FLC frame", RenderFailure(RenderError::flc_frame_failed, "Frame damaged", 12u),
         "Frame damaged at frame 12"},
        {"the FLC ring frame", RenderFailure(RenderError::flc_ring_failed, "Frame damaged"),
         "Frame damaged at the ring frame"},
        {"an encoder", MediaFailure(MediaError::encoder_not_started, "libx264", "Invalid argument"),
         "cannot start the libx264 encoder: Invalid argument"},
        {"the file",
         MediaFailure(MediaError::file_not_written, "/o/.a.mp4.1f2e3d", "Permission denied"),
         "cannot write /o/.a.mp4.1f2e3d: Permission denied"},
        {"a packet", MediaFailure(MediaError::writing_failed, "No space left on device"),
         "writing failed: No space left on device"},
        {"a frame read",
         MediaFailure(MediaError::frame_failed, "a.gif", std::int64_t{7}, "Invalid data"),
         "a.gif: frame 7: Invalid data"},
        {"the module",
         MediaFailure(MediaError::module_not_loaded_reading, "a.gif", "x.so: no file"),
         "a.gif: ffmpeg's libraries cannot be loaded (x.so: no file)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.failure.text(), c.text) << c.name;
        EXPECT_EQ(static_cast<bool>(c.failure), !c.text.empty()) << c.name;
    }
}

TEST(RenderFailure, APassedOnMediaFailureKeepsItsCode)
{
    RenderFailure f = MediaFailure(MediaError::end_not_written, "I/O error");
    EXPECT_EQ(f.code(), RenderError::passed_on);
    EXPECT_EQ(f.lower().code(), MediaError::end_not_written);
    EXPECT_EQ(f.text(), "writing the end failed: I/O error");
}

} // namespace
} // namespace tandemix::fli
