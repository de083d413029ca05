// A machine in virtual time for one test, made current for its lifetime.
#pragma once

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/dos_memory.h"
#include "platform/machine.h"
#include "sys/far.h"

#include <cstdint>
#include <memory>
#include <string>

namespace tandemix::test {

class TestMachine {
public:
    explicit TestMachine(platform::MachineConfig config = {});

    platform::Machine& machine() { return machine_; }
    platform::VirtualClock& clock() { return *clock_; }
    platform::Dos& dos() { return machine_.dos(); }

    // A NUL-terminated copy of `text` in DOS memory taken for the test.
    FarPtr text(const std::string& text);
    // `bytes` bytes of DOS memory at offset 0 of their segment, zero-filled.
    FarPtr block(std::uint32_t bytes);

private:
    platform::VirtualClock* clock_;
    platform::Machine machine_;
    platform::Machine::Scope scope_;
};

} // namespace tandemix::test
