// The outputs of the writers: a file is written under a temporary name beside
// its own and takes that name only once it is complete, so that a failure or
// a writer destroyed unfinished leaves whatever had the name as it was.
#pragma once

#include <filesystem>
#include <string>

namespace tandemix::api {

// A temporary name for the output, in a folder of its own made beside
// `path`, and the permissions the output gets: an existing regular file's
// own (it must be writable), else 0666 less the umask. FliError with
// cant_create for a folder, a file that cannot be written or a folder where
// nothing can be made.
struct TempOutput {
    std::string folder; // made for this output alone (0700)
    std::string temp;   // in `folder`; no file has it yet
    unsigned mode = 0;
    bool as_made = false; // `mode` is the one the writers' create gives (0666 less the umask)
};
TempOutput temp_output(const std::filesystem::path& path);

// Gives the complete temporary file its permissions and `path`'s name, and
// removes its folder: FliError with cant_create saying why.
void commit_output(const TempOutput& output, const std::filesystem::path& path);

// Removes the temporary file, if made, and its folder: for an output that
// is not finished.
void discard_output(const TempOutput& output);

// The host's text for an errno value.
std::string host_error(int error);

} // namespace tandemix::api
