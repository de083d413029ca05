// SPDX-License-Identifier: MIT
// The `fli` tool's subcommands and what they share. Each source file of the
// tool registers its own with a static FliCommandRegistration.
#pragma once

#include "sys/result.h"
#include "tools/fli/tool_error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tandemix::fli {

struct FliCommand {
    const char* name;
    const char* usage;   // the arguments, as shown in --help
    const char* summary; // one line
    // Runs with the arguments after the subcommand's name; the exit status.
    int (*run)(const std::vector<std::string>& args);
};

// Every registered subcommand, in registration order.
std::vector<FliCommand>& commands();

struct FliCommandRegistration {
    explicit FliCommandRegistration(FliCommand command) { commands().push_back(command); }
};

// True when a subcommand's arguments ask for its help (--help or -h) before
// any "--".
bool wants_help(const std::vector<std::string>& args);
// True when they ask for the version (--version) before any "--".
bool wants_version(const std::vector<std::string>& args);

// "fli VERSION", the project's one version number.
std::string version_line();

// One switch that a command takes, set to true when given.
struct Switch {
    const char* name; // "--summary"
    bool* given;
};

// Splits arguments that are file names and `switches` into `names`: "--"
// ends the options and "-" is a name. No failure, or what is wrong with the
// line (an unknown option, no file), for a status of 2.
ToolFailure file_arguments(const std::vector<std::string>& args,
                           const std::vector<Switch>& switches, std::vector<std::string>& names);

// The most memory that the pictures of an FLC file (and of `fli render`'s
// frames) may take: half of the physical memory, and at most half of the
// address space that the process may have (RLIMIT_AS) when that is limited.
std::uint64_t default_max_memory();
// Takes "--max-memory N" (before any "--") out of `args` into `limit`: N a
// number of bytes, with K, M, G or T (KiB, MiB, GiB, TiB) after it. No
// failure, or what is wrong with it, for a status of 2.
ToolFailure take_max_memory(std::vector<std::string>& args, std::uint64_t& limit);
// The option's lines in a command's help.
inline constexpr const char* MAX_MEMORY_HELP =
    "  --max-memory N  the most memory a picture may take, in bytes or with K, M,\n"
    "                  G or T after the number (KiB to TiB); by default half of\n"
    "                  the physical memory. A larger picture is refused (status 1)\n";
// "the picture needs 4.0 GiB (65535 x 65535), more than --max-memory 2.0 GiB"
// for an FLC file whose picture is over `limit` (or that the host refused).
std::string max_memory_text(std::uint64_t width, std::uint64_t height, std::uint64_t limit);

// The library's message for a result code; needs a current machine, whose
// static data hold the texts.
std::string message(ResultCode code);

} // namespace tandemix::fli
