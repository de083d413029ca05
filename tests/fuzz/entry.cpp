// SPDX-License-Identifier: MIT
#include "tests/fuzz/entry.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/mman.h>
#include <unistd.h>

namespace tandemix::fuzz {

namespace {

// Picks a path for each scratch file, trying an anonymous memory file first and a temporary
// directory second. That directory is made on first use, and its path sits in one static string
// shared with the exit handler, where empty means none exists yet.
std::string& folder()
{
    static std::string path;
    return path;
}

void remove_folder()
{
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
}

// The fallback: one folder for the whole process, removed at exit.
const std::string& own_folder()
{
    if (folder().empty()) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "tandemix-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("tandemix fuzz: mkdtemp");
            std::abort();
        }
        folder() = pattern;
        // The string behind folder() was constructed before this registration, so at exit the
        // handler runs before that string is destroyed.
        std::atexit(remove_folder);
    }
    return folder();
}

} // namespace

std::string scratch_file(const std::string& name)
{
    int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC);
    if (fd >= 0) {
        std::string path = "/proc/self/fd/" + std::to_string(fd);
        // Without /proc the name leads nowhere.
        if (::access(path.c_str(), R_OK | W_OK) == 0) {
            // The descriptor stays open, since the returned path resolves through it.
            return path;
        }
        ::close(fd);
    }
    return own_folder() + "/" + name;
}

void abort_on_fault(const char* target, const std::string& fault)
{
    if (!fault.empty()) {
        std::fprintf(stderr, "%s: %s\n", target, fault.c_str());
        std::abort();
    }
}

} // namespace tandemix::fuzz
