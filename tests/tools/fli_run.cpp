// SPDX-License-Identifier: MIT
#include "tests/tools/fli_run.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <sys/wait.h>

namespace tandemix::test {

// Runs command lines through std::system and hands back what they printed. Both runners send
// output and errors to fixed file names in the caller's TempDir and read them once the command has
// ended, so a later run in the same folder replaces the earlier one's files. The media length is
// worked out from ffprobe's text, fetched through the second runner.
ToolRun fli(const TempDir& dir, const std::string& arguments)
{
    std::string command = std::string(FLI_TOOL) + " " + arguments + " >" + dir.file("out.txt") +
                          " 2>" + dir.file("err.txt");
    int raw = std::system(command.c_str());
    // A tool ended by a signal has no exit status and is reported as -1, which no expected status
    // equals.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, dir.read("out.txt"), dir.read("err.txt")};
}

std::string shell(const TempDir& dir, const std::string& command, int* status)
{
    std::string full = command + " >" + dir.file("shell.out") + " 2>" + dir.file("shell.err");
    int raw = std::system(full.c_str());
    if (status != nullptr) {
        *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    return dir.read("shell.out");
}

double media_end_seconds(const TempDir& dir, const std::string& file)
{
    std::string out = shell(dir, "ffprobe -v error -show_entries packet=pts_time,duration_time "
                                 "-of csv=p=0 " +
                                     dir.file(file));
    double end = 0;
    for (std::size_t at = 0; at < out.size();) {
        std::size_t line = out.find('\n', at);
        std::string row = out.substr(at, line - at);
        std::size_t comma = row.find(',');
        if (comma != std::string::npos) {
            // A row is "start,duration", so "1.96,0.04" ends at 2.0. The greatest end is kept
            // because the last row need not be the one that ends last.
            end = std::max(end, std::atof(row.c_str()) + std::atof(row.c_str() + comma + 1));
        }
        at = line == std::string::npos ? out.size() : line + 1;
    }
    return end;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace tandemix::test
