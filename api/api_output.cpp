// SPDX-License-Identifier: MIT
#include "api/api_output.h"

#include "walk/flc_walk.h"
#include "walk/fli_walk.h"

namespace tandemix::api {

namespace {

// Gives the writers their size limit and turns output problems into FliError. The limit is per
// thread, and a writer copies it when it opens its file, so a later change leaves that writer
// alone.
thread_local std::uint64_t file_limit = FILE_LIMIT;

} // namespace

std::uint64_t writer_file_limit()
{
    return file_limit;
}

std::uint64_t set_writer_file_limit(std::uint64_t bytes)
{
    // The old value goes back to the caller, who can set it again when done.
    const std::uint64_t before = file_limit;
    file_limit = bytes;
    return before;
}

std::string file_limit_text(const char* format, std::uint64_t limit, const std::string& what,
                            std::uint64_t would_be)
{
    return std::string("an ") + format + " file holds at most " + fli::memory_text(limit) + " (" +
           fli::grouped(limit) + " bytes); " + what + " " + fli::grouped(would_be) + " bytes";
}

FliError output_error(const OutputProblem& problem, const std::string& path)
{
    // The host's errno, where it gave one, makes the message its words.
    return problem.host != 0 ? FliError(FliCode::cant_create, path, "", problem.host)
                             : FliError(FliCode::cant_create, path, output_text(problem));
}

void check_output(const OutputProblem& problem, const std::string& path)
{
    // A problem converts to true, so a good output passes without building any error text.
    if (problem) {
        throw output_error(problem, path);
    }
}

OutputRules output_rules(const WriteOptions& options)
{
    // Left alone means that no handler is asked for.
    return {.signals =
                options.remove_on_end_signal ? EndSignals::while_writing : EndSignals::left_alone};
}

} // namespace tandemix::api
