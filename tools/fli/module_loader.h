// SPDX-License-Identifier: MIT
// The tool's modules (the media module, the play window): shared objects
// that only the commands needing them load, so that every other command
// starts without the libraries behind them (ffmpeg's, SDL2's).
#pragma once

#include <string>

namespace tandemix::fli {

// The entry `entry` of the module `file`, loaded on first use from the
// tool's own folder (the build tree) or, installed, from ../lib/tandemix
// beside it: never from a search path that the environment or the working
// folder could change. Null when it cannot be, with what each attempt said
// in `tried`.
void* module_entry(const char* file, const char* entry, std::string& tried);

} // namespace tandemix::fli
