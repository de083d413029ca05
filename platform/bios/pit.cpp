// SPDX-License-Identifier: MIT
// Interval timer ports, channel 0 only.
//
//   port  dir    meaning
//   43h   write  command: bits 7-6 channel, bits 5-4 access (00 = latch the
//                count); 00h latches channel 0. Other commands are taken and
//                change nothing: the BIOS's tick rate stays.
//   40h   read   channel 0's count, low byte then high byte: the latched
//                count while one is held (released after its high byte),
//                else the running count
//   40h   write  a reload value; ignored, as above
#include "platform/bios/pit.h"

namespace tandemix::platform {

namespace {
constexpr std::uint64_t NS_PER_S = 1'000'000'000;
}

std::uint64_t pit_counts_in(std::uint64_t ns)
{
    return (ns / NS_PER_S) * PIT_INPUT_HZ + (ns % NS_PER_S) * PIT_INPUT_HZ / NS_PER_S;
}

Pit::Pit(Machine& machine, Idle& idle)
    : machine_(machine), idle_(idle),
      boot_phase_(pit_counts_in(machine.clock().boot_time_of_day_ns()) % PIT_COUNTS_PER_TICK)
{
    machine_.map_port(PORT_PIT_COMMAND, {}, [this](std::uint8_t v) { command(v); });
    idle_.set_clock_grain([this](std::uint64_t t) { return next_high_byte_change_ns(t); });
    machine_.map_port(PORT_PIT_CHANNEL_0, [this] { return read_count(); }, {});
}

std::uint16_t Pit::count_at(std::uint64_t t_ns) const
{
    std::uint64_t phase = counts_at(t_ns) % PIT_COUNTS_PER_TICK;
    return static_cast<std::uint16_t>(PIT_COUNTS_PER_TICK - 1 - phase);
}

std::uint64_t Pit::next_high_byte_change_ns(std::uint64_t t_ns) const
{
    // The high byte changes when the count passes a multiple of 256, that is
    // when the input periods since the machine started reach the next value
    // of boot_phase_ + n with (boot_phase_ + n) % 256 == 0.
    std::uint64_t counts = pit_counts_in(t_ns);
    std::uint64_t total = boot_phase_ + counts;
    std::uint64_t target = (total / 256 + 1) * 256 - boot_phase_;
    // The first time with pit_counts_in(time) >= target.
    std::uint64_t time = (target / PIT_INPUT_HZ) * NS_PER_S +
                         ((target % PIT_INPUT_HZ) * NS_PER_S + PIT_INPUT_HZ - 1) / PIT_INPUT_HZ;
    return time > t_ns ? time : t_ns + 1;
}

void Pit::command(std::uint8_t value)
{
    idle_.reading(Reading::clock_part);
    bool channel_0_latch = (value & 0xF0) == 0x00;
    if (channel_0_latch && !latched_) {
        latched_ = count_at(machine_.read_clock());
        high_next_ = false;
    }
}

std::uint8_t Pit::read_count()
{
    idle_.reading(Reading::clock_part);
    std::uint16_t count = latched_ ? *latched_ : count_at(machine_.read_clock());
    bool high = high_next_;
    high_next_ = !high_next_;
    if (high) {
        latched_.reset();
        return static_cast<std::uint8_t>(count >> 8);
    }
    return static_cast<std::uint8_t>(count & 0xFF);
}

} // namespace tandemix::platform
