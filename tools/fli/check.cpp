// fli check FILE...: reads and decodes every frame the player reads.
#include "anim/reader.h"
#include "sys/dos.h"
#include "sys/screen.h"
#include "tools/fli/command.h"
#include "tools/fli/tool_machine.h"

#include <cstdio>

namespace tandemix::fli {

namespace {

constexpr const char* USAGE = "FILE...";

// "" when every frame the player reads decodes, else the first failure.
std::string check_file(ToolMachine& machine, const std::string& path, std::string& summary)
{
    LocalRecord<AnimHeader> header;
    ResultCode handle = anim_open(machine.text(path), header.far());
    if (handle < 0) {
        return message(handle);
    }
    FarPtr screen = scr_alloc_frame();
    if (ptr_is_null(screen)) {
        sys_close(handle);
        return message(RC_NO_MEMORY);
    }
    scr_clear(screen);
    // Frame 1 to `frames` and the ring frame; a header count of 0 plays frame 1 alone.
    std::uint32_t records = header->frames == 0 ? 1u : header->frames + 1u;
    std::string failure;
    for (std::uint32_t i = 0; i < records; ++i) {
        ResultCode r = anim_read_frame(handle, screen, 0);
        if (r != RC_OK) {
            failure = "frame " + std::to_string(i + 1) +
                      (header->frames != 0 && i == header->frames ? " (the ring frame)" : "") +
                      ": " + message(r);
            break;
        }
    }
    scr_free(screen);
    sys_close(handle);
    summary = std::to_string(header->frames) + " frames" +
              (header->frames == 0 ? " (frame 1 alone is played)" : " and the ring frame");
    return failure;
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
        std::string failure = check_file(machine, path, summary);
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
