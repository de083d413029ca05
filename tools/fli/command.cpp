// SPDX-License-Identifier: MIT
#include "tools/fli/command.h"

#include "sys/far.h"
#include "walk/flc_walk.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>

namespace tandemix::fli {

// The list is a function-local static, built on the first call, so registrations in other source
// files can add to it during static initialisation whatever order those files are initialised in.
std::vector<FliCommand>& commands()
{
    static std::vector<FliCommand> all;
    return all;
}

#ifndef TANDEMIX_VERSION
#define TANDEMIX_VERSION "unknown"
#endif

namespace {

// Compares whole arguments without knowing which are values, so a "--help" that follows
// "--max-memory" still counts as a request for help.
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
    // There is no short form, so the long name fills both places.
    return asks(args, "--version", "--version");
}

std::string version_line()
{
    return std::string("fli ") + TANDEMIX_VERSION;
}

// Switches and names met before an unknown option stay set when the failure is returned.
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

std::uint64_t default_max_memory()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_bytes = ::sysconf(_SC_PAGE_SIZE);
    // Half of the physical memory: 4194304 pages of 4096 bytes are 16 GiB, which gives 8 GiB. When
    // either value is unavailable the limit starts at 1 GiB.
    std::uint64_t limit =
        pages > 0 && page_bytes > 0
            ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_bytes) / 2
            : std::uint64_t{1} << 30;
    struct rlimit space {};
    if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
        limit = std::min<std::uint64_t>(limit, space.rlim_cur / 2);
    }
    return limit;
}

// Must run before the command's own parser, which would refuse "--max-memory" as unknown. Without
// the option `limit` keeps the caller's value; when it is repeated, the last one wins.
ToolFailure take_max_memory(std::vector<std::string>& args, std::uint64_t& limit)
{
    for (std::size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
        if (args[i] != "--max-memory") {
            continue;
        }
        if (i + 1 >= args.size()) {
            return ToolFailure(ToolError::needs_value, args[i]);
        }
        const std::string value = args[i + 1];
        char* end = nullptr;
        errno = 0;
        const double number = std::strtod(value.c_str(), &end);
        double scale = 1;
        // Only a single character left after the number is taken as a unit, in either case: "2G"
        // finds index 2, so 2 x 1024^3 = 2147483648. An unknown letter scales to 0 and fails the
        // range check below; "2GB" fails because text remains.
        if (end != value.c_str() && *end != '\0' && end[1] == '\0') {
            const auto unit = static_cast<char>(std::toupper(static_cast<unsigned char>(*end)));
            const std::string units = "KMGT";
            const std::size_t at = units.find(unit);
            scale = at == std::string::npos ? 0 : std::pow(1024.0, static_cast<double>(at + 1));
            ++end;
        }
        const double bytes = number * scale;
        // The negated comparison also rejects NaN, the upper bound keeps the cast to 64 bits
        // defined, and the leading digit rules out signs, spaces and "inf".
        if (value.empty() || *end != '\0' || errno != 0 || !(bytes >= 1) || bytes > 0x1p63 ||
            !std::isdigit(static_cast<unsigned char>(value[0]))) {
            return ToolFailure(ToolError::bad_value, args[i], value);
        }
        limit = static_cast<std::uint64_t>(bytes);
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
                   args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
        // The next argument has moved into this slot. At 0 the unsigned index wraps, and the
        // loop's increment brings it back to 0.
        --i;
    }
    return {};
}

std::string max_memory_text(std::uint64_t width, std::uint64_t height, std::uint64_t limit)
{
    return picture_memory_text(width, height, limit, "--max-memory");
}

std::string message(ResultCode code)
{
    return std::string(far_text(anim_result_text(code)));
}

} // namespace tandemix::fli
