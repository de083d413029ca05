// SPDX-License-Identifier: MIT
// fli: read, check and make FLI animation files with the Tandemix library.
#include "tools/fli/command.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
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
    std::fprintf(out, "\nfli help COMMAND (or fli COMMAND --help) shows one command's help;\n"
                      "fli --version (or fli COMMAND --version) the version.\n");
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

const FliCommand* find_command(const char* name)
{
    for (const FliCommand& c : commands()) {
        if (std::strcmp(name, c.name) == 0)
            return &c;
    }
    return nullptr;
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
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s\n", version_line().c_str());
        return 0;
    }
    // fli help [COMMAND]: the tool's help, or the command's own.
    const bool help = std::strcmp(argv[1], "help") == 0;
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
        (help && argc == 2)) {
        print_help(stdout);
        return 0;
    }
    if (help && argc > 3) {
        std::fprintf(stderr, "fli help: one command at most (fli help COMMAND)\n");
        return 2;
    }
    const char* name = help ? argv[2] : argv[1];
    const FliCommand* command = find_command(name);
    if (command == nullptr) {
        std::fprintf(stderr, "fli: unknown command '%s' (fli --help lists them)\n", name);
        return 2;
    }
    if (help) {
        return command->run({"--help"});
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    if (!wants_help(args) && wants_version(args)) {
        std::printf("%s\n", version_line().c_str());
        return 0;
    }
    if (std::any_of(argv + 2, argv + argc, name_too_long)) {
        return 1;
    }
    // Memory that the host refuses ends the command, never the process by
    // an abort: what it made is unwound (a temporary file is removed).
    try {
        return command->run(args);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "fli %s: out of memory: the host cannot give what the command needs\n",
                     command->name);
        return 1;
    }
}
