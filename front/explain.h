// SPDX-License-Identifier: MIT
// The player's host side: what the command line asks of the host itself
// (help, version), and one line for standard error that says, in the host's
// terms, why a run failed. None of it changes what the program prints: it
// looks only at the exit status and at the files named (stat, errno, their
// first bytes), after the run. `fli render`, which runs the player in virtual
// time, says the same under its own name.
#pragma once

#include <string>
#include <vector>

namespace tandemix {

enum class HostRequest {
    RUN,     // the program's own run
    HELP,    // --help or -h: the usage text, status 0
    VERSION, // --version: version_line(), status 0
};

// --help, -h or --version as the only argument asks the host, unless a file
// of that name exists (then it is the animation's name, as typed).
HostRequest host_request(const std::vector<std::string>& arguments);

// "tandemix VERSION".
std::string version_line();

// The line, without its end, that says why a run with these arguments (the
// animation's name, then the voice's, if given) ended with `status`; empty
// when the status is no failure or there is nothing to add.
std::string explain_failure(int status, const std::vector<std::string>& arguments);
// The same line for another program that runs the player (`fli render`),
// begun with its name in place of "tandemix".
std::string explain_failure(int status, const std::vector<std::string>& arguments,
                            const std::string& program);

// A name as it is shown in a line: whole, or, when it is longer than the
// host can open, its start and its length.
std::string shown_name(const std::string& name);

} // namespace tandemix
