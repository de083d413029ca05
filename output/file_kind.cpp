// SPDX-License-Identifier: MIT
#include "output/file_kind.h"

#include <sys/stat.h>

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

} // namespace tandemix
