// SPDX-License-Identifier: MIT
// The player in a web page: the page calls tandemix_web_run with the names of
// the two files it put in the in-memory file system, once per Play. The run
// is the desktop's, on a machine whose host is the page; an animation that
// begins as an FLC file (by its magic, whatever its name) is shown through
// anim_flc/ in the run's animation part (web/flc_show.h). The result (exit status
// and the host's failure line) goes back to the page. Before Play the page
// shows the animation's first frame (tandemix_web_first_frame).
#include "front/explain.h"
#include "front/player.h"
#include "platform/web/web_boot.h"
#include "web/decode_rate.h"
#include "web/first_frame.h"
#include "web/flc_show.h"

#include <emscripten.h>
#include <optional>
#include <string>
#include <vector>

EM_JS(void, web_run_result, (int status, const char* line),
      { Module.tandemixHost.runResult(status, UTF8ToString(line)); });
EM_JS(void, web_first_frame_show, (const void* rgba, unsigned width, unsigned height), {
    Module.tandemixPage.onFirstFrame(HEAPU8.slice(rgba, rgba + width * height * 4), width, height);
});

extern "C" EMSCRIPTEN_KEEPALIVE int tandemix_web_run(const char* animation, const char* voice)
{
    std::vector<std::string> arguments{animation, voice};
    const bool flc = tandemix::web::is_flc_file(animation);
    int status = 0;
    {
        auto machine = tandemix::platform::boot_web_machine();
        tandemix::platform::Machine::Scope scope(*machine);
        status = flc ? tandemix::tandemix_run(arguments, tandemix::web::flc_play_while_voice)
                     : tandemix::tandemix_run(arguments);
    }
    std::string line = flc && status == tandemix::EXIT_PLAYBACK_FAILED
                           ? tandemix::web::explain_flc_failure(arguments[0])
                           : tandemix::explain_failure(status, arguments);
    web_run_result(status, line.c_str());
    return status;
}

// Hands the page frame 1 of the FLI or FLC file at `path` (the page's
// onFirstFrame(rgba, width, height)) and returns 1, or 0 when it cannot be
// decoded; no sound and no run are needed.
extern "C" EMSCRIPTEN_KEEPALIVE int tandemix_web_first_frame(const char* path)
{
    std::optional<tandemix::web::Picture> picture = tandemix::web::first_frame(path);
    if (!picture) {
        return 0;
    }
    web_first_frame_show(picture->rgba.data(), picture->width, picture->height);
    return 1;
}

// Frames per second of reading and decoding the FLI or FLC file at `path`,
// `passes` times over (0 when it cannot be read): the browser's side of the
// figure.
extern "C" EMSCRIPTEN_KEEPALIVE double tandemix_web_decode_rate(const char* path, int passes)
{
    tandemix::web::DecodeRate rate = tandemix::web::measure_decode_rate(path, passes);
    return rate.frames == 0 || rate.seconds <= 0 ? 0
                                                 : static_cast<double>(rate.frames) / rate.seconds;
}

int main()
{
    return 0;
}
