// SPDX-License-Identifier: MIT
// What goes wrong in making an output beside its target: one code, the host's
// errno and the folder concerned, put into words in one place (the table in
// output_error.cpp) by whoever shows them.
#pragma once

#include <string>

namespace tandemix {

enum class OutputError {
    none,
    host,                // the host's text alone: a target that cannot be written, a chmod
    a_folder,            // the target (through its links) is a folder
    a_device,            // ... a device
    a_pipe,              // ... a pipe (FIFO)
    a_socket,            // ... a socket
    no_folder,           // the folder to make the file in does not exist
    not_a_folder,        // the folder's path goes through something that is not a folder
    folder_not_writable, // no permission there, or a read-only file system
    cannot_make,         // nothing can be made in the folder, for another reason
    disk_full,           // ENOSPC, EDQUOT
    size_limit,          // EFBIG: the process's file-size limit
    cannot_write,        // a write failed for another reason
    cannot_rename,       // the complete file cannot take the target's name
};

struct OutputProblem {
    OutputError error = OutputError::none;
    int host = 0;       // errno; 0 where the host gave none
    std::string folder; // the folder that the words name (the folder codes only)

    explicit operator bool() const { return error != OutputError::none; }
};

// The problem in words, without the target's name; "" for none.
std::string output_text(const OutputProblem& problem);

// "NAME: " and the words, the way the fli tool shows a problem; "" for none.
std::string output_text(const std::string& name, const OutputProblem& problem);

// Why nothing can be made in `folder` (mkstemp's or mkdir's errno `error`):
// a missing folder, not a folder, no write permission, a full disk.
OutputProblem folder_problem(std::string folder, int error);

// Why a write failed with errno `error`: a full disk, the file-size limit or
// another reason.
OutputProblem write_problem(int error);

} // namespace tandemix
