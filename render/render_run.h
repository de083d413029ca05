// SPDX-License-Identifier: MIT
// The engine of `fli render` and of tandemix::render: an animation's whole
// run in virtual time, then written to a video, an animated picture or a
// sound file.
//
// An FLI file is run by the player itself (front/) on a machine whose display
// records the picture of every retrace and whose sound device records what
// the voice driver gives it. An FLC file, which the player refuses, is played
// at its own size by flc_play (render/flc_play.h), the loop that the web page
// plays FLC files with; with a voice, inside the player's own run
// (tandemix_main_with), so that the sound, the statuses and the lines are
// the player's in both. The file is made from those records
// afterwards: each picture held for the retraces it showed (or a frame per
// 1/fps s), the sound placed at the machine times the device played it.
//
// The engine prints nothing but progress (when asked); it writes through a
// MediaSink that the caller brings (the tool's from its media module, the
// API's linked in).
#pragma once

#include "media/media.h"
#include "render/render_error.h"
#include "sys/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tandemix::fli {

// The kind that `path`'s extension names (case ignored), or nothing.
std::optional<MediaKind> media_kind_of(const std::string& path);

// The longest run by default, in seconds, for a voice that repeats without end.
inline constexpr double RENDER_DEFAULT_SECONDS = 3600;

struct RenderJob {
    std::string animation;
    std::string voice; // "": the animation alone
    MediaKind kind = MediaKind::mp4;
    // 0: each picture held for the retraces it showed (a video at a variable
    // rate on the 70.086 Hz retraces); else a video frame every 1/fps s.
    double fps = 0;
    // The size: GIF and APNG of a 320 x 200 picture at 4:3 with square
    // pixels, 320 * scale x 240 * scale (viewers ignore an aspect hint);
    // videos of it 320 * scale x 200 * scale with pixels 5:6, shown at 4:3;
    // any other size scale x scale a pixel.
    int scale = 2;
    int loops = 0; // without a voice: passes of the player's loop; 0 once through
    double seconds = RENDER_DEFAULT_SECONDS; // the run stops at this machine time
    bool progress = false;                   // progress lines on standard error
    // The most memory the pictures may take (render_picture_bytes); a run
    // that needs more is refused with status 1.
    std::uint64_t max_memory = UINT64_MAX;
    // With `progress`: called in place of the engine's own progress lines,
    // with the stage ("playing", at each whole second of the run's machine
    // time; "writing", at most every 250 ms), the seconds done and, while
    // writing, the recording's length (0 while playing, which the engine
    // does not know ahead).
    std::function<void(const char* stage, double done_s, double total_s)> shown = nullptr;
    // The file's own pixels, each scale x scale and square, in every kind
    // (320 x 200 shows at 16:10).
    bool square = false;
};

// The size of the pictures that `job` writes of a `width` x `height`
// animation, and the shape of their pixels (sar_num:sar_den).
struct RenderPictureSize {
    int width = 0, height = 0;
    int sar_num = 1, sar_den = 1;
};
RenderPictureSize render_picture_size(const RenderJob& job, int width, int height);

// The memory of a run's pictures of `width` x `height` written as `job`
// asks (render_picture_size): the decoded picture and the two copies that
// the output keeps, and the scaled frame with the encoder's copy of it (4
// bytes a pixel, the sides made even).
std::uint64_t render_picture_bytes(const RenderJob& job, std::uint64_t width, std::uint64_t height);

// What the run came to.
struct RenderPlayed {
    // The player's exit status (front/player.h): EXIT_PLAYED when there is a
    // recording to write; 1 when there is none (the run showed nothing, or
    // the animation-only run of an FLI file whose frame count it shows
    // nothing of: walk/'s once_through_problem).
    int status = 0;
    // The player's lines after its credit screen ("Can't find file"), as the
    // player prints them on standard output; for an FLC file the same lines
    // for the voice's failures.
    std::string printed;
    // Why an FLC file cannot be played, the run made nothing or its pictures
    // need more than the job's max_memory (status 8 or 1); no failure
    // otherwise.
    RenderFailure problem;
    // The library's result code (sys/result.h) of an animation that cannot
    // be played (status 8); RC_OK otherwise.
    ResultCode code = RC_OK;
    bool stopped = false;        // the run passed `seconds` and was cut there
    std::uint64_t underruns = 0; // times the sound device ran dry
    double seconds = 0;          // the recording's length
};

struct RenderWritten {
    std::int64_t frames = 0; // pictures written
    std::string codecs;      // "h264, aac"
};

class RenderRun {
public:
    explicit RenderRun(RenderJob job);
    ~RenderRun();
    RenderRun(const RenderRun&) = delete;
    RenderRun& operator=(const RenderRun&) = delete;

    // Runs the animation (and voice) on a machine of its own; call once.
    const RenderPlayed& play();
    // Writes the recording to `path` through `sink` (a fresh one, not yet
    // opened), after a play() whose status was EXIT_PLAYED: no failure, or
    // the run's or the sink's failure that stopped it.
    RenderFailure write(MediaSink& sink, const std::string& path, RenderWritten& written);

private:
    struct State;
    std::unique_ptr<State> s_;
};

} // namespace tandemix::fli
