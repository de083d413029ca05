// The fli tool run as a user runs it, from the tests of this folder.
#pragma once

#include "tests/support/temp_dir.h"

#include <string>

namespace tandemix::test {

struct ToolRun {
    int status;
    std::string out, err;
};

// Runs `fli ARGUMENTS` through the shell, its output kept in files of `dir`.
ToolRun fli(const TempDir& dir, const std::string& arguments);

inline bool has(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace tandemix::test
