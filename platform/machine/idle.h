// Cheap polling for the host. The system's retrace waits and its loops that
// read the clock until a deadline are tight polling loops; on the real clock a
// reading that comes right after other readings, with no other platform call
// between them, may sleep before it is answered.
//
// A sleep never passes the next due event, nor, when the status port is among
// the readings, the next retrace edge. While the
// program reads the clock (int 1Ah, the timer ports, the keyboard status) a
// sleep is also bounded by a slice, because the program's deadline is its own
// and unknown here: every overshoot is at most the slice plus the host's own
// lateness in waking. A slice ends where the clock's finest reading changes,
// since only there can a clock loop's deadline come. A loop that reads only
// the input status port sees
// nothing change before the next edge and may sleep all the way to it.
// Port 80h delays, colour-register writes and every other call end the run of
// readings and never sleep. The virtual clock never sleeps.
#pragma once

#include "platform/machine/machine.h"

#include <cstdint>
#include <functional>

namespace tandemix::platform {

enum class Reading {
    clock,      // int 1Ah time, int 16h key status: may sleep, slice-bounded
    clock_part, // a timer latch or count byte inside a clock reading: never sleeps
    status,     // the input status port: may sleep up to the next edge
};

class Idle final : public Device {
public:
    explicit Idle(Machine& machine);

    // Called by a device at the start of a reading, before it reads the clock;
    // may sleep and then delivers what came due meanwhile.
    void reading(Reading kind);

    // The next time, after `now_ns`, at which a status port changes.
    void set_edge_source(std::function<std::uint64_t(std::uint64_t now_ns)> next_edge);
    // The next time, after `now_ns`, at which the clock's finest reading (the
    // timer's high count byte) changes: a polling loop of clock readings can
    // only see its deadline come at one of these, so a slice ends on one.
    void set_clock_grain(std::function<std::uint64_t(std::uint64_t now_ns)> next_change);

    // Tuning for the measuring program: sleeping on or off, the slice in
    // clock grains and its longest length.
    void set_enabled(bool on) { enabled_ = on; }
    void set_slice(unsigned grains, std::uint64_t longest_ns)
    {
        slice_grains_ = grains;
        slice_ns_ = longest_ns;
    }

    // Readings in a row after which sleeping starts.
    static constexpr unsigned POLL_READINGS = 8;
    // A slice of clock polling ends on the third change of the finest clock
    // reading from now (about 0.64 ms of sleep, one wake-up where the loop
    // would read the clock some hundred times); never longer than 1 ms.
    static constexpr unsigned DEFAULT_SLICE_GRAINS = 3;
    static constexpr std::uint64_t DEFAULT_SLICE_NS = 1'000'000;
    // The longest sleep of a status-only poll; the host's events are still
    // looked at this often.
    static constexpr std::uint64_t LONGEST_SLEEP_NS = 20'000'000;
    // Closer than this to its end a sleep costs more than it saves.
    static constexpr std::uint64_t SHORTEST_SLEEP_NS = 60'000;

private:
    Machine& machine_;
    std::function<std::uint64_t(std::uint64_t)> next_edge_;
    std::function<std::uint64_t(std::uint64_t)> next_grain_;
    std::uint64_t last_call_ = 0;
    unsigned streak_ = 0;
    bool clock_in_streak_ = false;
    bool status_in_streak_ = false;
    bool enabled_ = true;
    unsigned slice_grains_ = DEFAULT_SLICE_GRAINS;
    std::uint64_t slice_ns_ = DEFAULT_SLICE_NS;
};

} // namespace tandemix::platform
