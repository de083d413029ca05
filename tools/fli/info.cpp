// fli info FILE...: header fields, frame records, chunk statistics, problems.
#include "tools/fli/command.h"
#include "tools/fli/tool_machine.h"
#include "tools/fli/walk.h"

#include <cstdio>
#include <map>

namespace tandemix::fli {

namespace {

constexpr const char* USAGE = "FILE...";

// One speed step: 65/256 of a BIOS tick of 65,536 / 1,193,182 seconds.
constexpr double STEP_MS = 65.0 / 256.0 * 65536.0 / 1193182.0 * 1000.0;

void print_file(const std::string& path, const FileInfo& f)
{
    const AnimHeader& h = f.header;
    std::printf("%s\n", path.c_str());
    std::printf("  size %u (file %d bytes), frames %u, %u x %u, depth %u, flags %u\n", h.size,
                f.file_bytes, h.frames, h.width, h.height, h.depth, h.flags);
    std::printf("  speed %d (%.1f ms a frame)\n", h.speed, h.speed > 0 ? h.speed * STEP_MS : 0.0);
    std::printf("  frame     offset   size  chunks\n");
    std::map<std::uint16_t, int> kinds;
    std::map<std::uint16_t, std::uint64_t> kind_bytes;
    for (std::size_t i = 0; i < f.frames.size(); ++i) {
        const FrameInfo& fr = f.frames[i];
        bool ring = h.frames != 0 && i == h.frames;
        std::printf("  %5zu%s %9u %6u  %6d ", i + 1, ring ? "r" : " ", fr.offset, fr.size,
                    fr.chunks_field);
        for (const ChunkInfo& c : fr.chunks) {
            std::printf(" %s(%u)",
                        chunk_known(c.type) ? chunk_name(c.type)
                                            : ("kind " + std::to_string(c.type)).c_str(),
                        c.size);
            ++kinds[c.type];
            kind_bytes[c.type] += c.size;
        }
        std::printf("\n");
    }
    bool ring = h.frames != 0 && f.frames.size() > h.frames && f.frames[h.frames].read == RC_OK;
    std::printf("  ring frame: %s\n", ring ? "present" : "absent");
    std::printf("  chunks:");
    if (kinds.empty())
        std::printf(" none");
    for (const auto& [type, count] : kinds) {
        std::printf(" %s %d (%llu bytes)", chunk_name(type), count,
                    static_cast<unsigned long long>(kind_bytes[type]));
    }
    std::printf("\n");
    std::size_t problems = f.problems.size();
    for (const FrameInfo& fr : f.frames)
        problems += fr.problems.size();
    std::printf("  problems: %s\n", problems == 0 ? "none" : "");
    for (const std::string& p : f.problems)
        std::printf("    %s\n", p.c_str());
    for (std::size_t i = 0; i < f.frames.size(); ++i) {
        for (const std::string& p : f.frames[i].problems) {
            std::printf("    frame %zu: %s\n", i + 1, p.c_str());
        }
    }
}

int run(const std::vector<std::string>& args)
{
    if (wants_help(args)) {
        std::printf("usage: fli info %s\n\nPrints each file's header fields, the speed in "
                    "milliseconds, every frame record\n(offset, size, chunk count and chunks; "
                    "'r' marks the ring frame), whether the\nring frame is present, chunk "
                    "statistics and the problems found.\n",
                    USAGE);
        return 0;
    }
    if (args.empty()) {
        std::fprintf(stderr, "fli info: no file given (fli info --help)\n");
        return 2;
    }
    ToolMachine machine;
    int status = 0;
    for (const std::string& path : args) {
        FileInfo f = walk_file(path);
        if (f.open != RC_OK) {
            std::fprintf(stderr, "fli info: %s: %s\n", path.c_str(), message(f.open).c_str());
            status = 1;
            continue;
        }
        print_file(path, f);
    }
    return status;
}

const FliCommandRegistration registration{
    {"info", USAGE, "header, frame records, chunk statistics and problems of each file", run}};

} // namespace

} // namespace tandemix::fli
