// SPDX-License-Identifier: MIT
#include "tools/fli/output_rules.h"

#include "output/file_kind.h"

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
    // A null from irregular_kind becomes general words, so the message still names a kind.
    const char* kind = irregular_kind(mode);
    return kind != nullptr ? kind : "not a regular file";
}

} // namespace

bool has_input_extension(const std::string& name)
{
    static const char* const extensions[] = {
        ".png", ".gif", ".jpg", ".jpeg", ".apng", ".webp", ".bmp",  ".mp4",
        ".m4v", ".mov", ".mkv", ".webm", ".avi",  ".mpg",  ".mpeg", ".ogv",
    };
    std::string extension = std::filesystem::path(name).extension().string();
    // The lambda takes an unsigned char because tolower is undefined for most negative values.
    // "A.GIF" gives ".gif" and matches; "a.gif.fli" gives ".fli" and does not.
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
    OutputTarget target;
    if (resolve_output(out, target)) {
        struct stat st {};
        // stat follows links, so a link to a folder or device is refused here, while a name with
        // nothing behind it passes.
        if (::stat(out.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            return ToolFailure(ToolError::output_not_file, out, kind_of(st.st_mode));
        }
    }
    if (output_is_input(out, inputs)) {
        return ToolFailure(ToolError::output_is_input, out);
    }
    return {};
}

ToolFailure refuse_outputs(const std::vector<std::string>& outs, const std::string& input)
{
    struct stat in {};
    // Without the input's identity there is nothing to compare, so the whole check, file types
    // included, is passed over.
    if (::stat(input.c_str(), &in) != 0) {
        return {};
    }
    for (const std::string& out : outs) {
        struct stat st {};
        if (::stat(out.c_str(), &st) != 0) {
            continue; // a new name, or one whose writing says what is wrong
        }
        // Comes before the type test, so an output that is the input is reported as such even when
        // it is no regular file. Device and inode together identify a file, so hard and symbolic
        // links match too.
        if (st.st_dev == in.st_dev && st.st_ino == in.st_ino) {
            return ToolFailure(ToolError::output_is_input, out);
        }
        if (!S_ISREG(st.st_mode)) {
            return ToolFailure(ToolError::output_not_file, out, kind_of(st.st_mode));
        }
    }
    return {};
}

ToolFailure refuse_input(const std::string& path)
{
    // An empty string from input_refusal stands for no objection and becomes an empty ToolFailure,
    // which callers test as false.
    std::string refusal = input_refusal(path);
    return refusal.empty() ? ToolFailure() : ToolFailure(ToolError::not_opened, path, refusal);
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
