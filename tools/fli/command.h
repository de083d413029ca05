// SPDX-License-Identifier: MIT
// The `fli` tool's subcommands and what they share. Each source file of the
// tool registers its own with a static FliCommandRegistration.
#pragma once

#include "sys/result.h"
#include "tools/fli/tool_error.h"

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

// The library's message for a result code; needs a current machine, whose
// static data hold the texts.
std::string message(ResultCode code);

} // namespace tandemix::fli
