// SPDX-License-Identifier: MIT
#include "tests/support/in_child.h"

#include <sys/wait.h>
#include <unistd.h>

namespace tandemix::test {

// Forks a child that makes the call and sends its string back through a pipe, while the parent
// collects the bytes and then reaps the child.
ChildRun in_child(const std::function<std::string()>& call, unsigned seconds)
{
    int ends[2];
    if (::pipe(ends) != 0) {
        return {};
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        ::alarm(seconds);
        std::string said = call();
        for (std::size_t at = 0; at < said.size();) {
            ssize_t put = ::write(ends[1], said.data() + at, said.size() - at);
            if (put <= 0) {
                break;
            }
            at += static_cast<std::size_t>(put);
        }
        ::_exit(0);
    }
    ::close(ends[1]);
    ChildRun run;
    char buffer[4096];
    // Reading to end of file comes before waitpid: a child with more to say than the pipe holds
    // would otherwise block in write.
    for (ssize_t got = 0; (got = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
        run.said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(ends[0]);
    // A failed fork leaves pid at -1, which waitpid would take as any child.
    int raw = 0;
    run.returned =
        pid > 0 && ::waitpid(pid, &raw, 0) == pid && WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
    return run;
}

} // namespace tandemix::test
