// Building a whole machine: the core (memory, DOS, console) plus the devices
// and host adaptors of the kind of run.
#pragma once

#include "platform/machine.h"

#include <memory>

namespace tandemix::platform {

// A machine in real time for the binaries: the host clock, an SDL2 window for
// mode 13h, the terminal for text mode, the SDL2 audio device for the card.
std::unique_ptr<Machine> boot_real_machine(MachineConfig config = {});

} // namespace tandemix::platform
