// SPDX-License-Identifier: MIT
// The files that the fli commands write: what OUT may be, and output/'s
// SafeOutput with the tool's rules, so that no failure loses a file. Each is
// written under a temporary name in its own folder and renamed over its name
// only once it is complete. Until then a failure, an interruption (SIGINT,
// SIGTERM, SIGHUP) or a file-size limit leaves whatever had the name as it
// was and removes the temporary file.
#pragma once

#include "output/safe_output.h"
#include "tools/fli/tool_error.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tandemix::fli {

// What is wrong with `out` as the file that a command writes from `inputs`
// (a wrong command line, exit status 2), or none: it names one of the inputs
// (by name, hard link or symbolic link), has the extension of a format the
// tool reads (when `input_extensions`), or is, or links to, something other
// than a regular file or a new name.
ToolFailure refuse_output(const std::string& out, const std::vector<std::string>& inputs,
                          bool input_extensions);

// The same for many files that one command writes from `input` (the
// pictures of fli frames), cheaply: one look at each name, none of which
// may be, or link to, the input or something other than a regular file.
ToolFailure refuse_outputs(const std::vector<std::string>& outs, const std::string& input);

// What is wrong with `path` as a file to read (a folder, device, pipe or
// socket, through its links: reading one would wait or mean nothing), or
// none; a name that cannot be looked at is left to the opener's words.
ToolFailure refuse_input(const std::string& path);

// True when `name` has the extension of a format `fli make` reads.
bool has_input_extension(const std::string& name);

// The length of the file at `path` on the host, or -1 with `problem` set.
std::int64_t host_file_size(const std::string& path, ToolFailure& problem);

// The rules of the tool's outputs: the end signals remove the temporary
// file. `make_file` for a writer that opens the name itself (ffmpeg's).
constexpr OutputRules tool_rules(bool make_file = false)
{
    return {.make_file = make_file, .signals = EndSignals::program};
}

} // namespace tandemix::fli
