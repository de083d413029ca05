// SPDX-License-Identifier: MIT
#include "api/api_output.h"

#include <cstring>

namespace tandemix::api {

FliError output_error(const OutputProblem& problem, const std::string& path)
{
    return FliError(FliCode::cant_create, path,
                    problem.host != 0 ? std::strerror(problem.host) : output_text(problem));
}

void check_output(const OutputProblem& problem, const std::string& path)
{
    if (problem) {
        throw output_error(problem, path);
    }
}

OutputRules output_rules(const WriteOptions& options)
{
    return {.signals =
                options.remove_on_end_signal ? EndSignals::while_writing : EndSignals::left_alone};
}

} // namespace tandemix::api
