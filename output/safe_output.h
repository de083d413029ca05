// SPDX-License-Identifier: MIT
// A file written so that no failure loses the one it replaces: it is written
// under a temporary name in its target's folder, made exclusively (a link or
// file planted at that name makes the create fail instead of being followed
// or written through), and renamed over the target only once complete, with
// the permissions of the file it replaces. Until then a failure, or the
// object's destruction, leaves the target as it was and removes the
// temporary file. Nothing is synced to the disk: the guarantee holds against
// the program's failures, not the machine's.
//
// The target is a regular file or a new name. A symbolic link is written
// through: the link stays, and the file at the end of its chain is replaced
// (a dangling link's is made). A folder, device, pipe or socket, there or at
// the end of the links, is refused before anything is made.
#pragma once

#include "output/output_error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tandemix {

// What becomes of a temporary file when an end signal (SIGINT, SIGTERM,
// SIGHUP) ends the program while it is there.
enum class EndSignals : std::uint8_t {
    // Nothing is installed: the signal does what the program made it do, and
    // a temporary file left behind has the stale form (remove_stale_temporaries). A
    // library's default: it leaves the program's signals alone.
    left_alone,
    // For a program, never a library: the end signals (unless ignored)
    // remove the temporary file and end the program by the same signal;
    // SIGXFSZ is ignored, so that a file-size limit is a failed write; the
    // rename happens with the end signals blocked. Installed at the first
    // such output, the handlers stay for the process.
    program,
    // For a library's objects in a program that may not handle the signals
    // (the Python module's writers): while such outputs are pending, each end
    // signal whose disposition was the default when the first was made
    // removes their temporary files and then ends the program as the default
    // does. When the last is done, each disposition is put back as it was,
    // unless the program changed it meanwhile. One that is not the default
    // (Python's SIGINT, a handler of the program's, an ignored signal) is
    // left alone, and so is the signal mask.
    while_writing,
};

struct OutputRules {
    // The temporary file is made here, empty, for a writer that opens the
    // name itself with truncation (ffmpeg's). Otherwise only a free name is
    // chosen, and the writer makes the file: its create must be exclusive
    // (O_CREAT | O_EXCL, fopen's "x", the stand-in DOS's exclusive creates),
    // and fails if anything took the name meanwhile.
    bool make_file = false;
    EndSignals signals = EndSignals::left_alone;
};

// What writing a name replaces: the name itself, or the last name of the
// chain of symbolic links there.
struct OutputTarget {
    std::string path;    // the name that the complete file is renamed to
    bool exists = false; // a regular file is there
    unsigned mode = 0;   // its st_mode, when it exists
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// Follows the links at `name` (every link of the chain, each read relative
// to its own folder) into `target`. None, or why `name` cannot be written:
// what it names is a folder, a device, a pipe or a socket (a_folder,
// a_device, a_pipe, a_socket), or the links loop (host, ELOOP).
OutputProblem resolve_output(const std::string& name, OutputTarget& target);

// True when writing `name` would replace one of `inputs`: the same name
// written another way, or the same file reached through links at either
// name or by a hard link.
bool output_is_input(const std::string& name, const std::vector<std::string>& inputs);

// A temporary file whose writer is gone, found by remove_stale_temporaries.
struct StaleFile {
    std::string path;
    long pid = 0;  // the process that made it
    int error = 0; // 0 when it was removed, else unlink's errno
};

// True when `name` (a name in a folder, no folder part) has the form of a
// temporary file, ".NAME.tandemix-PID-XXXXXX", with its writer's process id
// in `pid`.
bool temporary_name(const std::string& name, long& pid);

// Removes the temporary files in `folder` (not below it) that their writer
// left behind: regular files named in the temporary form whose process no
// longer runs on this host. Lists each in name order; `error` is the errno
// when the folder cannot be read, else 0. A file of a process that runs, or
// of one this process cannot tell of, is never touched.
std::vector<StaleFile> remove_stale_temporaries(const std::string& folder, int& error);

class SafeOutput {
public:
    // Checks the target and its folder, and chooses the temporary name
    // beside what the target names (and makes the file with `make_file`);
    // problem() says why not. No file has the name until the writer's
    // create (or `make_file`).
    explicit SafeOutput(std::string target, OutputRules rules = {});
    // Removes the temporary file unless it was committed.
    ~SafeOutput();
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;

    // None when the temporary name is there to write; else what
    // resolve_output refuses, host (a regular target that cannot be
    // written, a name too long) or a folder problem.
    const OutputProblem& problem() const { return problem_; }
    // The temporary name, "" after a problem: ".NAME.tandemix-PID-XXXXXX"
    // beside the file to replace, NAME its name (cut to fit a file name's
    // 255 bytes), PID this process's id and XXXXXX six letters or digits at
    // random, so that a rename within one file system puts it in place and
    // remove_stale_temporaries knows it when PID is gone.
    const std::string& temp() const { return temp_; }
    // The name that the commit replaces: the target, or the end of its links.
    const std::string& replaced() const { return replaced_; }

    // Gives the complete temporary file the permissions of the file it
    // replaces (a new file keeps those it was made with: 0666 less the
    // umask) and renames it over that file. None, or host (the chmod) or
    // cannot_rename.
    OutputProblem commit();

    // After a write came short: why (disk_full, size_limit, cannot_write),
    // found by writing one byte more at the temporary file's end. None when
    // that byte goes.
    OutputProblem write_failure() const;

private:
    OutputProblem prepare();
    // Out of the end signals' reach: the name, and the handlers it holds.
    void release_slot();
    void disarm();

    std::string target_;
    OutputRules rules_;
    std::string replaced_;
    std::string temp_;
    OutputProblem problem_;
    unsigned mode_ = 0;
    bool as_made_ = true; // a new file's permissions: no chmod at the commit
    bool committed_ = false;
    int slot_ = -1;       // where the end signals find the name, or -1
    bool scoped_ = false; // holds the while_writing handlers
};

} // namespace tandemix
