// SPDX-License-Identifier: MIT
// Building a whole machine: the core (memory, DOS, console) plus the devices
// and host adaptors of the kind of run.
#pragma once

#include "platform/machine/machine.h"

#include <memory>
#include <string>
#include <string_view>

namespace tandemix::platform {

// The window's title for a program playing `animation` (null or empty:
// none): "PROGRAM — NAME", NAME the last part of the path as given.
std::string window_title(std::string_view program_name, const char* animation);

// A machine in real time for the binaries: the host clock, an SDL2 window
// titled `program_name` for mode 13h (made now, hidden, and shown at mode 13h), the terminal for
// text mode and keys, the PC's devices. From here until the machine's Scope ends (or the machine
// goes), SIGTERM and SIGHUP end the program at the next platform call with
// 128 + the signal's number, after the release actions: a hold of the
// machine's Shutdown.
std::unique_ptr<Machine> boot_real_machine(MachineConfig config = {},
                                           std::string_view program_name = "tandemix");

} // namespace tandemix::platform
