// SPDX-License-Identifier: MIT
// fli clean [DIR...]: removes the temporary files that killed writers left.
//
// Every output of the tool, the API and the module is written under a
// temporary name ".NAME.tandemix-PID-XXXXXX" beside the file it replaces. A
// writer killed by SIGKILL (or a crash, or a power cut) cannot remove it;
// its PID then runs no more, and that is how such a file is known.
#include "output/safe_output.h"
#include "tools/fli/command.h"
#include "walk/fli_walk.h"

#include <cstdio>
#include <cstring>

namespace tandemix::fli {

namespace {

constexpr const char* USAGE = "[DIR...]";

int run(const std::vector<std::string>& args)
{
    if (wants_help(args)) {
        std::printf(
            "usage: fli clean %s\n\nRemoves the temporary files that fli make, frames and "
            "render, the C++ API's\nwriters and the Python module's left in each DIR (the "
            "current folder when\nnone is given, not the folders below) when they were "
            "killed before they could\nremove them. Each was named .NAME.tandemix-PID-XXXXXX "
            "beside the file NAME it\nwas to replace, PID the writer's process id; it is "
            "removed only when it is a\nregular file and no process PID runs. A file of a "
            "writer that runs, and every\nother file, is never touched. Each file removed is "
            "listed; the exit status is 1\nwhen a folder cannot be read or a file cannot be "
            "removed, else 0.\n",
            USAGE);
        return 0;
    }
    std::vector<std::string> folders;
    if (!args.empty()) {
        if (ToolFailure f = file_arguments(args, {}, folders)) {
            std::fprintf(stderr, "fli clean: %s (fli clean --help)\n", f.text().c_str());
            return 2;
        }
    } else {
        folders.emplace_back(".");
    }
    int status = 0;
    for (const std::string& folder : folders) {
        int error = 0;
        std::vector<StaleFile> found = remove_stale_temporaries(folder, error);
        if (error != 0) {
            std::fprintf(stderr, "fli clean: %s: %s\n", folder.c_str(), std::strerror(error));
            status = 1;
            continue;
        }
        std::uint64_t removed = 0;
        for (const StaleFile& stale : found) {
            if (stale.error != 0) {
                std::fprintf(stderr, "fli clean: %s: cannot be removed (%s)\n", stale.path.c_str(),
                             std::strerror(stale.error));
                status = 1;
                continue;
            }
            std::printf("removed %s (process %ld is gone)\n", stale.path.c_str(), stale.pid);
            ++removed;
        }
        std::printf("%s: %s removed\n", folder.c_str(),
                    counted(removed, "stale temporary file").c_str());
    }
    return status;
}

const FliCommandRegistration registration{
    {"clean", USAGE, "removes the temporary files that killed writers left in each DIR", run}};

} // namespace

} // namespace tandemix::fli
