// SPDX-License-Identifier: MIT
// A file written so that no failure loses the one it replaces: it is written
// under a temporary name in its target's folder, made exclusively (a link or
// file planted at that name makes the create fail instead of being followed
// or written through), and renamed over the target only once complete, with
// the permissions of the file it replaces. Until then a failure, or the
// object's destruction, leaves the target as it was and removes the
// temporary file. Nothing is synced to the disk: the guarantee holds against
// the program's failures, not the machine's.
#pragma once

#include "output/output_error.h"

#include <string>

namespace tandemix {

struct OutputRules {
    // The temporary file is made here, empty, for a writer that opens the
    // name itself with truncation (ffmpeg's). Otherwise only a free name is
    // chosen, and the writer makes the file: its create must be exclusive
    // (O_CREAT | O_EXCL, fopen's "x", the stand-in DOS's exclusive creates),
    // and fails if anything took the name meanwhile.
    bool make_file = false;
    // For a program, never a library: SIGINT, SIGTERM and SIGHUP (unless
    // ignored) remove the temporary file and end the program by the same
    // signal; SIGXFSZ is ignored, so that a file-size limit is a failed write;
    // the rename happens with the end signals blocked. Once installed, the
    // handlers stay for the process; one such output at a time.
    bool signals = false;
    // A link at the target's name lends the permissions of the file it names
    // to the new file that replaces the link; otherwise the new file has a new
    // file's permissions.
    bool mode_through_links = true;
};

class SafeOutput {
public:
    // Checks the target and its folder, and chooses the temporary name
    // beside it (and makes the file with `make_file`); problem() says why
    // not. No file has the name until the writer's create (or `make_file`).
    explicit SafeOutput(std::string target, OutputRules rules = {});
    // Removes the temporary file unless it was committed.
    ~SafeOutput();
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;

    // None when the temporary name is there to write; else a_folder, host
    // (a regular target that cannot be written, a name too long) or a
    // folder problem.
    const OutputProblem& problem() const { return problem_; }
    // The temporary name, "" after a problem. It is ".NAME.XXXXXX" beside
    // the target, so that a rename within one file system puts it in place.
    const std::string& temp() const { return temp_; }

    // Gives the complete temporary file the target's permissions (a new file
    // keeps those it was made with: 0666 less the umask) and renames it over
    // the target. None, or host (the chmod) or cannot_rename.
    OutputProblem commit();

    // After a write came short: why (disk_full, size_limit, cannot_write),
    // found by writing one byte more at the temporary file's end. None when
    // that byte goes.
    OutputProblem write_failure() const;

private:
    OutputProblem prepare();

    std::string target_;
    OutputRules rules_;
    std::string temp_;
    OutputProblem problem_;
    unsigned mode_ = 0;
    bool as_made_ = true; // a new file's permissions: no chmod at the commit
    bool committed_ = false;
};

} // namespace tandemix
