// SPDX-License-Identifier: MIT
#include "api/output.h"

#include "tandemix/fli.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tandemix::api {

std::string host_error(int error)
{
    return std::strerror(error);
}

TempOutput temp_output(const std::filesystem::path& path)
{
    TempOutput output;
    std::string out = path.string();
    struct stat target {};
    if (::lstat(out.c_str(), &target) == 0) {
        if (S_ISDIR(target.st_mode)) {
            throw FliError(FliCode::cant_create, out, "a folder");
        }
        if (S_ISREG(target.st_mode) && ::access(out.c_str(), W_OK) != 0) {
            throw FliError(FliCode::cant_create, out, host_error(errno));
        }
    }
    if (::stat(out.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
        output.mode = target.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        output.mode = 0666 & ~mask;
        output.as_made = true; // what the writer's create gives a new file
    }
    std::filesystem::path folder = path.parent_path();
    std::string pattern = ((folder.empty() ? std::filesystem::path(".") : folder) /
                           ("." + path.filename().string() + ".XXXXXX"))
                              .string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        throw FliError(FliCode::cant_create, out, host_error(errno));
    }
    // The name is the host's to choose; the file itself is made anew by the
    // writer, whose create must be exclusive (it fails on anything found at
    // the name, a link someone put there meanwhile too). Truncating the
    // empty file instead would cost a flush of the whole file at its close on
    // ext4 (its guard for files replaced by truncation), some 10% of writing
    // a short sequence.
    ::close(fd);
    ::unlink(name.data());
    output.temp = name.data();
    return output;
}

void commit_output(const TempOutput& output, const std::filesystem::path& path)
{
    if ((!output.as_made && ::chmod(output.temp.c_str(), static_cast<mode_t>(output.mode)) != 0) ||
        ::rename(output.temp.c_str(), path.c_str()) != 0) {
        throw FliError(FliCode::cant_create, path.string(), host_error(errno));
    }
}

void discard_output(const TempOutput& output)
{
    if (!output.temp.empty()) {
        ::unlink(output.temp.c_str());
    }
}

} // namespace tandemix::api
