// SPDX-License-Identifier: MIT
// What every libFuzzer entry of this folder shares: the file it hands its
// inputs through, and the abort that makes libFuzzer keep a failing input.
#pragma once

#include <string>

namespace tandemix::fuzz {

// A new scratch file's name, lasting until the process ends; `name` labels
// it. The file is an anonymous memory file (memfd) reached by its
// /proc/self/fd name, which the stand-in's DOS opens and creates like any
// other, so that a fuzz process leaves nothing in the file system, not even
// when it dies. Where memory files cannot be had, it is a file in a folder of
// the process's own under the temporary directory, removed at a normal exit.
std::string scratch_file(const std::string& name);

// Prints "target: fault" on standard error and aborts when `fault` is not "".
void abort_on_fault(const char* target, const std::string& fault);

} // namespace tandemix::fuzz
