// SPDX-License-Identifier: MIT
// The outputs of the API's writers and of tandemix::render: output/'s
// SafeOutput, with no signal handler unless a writer asks for them, its
// problems as FliError.
#pragma once

#include "output/safe_output.h"
#include "tandemix/fli.hpp"

#include <cstdint>
#include <string>

namespace tandemix::api {

// The largest file that the writers make: what the header's 32-bit size
// counts, 4 GiB less a byte.
inline constexpr std::uint64_t FILE_LIMIT = 0xFFFFFFFF;

// The limit that the writers made on this thread from now on keep to, and
// its setter (which gives the one before): a test lowers it to reach the
// limit without writing 4 GiB.
std::uint64_t writer_file_limit();
std::uint64_t set_writer_file_limit(std::uint64_t bytes);

// "an FLI file holds at most 4.0 GiB (4,294,967,295 bytes); this frame would
// take it to 4,294,987,654 bytes": `format` "FLI" or "FLC", `what` "this
// frame would take it to" or the like.
std::string file_limit_text(const char* format, std::uint64_t limit, const std::string& what,
                            std::uint64_t would_be);

// FliError with cant_create for `path`: the host's text for the problem's
// errno, or the problem's words where the host gave none ("a folder").
FliError output_error(const OutputProblem& problem, const std::string& path);

// Throws output_error(problem, path) unless `problem` is none.
void check_output(const OutputProblem& problem, const std::string& path);

// The rules of a writer's output: the end signals left alone, or with
// `remove_on_end_signal` handled while it is written (while_writing).
OutputRules output_rules(const WriteOptions& options);

} // namespace tandemix::api
