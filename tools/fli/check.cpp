// SPDX-License-Identifier: MIT
// fli check FILE...: whether the player plays each file, and every problem
// that `fli info` finds in it, from the same walk.
#include "tools/fli/command.h"
#include "tools/fli/tool_machine.h"
#include "walk/flc_walk.h"
#include "walk/fli_walk.h"
#include "walk/verdict.h"

#include <cstdio>

namespace tandemix::fli {

namespace {

constexpr const char* USAGE = "FILE...";

// Exit statuses, from the best to the worst.
constexpr int CHECK_OK = 0;
constexpr int CHECK_PROBLEMS = 3; // plays, but breaks the format somewhere
constexpr int CHECK_UNPLAYABLE = 1;

// The numbers do not follow severity (1 is worse than 3), so a plain maximum would be wrong. Each
// status gets a rank instead: 0 for OK, 2 for unplayable, 1 for anything else. worse(3, 1)
// compares 1 with 2 and returns 1.
int worse(int a, int b)
{
    auto rank = [](int status) {
        return status == CHECK_UNPLAYABLE ? 2 : status == CHECK_OK ? 0 : 1;
    };
    return rank(a) >= rank(b) ? a : b;
}

// Prints the verdict of a walked file (the problems under it) and gives its
// status: the line on standard output for a file that plays, on standard
// error for one that does not.
int report(const std::string& path, const FileVerdict& v)
{
    std::string line = verdict_line(v) + (v.problems.empty() ? "" : ":");
    std::FILE* out = v.verdict == Verdict::unplayable ? stderr : stdout;
    if (v.verdict == Verdict::unplayable) {
        std::fprintf(stderr, "fli check: %s: %s\n", path.c_str(), line.c_str());
    } else {
        std::printf("%s: %s\n", path.c_str(), line.c_str());
    }
    for (const std::string& p : v.problems) {
        std::fprintf(out, "  %s\n", p.c_str());
    }
    return v.verdict == Verdict::ok      ? CHECK_OK
           : v.verdict == Verdict::plays ? CHECK_PROBLEMS
                                         : CHECK_UNPLAYABLE;
}

// An FLC file through anim_flc/: the statuses of an FLI file's, the pass being
// frames 1 to N and the ring frame where the file has one.
int check_flc(const std::string& path, std::uint64_t max_memory)
{
    FlcFileInfo f = walk_flc(path, Reach::file_end, max_memory);
    if (f.open != flc::Result::OK) {
        std::fprintf(stderr, "fli check: %s: %s\n", path.c_str(), flc_unread_text(path, f).c_str());
        return CHECK_UNPLAYABLE;
    }
    if (f.played == flc::Result::NO_MEMORY) {
        std::fprintf(stderr, "fli check: %s: %s\n", path.c_str(),
                     max_memory_text(f.header.width, f.header.height, max_memory).c_str());
        return CHECK_UNPLAYABLE;
    }
    return report(path, verdict_of(f));
}

// An FLI file: the player's verdict and status, and whether the host-side
// reader reads it too.
int check_file(const std::string& path, std::uint64_t max_memory)
{
    if (is_flc_variant(path)) {
        return check_flc(path, max_memory);
    }
    FileInfo f = walk_file(path);
    if (f.open != RC_OK || !f.refused.empty()) {
        std::fprintf(stderr, "fli check: %s: %s\n", path.c_str(), unread_text(f).c_str());
        return CHECK_UNPLAYABLE;
    }
    FileVerdict v = verdict_of(f);
    add_reader(v, walk_flc(path, Reach::file_end, max_memory));
    return report(path, v);
}

int run(const std::vector<std::string>& args)
{
    if (wants_help(args)) {
        std::printf(
            "usage: fli check %s\n\nReads each file to its end as the player reads it (frames "
            "1 to N and the ring\nframe, then whatever follows) and reports the problems that "
            "fli info finds.\n\n  FILE: ok, ...           no problem (exit status 0)\n"
            "  FILE: plays, ...        the player plays it, but it breaks the format; each\n"
            "                          problem is listed (exit status 3)\n"
            "  fli check: FILE: ...    the player cannot play it: the first failure with the\n"
            "                          library's message, then the problems, on standard\n"
            "                          error (exit status 1)\n\nEach line ends with who "
            "reads the file: \"player: yes, reader: yes\". The\nplayer reads FLI files alone "
            "(\"player: no (FLC)\" for the rest); the reader is\nthe host-side one of fli info, "
            "frames and render, which reads FLI and every\nFLC variant. An FLI file's verdict "
            "and status are the player's.\n\nWith several files the "
            "status is the worst: 1, then 3, then 0.\n\nThe player plays a file when its "
            "looping run, with a voice, does, pass after\npass. A frame count of 0 or of 32,768 "
            "and more is a problem: the animation-only\nrun, which compares it signed, shows "
            "nothing.\n\nFLC files (magic 0xAF12 or 0xAF44) are read through "
            "the FLC reader with the same\nstatuses; the pass is frames 1 to N and the ring "
            "frame where there is one, and\nthe next pass, from the header's frame 2 offset, "
            "must read too.\n\n%s",
            USAGE, MAX_MEMORY_HELP);
        return 0;
    }
    std::vector<std::string> paths;
    std::vector<std::string> rest = args;
    std::uint64_t max_memory = default_max_memory();
    ToolFailure option = take_max_memory(rest, max_memory);
    if (ToolFailure f = option ? option : file_arguments(rest, {}, paths)) {
        std::fprintf(stderr, "fli check: %s (fli check --help)\n", f.text().c_str());
        return 2;
    }
    ToolMachine machine;
    int status = CHECK_OK;
    for (const std::string& path : paths) {
        status = worse(status, check_file(path, max_memory));
    }
    return status;
}

// A namespace-scope object, so its constructor runs during static initialisation, before main,
// with run as the handler.
const FliCommandRegistration registration{
    {"check", USAGE, "whether the player plays each file, and every problem: status 0, 3 or 1",
     run}};

} // namespace

} // namespace tandemix::fli
