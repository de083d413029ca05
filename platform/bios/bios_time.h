// SPDX-License-Identifier: MIT
// BIOS time of day, int 1Ah: ticks since local midnight, 65,536 timer input
// periods each (about 18.2 a second), counting from the local time at which
// the machine started. After 0x1800B0 ticks the count starts again at 0 and
// the midnight flag is set until the next read.
#pragma once

#include "platform/bios/pit.h"
#include "platform/machine/idle.h"
#include "platform/machine/machine.h"

#include <cstdint>

namespace tandemix::platform {

inline constexpr std::uint32_t TICKS_PER_DAY = 0x1800B0;

class BiosTime final : public Device {
public:
    BiosTime(Machine& machine, Pit& pit, Idle& idle);

    struct TimeOfDay {
        std::uint32_t ticks;
        bool midnight_passed;
    };
    // Service 00h: the tick count and whether midnight passed since the last
    // call, which clears the flag.
    TimeOfDay read_time();

    // Ticks counted since the start of the machine's first day at `t_ns`,
    // without wrapping at midnight.
    std::uint64_t ticks_at(std::uint64_t t_ns) const;

private:
    void call(Registers& r);

    Machine& machine_;
    Pit& pit_;
    Idle& idle_;
    std::uint64_t start_ticks_;
    std::uint64_t days_reported_ = 0;
};

} // namespace tandemix::platform
