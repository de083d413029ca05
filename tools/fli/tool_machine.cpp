// SPDX-License-Identifier: MIT
#include "tools/fli/tool_machine.h"

#include "platform/dos/dos.h"
#include "platform/machine/clock.h"
#include "sys/mem.h"

namespace tandemix::fli {

ToolMachine::ToolMachine()
    : machine_(std::make_unique<platform::Machine>(platform::MachineConfig{},
                                                   std::make_unique<platform::RealClock>())),
      scope_(std::make_unique<platform::Machine::Scope>(*machine_))
{
    // The only files the tool creates through DOS are SafeOutput's temporary
    // files, whose names must be new: a create meets anything found there
    // (a link too) as a failure.
    machine_->dos().set_exclusive_creates(true);
}

ToolMachine::~ToolMachine() = default;

FarPtr ToolMachine::text(const std::string& text)
{
    return mem_alloc_text(text);
}

} // namespace tandemix::fli
