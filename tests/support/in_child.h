// SPDX-License-Identifier: MIT
// A call run in a child process with a time limit, for the tests of calls
// that must not wait (an open of a pipe that has no writer waits for ever):
// a regression then fails the test instead of holding it.
#pragma once

#include <functional>
#include <string>

namespace tandemix::test {

struct ChildRun {
    bool returned = false; // the call came back and the child ended by itself
    std::string said;      // what the call gave, as far as the child wrote it
};

// Runs `call` in a child that the host ends (SIGALRM) after `seconds`.
ChildRun in_child(const std::function<std::string()>& call, unsigned seconds = 60);

} // namespace tandemix::test
