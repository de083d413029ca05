// SPDX-License-Identifier: MIT
// Channel 0 of the programmable interval timer, as the BIOS leaves it: a
// 1,193,182 Hz input and a count that runs down from 65,535 to 0 once per
// BIOS tick (65,536 input periods): 65,535 in the tick's first input period,
// 0 in its last.
#pragma once

#include "platform/machine/idle.h"
#include "platform/machine/machine.h"

#include <cstdint>
#include <optional>

namespace tandemix::platform {

inline constexpr std::uint16_t PORT_PIT_CHANNEL_0 = 0x40;
inline constexpr std::uint16_t PORT_PIT_COMMAND = 0x43;
inline constexpr std::uint64_t PIT_INPUT_HZ = 1'193'182;
inline constexpr std::uint64_t PIT_COUNTS_PER_TICK = 65'536;

// Timer input periods in `ns` nanoseconds, rounded down.
std::uint64_t pit_counts_in(std::uint64_t ns);

class Pit final : public Device {
public:
    // Maps ports 40h and 43h; the count's phase at start follows the local
    // time of day, so that the BIOS ticks and the count agree.
    Pit(Machine& machine, Idle& idle);

    // Input periods since the last BIOS tick before the machine started,
    // at machine time `t_ns`.
    std::uint64_t counts_at(std::uint64_t t_ns) const { return boot_phase_ + pit_counts_in(t_ns); }
    // The counter's value at `t_ns`.
    std::uint16_t count_at(std::uint64_t t_ns) const;
    // The first time after `t_ns` at which the count's high byte changes.
    std::uint64_t next_high_byte_change_ns(std::uint64_t t_ns) const;

private:
    void command(std::uint8_t value);
    std::uint8_t read_count();

    Machine& machine_;
    Idle& idle_;
    std::uint64_t boot_phase_;
    std::optional<std::uint16_t> latched_;
    bool high_next_ = false;
};

} // namespace tandemix::platform
