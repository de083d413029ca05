// fli: read, check and make FLI animation files with the Tandemix library.
#include "tools/fli/command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace tandemix::fli {

namespace {

void print_help(std::FILE* out)
{
    std::fprintf(out, "usage: fli COMMAND ARGS...\n\ncommands:\n");
    auto list = commands();
    std::sort(list.begin(), list.end(), [](const FliCommand& a, const FliCommand& b) {
        return std::strcmp(a.name, b.name) < 0;
    });
    for (const FliCommand& c : list) {
        std::fprintf(out, "  fli %s %s\n      %s\n", c.name, c.usage, c.summary);
    }
    std::fprintf(out, "\nfli COMMAND --help shows one command's help.\n");
}

} // namespace

} // namespace tandemix::fli

int main(int argc, char** argv)
{
    using namespace tandemix::fli;
    if (argc < 2) {
        print_help(stderr);
        return 2;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        print_help(stdout);
        return 0;
    }
    for (const FliCommand& c : commands()) {
        if (std::strcmp(argv[1], c.name) == 0) {
            return c.run(std::vector<std::string>(argv + 2, argv + argc));
        }
    }
    std::fprintf(stderr, "fli: unknown command '%s' (fli --help lists them)\n", argv[1]);
    return 2;
}
