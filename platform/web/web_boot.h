// SPDX-License-Identifier: MIT
// A whole machine for a browser tab: the page's clock, the canvas for mode
// 13h, the page's text panel for text mode, Web Audio for the card, the
// PC's devices. The keyboard is not read. DOS's files are those of
// Emscripten's in-memory file system, where the page puts the user's files.
#pragma once

#include "platform/machine/machine.h"

#include <memory>

namespace tandemix::platform {

std::unique_ptr<Machine> boot_web_machine(MachineConfig config = {});

} // namespace tandemix::platform
