// SPDX-License-Identifier: MIT
// Names that are no regular file, made in a test's folder for the tests of
// what the outputs and inputs refuse.
#pragma once

#include <string>

namespace tandemix::test {

// A Unix socket bound at `path` and closed again (its name stays); false
// when none can be made there.
bool make_socket(const std::string& path);

// A character device at `path` with the host's numbers `major`, `minor`
// (1, 7 is the full device, which takes no byte) where this user may make
// one (root); false where not.
bool make_device(const std::string& path, unsigned major, unsigned minor);

} // namespace tandemix::test
