// SPDX-License-Identifier: MIT
// Files that the fli commands write, made so that no failure loses a file:
// each is written under a temporary name in its own folder and renamed over
// its name only once it is complete. Until then a failure, an interruption
// (SIGINT, SIGTERM, SIGHUP) or a file-size limit leaves whatever had the name
// as it was and removes the temporary file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tandemix::fli {

// What is wrong with `out` as the file that a command writes from `inputs`
// (a wrong command line, exit status 2), or "": it names one of the inputs,
// has the extension of a format the tool reads (when `input_extensions`),
// or is something other than a regular file or a new name.
std::string refuse_output(const std::string& out, const std::vector<std::string>& inputs,
                          bool input_extensions);

// True when `name` has the extension of a format `fli make` reads.
bool has_input_extension(const std::string& name);

// The length of the file at `path` on the host, or -1 with `problem` set.
std::int64_t host_file_size(const std::string& path, std::string& problem);

class SafeOutput {
public:
    // Makes an empty temporary file beside `out`; problem() says why not.
    explicit SafeOutput(std::string out);
    // Removes the temporary file unless it was committed.
    ~SafeOutput();
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;

    // "" when the temporary file is there, else why not (naming `out`).
    const std::string& problem() const { return problem_; }
    const std::string& temp() const { return temp_; }

    // Renames the temporary file over `out`, with the permissions that `out`
    // had (new files: 0666 less the umask). "" or what went wrong.
    std::string commit();

    // After a write came short: why, in words with the host's error text
    // (a full disk, the file-size limit), found by writing one more byte
    // at the temporary file's end. "" when that byte goes.
    std::string write_failure() const;

private:
    std::string out_;
    std::string temp_;
    std::string problem_;
    unsigned mode_ = 0;
    bool committed_ = false;
};

// Why nothing can be made in `folder` (mkstemp's or mkdir's errno `error`),
// in words: a missing folder, not a folder, no write permission, a full disk.
std::string folder_problem(const std::string& folder, int error);

// The reason for a failed write with errno `error`, in words.
std::string write_error_text(int error);

} // namespace tandemix::fli
