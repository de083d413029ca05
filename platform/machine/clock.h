// SPDX-License-Identifier: MIT
// Machine time. Every device derives its timing (timer ticks, retrace, audio)
// from one clock that counts nanoseconds since the machine was switched on.
//
// Two clocks exist: the host's monotonic clock (the binaries) and a virtual
// clock that moves only when a test moves it, or by a fixed step at every
// reading (so that a polling loop of the system's code makes progress).
#pragma once

#include <cstdint>

namespace tandemix::platform {

// The host's steady clock (CLOCK_MONOTONIC) in nanoseconds from an arbitrary
// start; the time base that host threads (the audio device's) and measuring
// programs share.
std::int64_t host_steady_ns();

// The host's local time of day, in nanoseconds since midnight.
std::uint64_t host_time_of_day_ns();

class Clock {
public:
    virtual ~Clock() = default;

    // A reading by a device on behalf of the program (a port, the BIOS time).
    // The virtual clock may step forward by its step on each reading.
    virtual std::uint64_t read_ns() = 0;

    // The current time without counting as a reading; for event delivery.
    virtual std::uint64_t peek_ns() const = 0;

    // The program is polling and nothing is due before `deadline_ns`: the real
    // clock may sleep toward it, never past it, and wakes early for a
    // signal. The virtual clock ignores it.
    virtual void idle_until(std::uint64_t deadline_ns) { (void)deadline_ns; }

    // Local time of day, in nanoseconds after midnight, when the machine started.
    virtual std::uint64_t boot_time_of_day_ns() const = 0;

    virtual bool is_virtual() const = 0;
};

class VirtualClock final : public Clock {
public:
    explicit VirtualClock(std::uint64_t boot_time_of_day_ns = 0, std::uint64_t step_ns = 0)
        : boot_tod_ns_(boot_time_of_day_ns), step_ns_(step_ns)
    {
    }

    std::uint64_t read_ns() override
    {
        now_ns_ += step_ns_;
        return now_ns_;
    }
    std::uint64_t peek_ns() const override { return now_ns_; }
    std::uint64_t boot_time_of_day_ns() const override { return boot_tod_ns_; }
    bool is_virtual() const override { return true; }

    void advance(std::uint64_t ns) { now_ns_ += ns; }
    void set(std::uint64_t ns) { now_ns_ = ns; }
    void set_step(std::uint64_t ns) { step_ns_ = ns; }
    std::uint64_t step_ns() const { return step_ns_; }

private:
    std::uint64_t now_ns_ = 0;
    std::uint64_t boot_tod_ns_;
    std::uint64_t step_ns_;
};

// The host's steady clock, with the local time of day read once at start.
class RealClock final : public Clock {
public:
    RealClock();
    std::uint64_t read_ns() override { return peek_ns(); }
    std::uint64_t peek_ns() const override;
    void idle_until(std::uint64_t deadline_ns) override;
    std::uint64_t boot_time_of_day_ns() const override { return boot_tod_ns_; }
    bool is_virtual() const override { return false; }

private:
    std::int64_t start_ns_;
    std::uint64_t boot_tod_ns_;
};

} // namespace tandemix::platform
