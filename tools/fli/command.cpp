// SPDX-License-Identifier: MIT
#include "tools/fli/command.h"

#include "sys/far.h"

namespace tandemix::fli {

std::vector<FliCommand>& commands()
{
    static std::vector<FliCommand> all;
    return all;
}

#ifndef TANDEMIX_VERSION
#define TANDEMIX_VERSION "unknown"
#endif

namespace {

bool asks(const std::vector<std::string>& args, const char* option, const char* short_option)
{
    for (const std::string& a : args) {
        if (a == "--")
            return false;
        if (a == option || a == short_option)
            return true;
    }
    return false;
}

} // namespace

bool wants_help(const std::vector<std::string>& args)
{
    return asks(args, "--help", "-h");
}

bool wants_version(const std::vector<std::string>& args)
{
    return asks(args, "--version", "--version");
}

std::string version_line()
{
    return std::string("fli ") + TANDEMIX_VERSION;
}

ToolFailure file_arguments(const std::vector<std::string>& args,
                           const std::vector<Switch>& switches, std::vector<std::string>& names)
{
    bool options_end = false;
    for (const std::string& a : args) {
        if (options_end || a.empty() || a[0] != '-' || a == "-") {
            names.push_back(a);
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        bool known = false;
        for (const Switch& s : switches) {
            if (a == s.name) {
                *s.given = true;
                known = true;
            }
        }
        if (!known) {
            return ToolFailure(ToolError::unknown_option, a);
        }
    }
    return names.empty() ? ToolFailure(ToolError::no_file) : ToolFailure();
}

std::string message(ResultCode code)
{
    return std::string(far_text(anim_result_text(code)));
}

} // namespace tandemix::fli
