// SPDX-License-Identifier: MIT
#include "output/file_kind.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace tandemix {

// Puts a path's kind into words for a refusal, from its mode, its first bytes or the error of a
// new open. An empty string means there is nothing to say, so callers test for it instead of an
// error code. The functions share no state and look at the path anew on each call.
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
    // Taken before irregular_kind(), whose "a folder" therefore never shows up in this function's
    // text.
    if (S_ISDIR(st.st_mode)) {
        return std::strerror(EISDIR);
    }
    const char* kind = irregular_kind(st.st_mode);
    return kind == nullptr ? "not a regular file" : std::string(kind) + ", not a regular file";
}

std::string media_kind(const std::string& path)
{
    // Opened without waiting, and only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return "";
    }
    struct stat st {};
    // The longest signature below, the Creative one, is 19 letters and spaces plus 0x1A: 20 bytes.
    char head[20] = {};
    const ssize_t got =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::pread(fd, head, sizeof head, 0) : 0;
    ::close(fd);
    // Built with a length, so zero bytes are kept; a failed read gives an empty string, which
    // matches no signature.
    const std::string bytes(head, got > 0 ? static_cast<std::size_t>(got) : 0);
    auto starts = [&](std::string_view magic) { return bytes.starts_with(magic); };
    if (starts("Creative Voice File\x1A")) {
        return "a Creative Voice File";
    }
    // Bytes 4 to 7 hold the RIFF size, which varies, so they are not compared.
    if (starts("RIFF") && bytes.size() >= 12 && bytes.compare(8, 4, "WAVE") == 0) {
        return "a WAVE file";
    }
    if (starts("\x89PNG\r\n\x1A\n")) {
        return "a PNG image";
    }
    if (starts("GIF87a") || starts("GIF89a")) {
        return "a GIF image";
    }
    if (starts("\xFF\xD8\xFF")) {
        return "a JPEG image";
    }
    return "";
}

std::string not_animation_text(const std::string& path)
{
    std::string kind = media_kind(path);
    return kind.empty() ? "" : kind + ", not an animation";
}

std::string open_refusal(const std::string& path)
{
    // Without O_NONBLOCK, opening a pipe that has no writer would wait here.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return "";
    }
    const int error = errno;
    return error == ENOENT || error == ENOTDIR ? "" : std::strerror(error);
}

} // namespace tandemix
