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
    // A folder of the writer's own beside the output (mode 0700), and the
    // file made in it: no one else can put a file or a symbolic link at the
    // name the writer's create opens (a create that truncates and follows
    // links), and the file is made anew, not truncated (on ext4 a truncated
    // file costs a flush of the whole file at its close).
    std::filesystem::path beside = path.parent_path();
    std::string pattern = ((beside.empty() ? std::filesystem::path(".") : beside) /
                           ("." + path.filename().string() + ".XXXXXX"))
                              .string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr) {
        throw FliError(FliCode::cant_create, out, host_error(errno));
    }
    output.folder = name.data();
    output.temp = (std::filesystem::path(output.folder) / path.filename()).string();
    return output;
}

void commit_output(const TempOutput& output, const std::filesystem::path& path)
{
    if ((!output.as_made && ::chmod(output.temp.c_str(), static_cast<mode_t>(output.mode)) != 0) ||
        ::rename(output.temp.c_str(), path.c_str()) != 0) {
        throw FliError(FliCode::cant_create, path.string(), host_error(errno));
    }
    ::rmdir(output.folder.c_str());
}

void discard_output(const TempOutput& output)
{
    if (!output.temp.empty()) {
        ::unlink(output.temp.c_str());
    }
    if (!output.folder.empty()) {
        ::rmdir(output.folder.c_str());
    }
}

} // namespace tandemix::api
