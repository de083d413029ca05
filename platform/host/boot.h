// Building a whole machine: the core (memory, DOS, console) plus the devices
// and host adaptors of the kind of run.
#pragma once

#include "platform/machine/machine.h"

#include <memory>
#include <string_view>

namespace tandemix::platform {

// A machine in real time for the binaries: the host clock, an SDL2 window
// titled `program_name` for mode 13h, the terminal for text mode and keys,
// the PC's devices. From here until the machine's Scope ends (or the machine
// goes), SIGTERM and SIGHUP end the program at the next platform call with
// 128 + the signal's number, after the release actions: a hold of the
// machine's Shutdown.
std::unique_ptr<Machine> boot_real_machine(MachineConfig config = {},
                                           std::string_view program_name = "tandemix");

} // namespace tandemix::platform
