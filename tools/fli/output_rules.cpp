// SPDX-License-Identifier: MIT
#include "tools/fli/output_rules.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace tandemix::fli {

namespace {

const char* kind_of(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISFIFO(mode))
        return "a pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    return "not a regular file";
}

bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::filesystem::path normal(const std::string& name)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(name, error);
    return (error ? std::filesystem::path(name) : absolute).lexically_normal();
}

} // namespace

bool has_input_extension(const std::string& name)
{
    static const char* const extensions[] = {
        ".png", ".gif", ".jpg", ".jpeg", ".apng", ".webp", ".bmp",  ".mp4",
        ".m4v", ".mov", ".mkv", ".webm", ".avi",  ".mpg",  ".mpeg", ".ogv",
    };
    std::string extension = std::filesystem::path(name).extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return std::any_of(std::begin(extensions), std::end(extensions),
                       [&](const char* e) { return extension == e; });
}

ToolFailure refuse_output(const std::string& out, const std::vector<std::string>& inputs,
                          bool input_extensions)
{
    if (out.empty()) {
        return ToolFailure(ToolError::output_unnamed);
    }
    if (input_extensions && has_input_extension(out)) {
        return ToolFailure(ToolError::output_input_kind, out);
    }
    struct stat target {};
    bool exists = ::lstat(out.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode) && !S_ISLNK(target.st_mode)) {
        return ToolFailure(ToolError::output_not_file, out, kind_of(target.st_mode));
    }
    for (const std::string& input : inputs) {
        struct stat seen {};
        struct stat link {};
        bool same = normal(input) == normal(out);
        if (!same && exists) {
            same = (::stat(input.c_str(), &seen) == 0 && same_file(seen, target)) ||
                   (::lstat(input.c_str(), &link) == 0 && same_file(link, target));
        }
        if (same) {
            return ToolFailure(ToolError::output_is_input, out);
        }
    }
    return {};
}

std::int64_t host_file_size(const std::string& path, ToolFailure& problem)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        problem = ToolFailure(ToolError::not_measured, path, std::strerror(errno));
        return -1;
    }
    return static_cast<std::int64_t>(st.st_size);
}

} // namespace tandemix::fli
