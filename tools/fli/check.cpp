// fli check FILE...: reads and decodes every frame the player reads.
#include "tools/fli/command.h"
#include "tools/fli/tool_machine.h"
#include "tools/fli/walk.h"

#include <cstdio>

namespace tandemix::fli {

namespace {

constexpr const char* USAGE = "FILE...";

// "" when every frame the player reads decodes, else the first failure.
std::string check_file(const std::string& path, std::string& summary)
{
    FileInfo f = walk_file(path, Reach::as_played);
    if (f.open != RC_OK) {
        return message(f.open);
    }
    const std::uint16_t frames = f.header.frames;
    summary = std::to_string(frames) + " frames" +
              (frames == 0 ? " (frame 1 alone is played)" : " and the ring frame");
    for (std::size_t i = 0; i < f.frames.size(); ++i) {
        if (f.frames[i].read != RC_OK) {
            return "frame " + std::to_string(i + 1) +
                   (frames != 0 && i == frames ? " (the ring frame)" : "") + ": " +
                   message(f.frames[i].read);
        }
    }
    return "";
}

int run(const std::vector<std::string>& args)
{
    if (wants_help(args)) {
        std::printf("usage: fli check %s\n\nReads and decodes every frame that the player "
                    "reads (frames 1 to N and the\nring frame) of each file. Reports the first "
                    "failure of a file with the\nlibrary's message on standard error; exit "
                    "status 1 when any file failed.\n",
                    USAGE);
        return 0;
    }
    if (args.empty()) {
        std::fprintf(stderr, "fli check: no file given (fli check --help)\n");
        return 2;
    }
    ToolMachine machine;
    int status = 0;
    for (const std::string& path : args) {
        std::string summary;
        std::string failure = check_file(path, summary);
        if (failure.empty()) {
            std::printf("%s: ok, %s\n", path.c_str(), summary.c_str());
        } else {
            std::fprintf(stderr, "fli check: %s: %s\n", path.c_str(), failure.c_str());
            status = 1;
        }
    }
    return status;
}

const FliCommandRegistration registration{
    {"check", USAGE, "read and decode every frame the player reads; the first failure", run}};

} // namespace

} // namespace tandemix::fli
