// SPDX-License-Identifier: MIT
#include "platform/bios/bios_time.h"

#include <algorithm>

namespace tandemix::platform {

BiosTime::BiosTime(Machine& machine, Pit& pit, Idle& idle)
    : machine_(machine), pit_(pit), idle_(idle)
{
    // The last tenth of a second of a clock day lies past the BIOS's day of
    // 0x1800B0 ticks: a start there counts as its last tick.
    std::uint64_t ticks =
        pit_counts_in(machine.clock().boot_time_of_day_ns()) / PIT_COUNTS_PER_TICK;
    start_ticks_ = std::min<std::uint64_t>(ticks, TICKS_PER_DAY - 1);
    machine_.set_vector(0x1A, [this](Registers& r) { call(r); });
}

std::uint64_t BiosTime::ticks_at(std::uint64_t t_ns) const
{
    return start_ticks_ + pit_.counts_at(t_ns) / PIT_COUNTS_PER_TICK;
}

BiosTime::TimeOfDay BiosTime::read_time()
{
    idle_.reading(Reading::clock);
    std::uint64_t ticks = ticks_at(machine_.read_clock());
    std::uint64_t days = ticks / TICKS_PER_DAY;
    bool passed = days != days_reported_;
    days_reported_ = days;
    return {static_cast<std::uint32_t>(ticks % TICKS_PER_DAY), passed};
}

void BiosTime::call(Registers& r)
{
    switch (r.ah()) {
    case 0x00: { // read the tick count: CX:DX ticks, AL non-zero when midnight passed
        TimeOfDay now = read_time();
        r.cx = static_cast<std::uint16_t>(now.ticks >> 16);
        r.dx = static_cast<std::uint16_t>(now.ticks & 0xFFFF);
        r.set_al(now.midnight_passed ? 1 : 0);
        break;
    }
    default: // the real-time clock services: not present, registers unchanged
        break;
    }
}

} // namespace tandemix::platform
