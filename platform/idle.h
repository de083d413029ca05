// Cheap polling for the host. The system's retrace waits and its loops that
// read the clock until a deadline are tight polling loops; on the real clock a
// reading that comes right after other readings, with no other platform call
// between them, may sleep before it is answered.
//
// A sleep never passes the next due event or the next retrace edge. While the
// program reads the clock (int 1Ah, the timer ports, the keyboard status) a
// sleep is also bounded by a slice, because the program's deadline is its own
// and unknown here: every overshoot is at most the slice plus the host's own
// lateness in waking. A loop that reads only the input status port sees
// nothing change before the next edge and may sleep all the way to it.
// Port 80h delays, colour-register writes and every other call end the run of
// readings and never sleep. The virtual clock never sleeps.
#pragma once

#include "platform/machine.h"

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

    // Tuning for the measuring program: sleeping on or off, the slice, and
    // the readings in a row after which sleeping starts.
    void set_enabled(bool on) { enabled_ = on; }
    void set_slice_ns(std::uint64_t ns) { slice_ns_ = ns; }
    std::uint64_t slice_ns() const { return slice_ns_; }

    static constexpr unsigned POLL_READINGS = 8;
    static constexpr std::uint64_t DEFAULT_SLICE_NS = 500'000;
    // The longest sleep of a status-only poll; the host's events are still
    // looked at this often.
    static constexpr std::uint64_t LONGEST_SLEEP_NS = 20'000'000;
    // Closer than this to its end a sleep costs more than it saves.
    static constexpr std::uint64_t SHORTEST_SLEEP_NS = 60'000;

private:
    Machine& machine_;
    std::function<std::uint64_t(std::uint64_t)> next_edge_;
    std::uint64_t last_call_ = 0;
    unsigned streak_ = 0;
    bool clock_in_streak_ = false;
    bool enabled_ = true;
    std::uint64_t slice_ns_ = DEFAULT_SLICE_NS;
};

} // namespace tandemix::platform
