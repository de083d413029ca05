// SPDX-License-Identifier: MIT
// The outputs of the API's writers and of tandemix::render: output/'s
// SafeOutput, with no signal handler unless a writer asks for them, its
// problems as FliError.
#pragma once

#include "output/safe_output.h"
#include "tandemix/fli.hpp"

#include <string>

namespace tandemix::api {

// FliError with cant_create for `path`: the host's text for the problem's
// errno, or the problem's words where the host gave none ("a folder").
FliError output_error(const OutputProblem& problem, const std::string& path);

// Throws output_error(problem, path) unless `problem` is none.
void check_output(const OutputProblem& problem, const std::string& path);

// The rules of a writer's output: the end signals left alone, or with
// `remove_on_end_signal` handled while it is written (while_writing).
OutputRules output_rules(const WriteOptions& options);

} // namespace tandemix::api
