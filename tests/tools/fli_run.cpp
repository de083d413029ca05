#include "tests/tools/fli_run.h"

#include <cstdlib>
#include <sys/wait.h>

namespace tandemix::test {

ToolRun fli(const TempDir& dir, const std::string& arguments)
{
    std::string command = std::string(FLI_TOOL) + " " + arguments + " >" + dir.file("out.txt") +
                          " 2>" + dir.file("err.txt");
    int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, dir.read("out.txt"), dir.read("err.txt")};
}

} // namespace tandemix::test
