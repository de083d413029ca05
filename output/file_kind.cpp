// SPDX-License-Identifier: MIT
#include "output/file_kind.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tandemix {

const char* irregular_kind(mode_t mode)
{
    if (S_ISDIR(mode)) {
        return "a folder";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISFIFO(mode)) {
        return "a pipe";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return nullptr;
}

std::string input_refusal(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return "";
    }
    if (S_ISREG(st.st_mode)) {
        return "";
    }
    const char* kind = irregular_kind(st.st_mode);
    return kind == nullptr ? "not a regular file" : std::string(kind) + ", not a regular file";
}

std::string open_refusal(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return "";
    }
    const int error = errno;
    return error == ENOENT || error == ENOTDIR ? "" : std::strerror(error);
}

} // namespace tandemix
