// SPDX-License-Identifier: MIT
// The outputs of the writers: a file is written under a temporary name beside
// its own and takes that name only once it is complete, so that a failure or
// a writer destroyed unfinished leaves whatever had the name as it was.
#pragma once

#include <filesystem>
#include <string>

namespace tandemix::api {

// A temporary name beside `path` that no file has (the writer's create must
// make it exclusively: O_EXCL, which links do not pass), and the permissions the
// output gets: an existing regular file's own (it must be writable), else
// 0666 less the umask. FliError with cant_create for a folder, a file that
// cannot be written or a folder where nothing can be made.
struct TempOutput {
    std::string temp;
    unsigned mode = 0;
    bool as_made = false; // `mode` is the one the writers' create gives (0666 less the umask)
};
TempOutput temp_output(const std::filesystem::path& path);

// Gives the complete temporary file its permissions and `path`'s name:
// FliError with cant_create saying why.
void commit_output(const TempOutput& output, const std::filesystem::path& path);

// Removes the temporary file, if made: for an output that is not finished.
void discard_output(const TempOutput& output);

// The host's text for an errno value.
std::string host_error(int error);

} // namespace tandemix::api
