// SPDX-License-Identifier: MIT
// The outputs of the API's writers and of tandemix::render: output/'s
// SafeOutput with its default rules (no signal handlers), its problems as
// FliError.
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

} // namespace tandemix::api
