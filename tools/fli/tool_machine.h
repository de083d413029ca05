// SPDX-License-Identifier: MIT
// The machine that the fli subcommands run on: real time without window or
// sound, files through the stand-in's DOS, as the player reaches them. The
// machine is current for the object's lifetime.
#pragma once

#include "platform/machine/machine.h"
#include "sys/far.h"

#include <memory>
#include <string>

namespace tandemix::fli {

class ToolMachine {
public:
    ToolMachine();
    ~ToolMachine();
    ToolMachine(const ToolMachine&) = delete;
    ToolMachine& operator=(const ToolMachine&) = delete;

    // A NUL-terminated copy of `text` in DOS memory, released with the machine;
    // null when DOS memory cannot hold it.
    FarPtr text(const std::string& text);

private:
    std::unique_ptr<platform::Machine> machine_;
    std::unique_ptr<platform::Machine::Scope> scope_;
};

} // namespace tandemix::fli
