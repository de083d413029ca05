// fli: read, check and make FLI animation files with the Tandemix library.
#include "tools/fli/command.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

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

// A name the host cannot open at all: longer than its path limit (PATH_MAX
// bytes, the terminator included). Such an argument is refused before any
// machine is made or any buffer sized for it.
bool name_too_long(const char* argument)
{
    std::size_t length = std::strlen(argument);
    if (length < PATH_MAX) {
        return false;
    }
    std::fprintf(
        stderr,
        "fli: %.40s... (%zu characters): File name too long (a name has at most %d characters)\n",
        argument, length, PATH_MAX - 1);
    return true;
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
            if (std::any_of(argv + 2, argv + argc, name_too_long)) {
                return 1;
            }
            return c.run(std::vector<std::string>(argv + 2, argv + argc));
        }
    }
    std::fprintf(stderr, "fli: unknown command '%s' (fli --help lists them)\n", argv[1]);
    return 2;
}
