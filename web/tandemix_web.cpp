// SPDX-License-Identifier: MIT
// The player in a web page: the page calls tandemix_web_run with the names of
// the two files it put in the in-memory file system, once per Play. The run
// is the desktop's, on a machine whose host is the page; an animation that
// begins as an FLC file (by its magic, whatever its name) is shown through
// anim_flc/ in the run's animation part (web/flc_show.h). The result (exit status
// and the host's failure line) goes back to the page.
#include "front/explain.h"
#include "front/player.h"
#include "platform/web/web_boot.h"
#include "web/decode_rate.h"
#include "web/flc_show.h"

#include <emscripten.h>
#include <string>
#include <vector>

EM_JS(void, web_run_result, (int status, const char* line),
      { Module.tandemixHost.runResult(status, UTF8ToString(line)); });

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
