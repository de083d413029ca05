// SPDX-License-Identifier: MIT
// tandemix ANIMATION.fli VOICE.voc: the player on a machine in real time.
#include "front/explain.h"
#include "front/player.h"
#include "platform/host/boot.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The run on a machine of its own, which is gone (terminal and audio given
// back) when this returns.
int run(int argc, char** argv)
{
    auto machine = tandemix::platform::boot_real_machine(
        {}, tandemix::platform::window_title("tandemix", argc > 1 ? argv[1] : nullptr));
    tandemix::platform::Machine::Scope scope(*machine);
    return tandemix::tandemix_main(argc, argv);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : argc), argv + argc);
    switch (tandemix::host_request(arguments)) {
    case tandemix::HostRequest::VERSION:
        std::printf("%s\n", tandemix::version_line().c_str());
        return 0;
    case tandemix::HostRequest::HELP:
        // The program's own usage text, as a run without arguments prints it.
        run(1, argv);
        return 0;
    case tandemix::HostRequest::RUN: break;
    }
    int status = run(argc, argv);
    std::string line = tandemix::explain_failure(status, arguments);
    if (!line.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    return status;
}
