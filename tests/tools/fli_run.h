// SPDX-License-Identifier: MIT
// The fli tool run as a user runs it, from the tests of this folder.
#pragma once

#include "tests/support/temp_dir.h"

#include <string>
#include <vector>

namespace tandemix::test {

struct ToolRun {
    int status;
    std::string out, err;
};

// Runs `fli ARGUMENTS` through the shell, its output kept in files of `dir`.
ToolRun fli(const TempDir& dir, const std::string& arguments);

// Runs a shell command, its output kept in files of `dir`; its standard
// output, and its exit status in `status` when given.
std::string shell(const TempDir& dir, const std::string& command, int* status = nullptr);

// The end of the last picture or sound packet of `dir`'s `file`, in seconds,
// as ffprobe reads it.
double media_end_seconds(const TempDir& dir, const std::string& file);

// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

inline bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace tandemix::test
