// fli frames FILE DIR: every frame record, ring frame included, as a PNG.
#include "anim/fli.h"
#include "anim/reader.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/screen.h"
#include "tools/fli/command.h"
#include "tools/fli/png.h"
#include "tools/fli/tool_machine.h"

#include <cstdio>
#include <filesystem>

namespace tandemix::fli {

namespace {

constexpr const char* USAGE = "FILE DIR";

int run(const std::vector<std::string>& args)
{
    if (wants_help(args)) {
        std::printf("usage: fli frames %s\n\nDecodes every frame record of FILE up to its end, "
                    "the ring frame included,\nand writes each picture to DIR as "
                    "frame_0001.png, frame_0002.png, ...: 320 x 200\nindexed PNGs whose palette "
                    "holds the 6-bit colours v as (v << 2) | (v >> 4).\nThe picture starts "
                    "black with an all-black palette.\n",
                    USAGE);
        return 0;
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "fli frames: expected FILE DIR (fli frames --help)\n");
        return 2;
    }
    const std::string& path = args[0];
    const std::string& dir = args[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "fli frames: cannot make %s: %s\n", dir.c_str(),
                     error.message().c_str());
        return 1;
    }
    ToolMachine machine;
    LocalRecord<AnimHeader> header;
    FarPtr path_text = machine.text(path);
    ResultCode handle = ptr_is_null(path_text) ? RC_NO_MEMORY : anim_open(path_text, header.far());
    if (handle < 0) {
        std::fprintf(stderr, "fli frames: %s: %s\n", path.c_str(), message(handle).c_str());
        return 1;
    }
    std::int32_t end = sys_seek(handle, 0, 2);
    sys_seek(handle, FLI_HEADER_BYTES, 0);
    FarPtr screen = scr_alloc_frame();
    if (ptr_is_null(screen)) {
        sys_close(handle);
        std::fprintf(stderr, "fli frames: %s\n", message(RC_NO_MEMORY).c_str());
        return 1;
    }
    const Screen s = *far_record<Screen>(screen);
    scr_clear(screen);
    mem_zero(s.palette, PALETTE_BYTES);
    int status = 0;
    int written = 0;
    while (sys_tell(handle) < end) {
        ResultCode r = anim_read_frame(handle, screen, 0);
        if (r != RC_OK) {
            std::fprintf(stderr, "fli frames: %s: frame %d: %s\n", path.c_str(), written + 1,
                         message(r).c_str());
            status = 1;
            break;
        }
        char name[32];
        std::snprintf(name, sizeof name, "frame_%04d.png", written + 1);
        std::string problem =
            write_png((std::filesystem::path(dir) / name).string(),
                      far_bytes(s.pixels, SCREEN_PIXELS), far_bytes(s.palette, PALETTE_BYTES));
        if (!problem.empty()) {
            std::fprintf(stderr, "fli frames: %s\n", problem.c_str());
            status = 1;
            break;
        }
        ++written;
    }
    scr_free(screen);
    sys_close(handle);
    std::printf("%s: %d frames written to %s\n", path.c_str(), written, dir.c_str());
    return status;
}

const FliCommandRegistration registration{
    {"frames", USAGE, "every frame, ring frame included, as indexed PNG files in DIR", run}};

} // namespace

} // namespace tandemix::fli
