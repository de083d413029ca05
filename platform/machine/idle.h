// SPDX-License-Identifier: MIT
// Cheap polling for the host. The system's retrace waits and its loops that
// read the clock until a deadline are tight polling loops; on the real clock a
// reading that comes right after other readings, with no other platform call
// between them, may sleep before it is answered.
//
// A sleep never passes the next event that must wake it (EventQueue's
// next_wake_ns: a retrace that would show a changed picture, the card's
// interrupt), nor, when the status port is among the readings, the next
// retrace edge. A loop that reads only the input status port sees nothing
// change before the next edge and may sleep all the way to it. A host that
// wakes it late (a busy machine) may wake it past the edge, even past the
// whole retrace: that reading is answered as at the edge, which the loop,
// polling, would have seen (passed_edge()).
//
// A clock loop's deadline is the program's own and is not seen here; it can
// only come where the clock's finest reading (a grain, 1/256 of a BIOS tick)
// changes. So the waits are watched: each one ends at the first reading at
// or past its deadline, which bounds the deadline to the grains between the
// wait's last two readings. Deadlines are guessed as a fixed number of
// grains after a base, the reading that ended the previous wait (a loop
// that times each period from the end of the last, as the playback loop
// does) or the wait's own first reading (a loop that reads the clock and
// waits some time from then). Once three waits in a row agree on the
// number for a base, a wait sleeps through to the start of the grain before the
// earliest deadline the guess allows, then a grain at a time, so that it
// ends in the deadline's own grain and the guess is checked and narrowed
// every time: two wake-ups a wait. A wait that shows a guess wrong drops
// both. Without a guess, a clock loop sleeps in slices of a few grains, and
// its overshoot is at most the slice plus the host's own lateness in waking.
//
// Port 80h delays, colour-register writes and every other call end the run of
// readings and never sleep. The virtual clock never sleeps.
#pragma once

#include "platform/machine/machine.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

namespace tandemix::platform {

enum class Reading {
    clock,      // int 1Ah time, int 16h key status: may sleep
    clock_part, // a timer latch or count byte inside a clock reading: never sleeps
    status,     // the input status port: may sleep up to the next edge
};

class Idle final : public Device {
public:
    explicit Idle(Machine& machine);

    // Called by a device at the start of a reading, before it reads the clock;
    // may sleep and then delivers what came due meanwhile.
    void reading(Reading kind);

    // After reading(Reading::status): the status edge that its sleep woke
    // past, at which the reading is to be answered; none when it did not
    // sleep or woke by the edge.
    std::optional<std::uint64_t> passed_edge() const { return passed_edge_; }

    // The next time, after `now_ns`, at which a status port changes.
    void set_edge_source(std::function<std::uint64_t(std::uint64_t now_ns)> next_edge);
    // The next time, after `now_ns`, at which the clock's finest reading (the
    // timer's high count byte) changes; the changes come at a fixed period.
    void set_clock_grain(std::function<std::uint64_t(std::uint64_t now_ns)> next_change);

    // Tuning for the measuring program: sleeping on or off, guessing
    // deadlines on or off, the slice in clock grains and its longest length.
    void set_enabled(bool on) { enabled_ = on; }
    void set_guessing(bool on) { guessing_ = on; }
    void set_slice(unsigned grains, std::uint64_t longest_ns)
    {
        slice_grains_ = grains;
        slice_ns_ = longest_ns;
    }

    // Readings in a row after which sleeping starts.
    static constexpr unsigned POLL_READINGS = 8;
    // Without a guess, a slice of clock polling ends on the third change of
    // the finest clock reading from now (about 0.64 ms of sleep, one wake-up
    // where the loop would read the clock some hundred times); never longer
    // than 1 ms.
    static constexpr unsigned DEFAULT_SLICE_GRAINS = 3;
    static constexpr std::uint64_t DEFAULT_SLICE_NS = 1'000'000;
    // The longest sleep of a status-only poll; the host's events are still
    // looked at this often.
    static constexpr std::uint64_t LONGEST_SLEEP_NS = 20'000'000;
    // The longest sleep toward a guessed deadline.
    static constexpr std::uint64_t LONGEST_GUESSED_SLEEP_NS = 100'000'000;
    // A guess is used only while the deadlines it allows span at most this
    // many grains.
    static constexpr std::int64_t GUESS_SPREAD_GRAINS = 8;
    // Closer than this to its end a sleep costs more than it saves.
    static constexpr std::uint64_t SHORTEST_SLEEP_NS = 60'000;

private:
    // The number of grains between a base and a wait's deadline, as far as
    // the waits so far tell: within [lo, hi].
    struct Guess {
        std::int64_t lo = 0;
        std::int64_t hi = 0;
        bool known = false;
        unsigned agreed = 0; // waits after the first that agreed with it in a row
        bool usable() const { return known && agreed >= 2 && hi - lo <= GUESS_SPREAD_GRAINS; }
    };
    static constexpr std::int64_t NO_BOUND = std::numeric_limits<std::int64_t>::min() / 4;

    void end_of_wait();
    // Narrows `guess` to [lo, hi]; false when it disagrees and starts again.
    static bool learn(Guess& guess, std::int64_t lo, std::int64_t hi);
    // The usable guess that more waits in a row agreed with; null when none.
    const Guess* guess_in_use() const;
    // Where a clock reading at `now_ns` may sleep to under a usable guess;
    // 0 when there is none, or the wait has passed what it allows.
    std::uint64_t guessed_wake(std::uint64_t now_ns) const;
    // Grains are named by the time they end at.
    std::uint64_t grain_end(std::uint64_t t_ns) const { return next_grain_(t_ns); }
    std::int64_t grains(std::uint64_t from_end, std::uint64_t to_end) const;
    std::uint64_t grain_end_after(std::uint64_t end, std::int64_t n) const;

    Machine& machine_;
    std::function<std::uint64_t(std::uint64_t)> next_edge_;
    std::function<std::uint64_t(std::uint64_t)> next_grain_;
    std::uint64_t grain_ns_ = 0;
    std::uint64_t last_call_ = 0;
    unsigned streak_ = 0;
    bool clock_in_streak_ = false;
    bool status_in_streak_ = false;
    bool enabled_ = true;
    bool guessing_ = true;
    unsigned slice_grains_ = DEFAULT_SLICE_GRAINS;
    std::uint64_t slice_ns_ = DEFAULT_SLICE_NS;

    // The current streak's clock readings: the time of its first, of its
    // latest, and of the latest before its latest int 1Ah call.
    std::uint64_t first_ns_ = 0;
    std::uint64_t last_ns_ = 0;
    std::uint64_t before_last_ns_ = 0;
    bool have_last_ = false;
    bool have_before_last_ = false;
    // The grain of the reading that ended the previous wait.
    std::uint64_t wait_end_ = 0;
    bool have_wait_end_ = false;
    Guess after_wait_;  // base: the reading that ended the previous wait
    Guess after_start_; // base: the wait's own first reading
    std::optional<std::uint64_t> passed_edge_;
};

} // namespace tandemix::platform
