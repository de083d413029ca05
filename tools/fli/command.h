// The `fli` tool's subcommands. Each source file of the tool registers its
// own with a static FliCommandRegistration.
#pragma once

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

std::vector<FliCommand>& commands();

struct FliCommandRegistration {
    explicit FliCommandRegistration(FliCommand command) { commands().push_back(command); }
};

} // namespace tandemix::fli
