// SPDX-License-Identifier: MIT
#include "platform/machine/idle.h"

#include <algorithm>
#include <cmath>

namespace tandemix::platform {

Idle::Idle(Machine& machine) : machine_(machine) {}

void Idle::set_edge_source(std::function<std::uint64_t(std::uint64_t)> next_edge)
{
    next_edge_ = std::move(next_edge);
}

void Idle::set_clock_grain(std::function<std::uint64_t(std::uint64_t)> next_change)
{
    next_grain_ = std::move(next_change);
    grain_ns_ = 0;
    if (next_grain_) {
        std::uint64_t first = next_grain_(0);
        grain_ns_ = next_grain_(first) - first;
    }
}

std::int64_t Idle::grains(std::uint64_t from_end, std::uint64_t to_end) const
{
    auto span = static_cast<double>(static_cast<std::int64_t>(to_end - from_end));
    return std::llround(span / static_cast<double>(grain_ns_));
}

std::uint64_t Idle::grain_end_after(std::uint64_t end, std::int64_t n) const
{
    // Half a grain before the estimate, the next change is the exact one.
    auto estimate = static_cast<std::int64_t>(end) + n * static_cast<std::int64_t>(grain_ns_) -
                    static_cast<std::int64_t>(grain_ns_ / 2);
    return grain_end(static_cast<std::uint64_t>(std::max<std::int64_t>(estimate, 0)));
}

bool Idle::learn(Guess& guess, std::int64_t lo, std::int64_t hi)
{
    // A wait that reads on through an exact guess's grain and ends in the
    // next (a reading that took the tick count and the timer's count on
    // either side of a change, say) keeps the guess: it cost that wait one
    // more grain, and a real change of period by one grain costs no more.
    if (guess.known && guess.lo == guess.hi && lo == hi && lo == guess.hi + 1) {
        ++guess.agreed;
        return true;
    }
    if (guess.known) {
        std::int64_t both_lo = std::max(guess.lo, lo);
        std::int64_t both_hi = std::min(guess.hi, hi);
        if (both_lo <= both_hi) {
            guess.lo = both_lo;
            guess.hi = both_hi;
            ++guess.agreed;
            return true;
        }
    }
    bool first = !guess.known;
    // The first wait, or one that shows the guess wrong: start again from it.
    guess = Guess{};
    if (lo != NO_BOUND) {
        guess = Guess{lo, hi, true, 0};
    }
    return first;
}

void Idle::end_of_wait()
{
    std::uint64_t last = grain_end(last_ns_);
    // A program's waits that have kept to one rule may all change together
    // (a new period): the guess in use, shown wrong, takes the other with it.
    const Guess* used = guess_in_use();
    bool wait_agrees = true;
    bool start_agrees = true;
    if (have_wait_end_) {
        // The deadline lies after the reading before the last (the loop went
        // on) and at or before the last (the loop ended).
        std::int64_t hi = grains(wait_end_, last);
        std::int64_t lo =
            have_before_last_ ? grains(wait_end_, grain_end(before_last_ns_)) + 1 : NO_BOUND;
        wait_agrees = learn(after_wait_, lo, hi);
    }
    if (have_before_last_) {
        std::uint64_t first = grain_end(first_ns_);
        start_agrees =
            learn(after_start_, grains(first, grain_end(before_last_ns_)) + 1, grains(first, last));
    }
    if ((used == &after_wait_ && !wait_agrees) || (used == &after_start_ && !start_agrees)) {
        after_wait_ = Guess{};
        after_start_ = Guess{};
    }
    wait_end_ = last;
    have_wait_end_ = true;
}

const Idle::Guess* Idle::guess_in_use() const
{
    bool wait = have_wait_end_ && after_wait_.usable();
    bool start = after_start_.usable();
    if (wait && (!start || after_wait_.agreed >= after_start_.agreed)) {
        return &after_wait_;
    }
    return start ? &after_start_ : nullptr;
}

std::uint64_t Idle::guessed_wake(std::uint64_t now_ns) const
{
    const Guess* guess = guess_in_use();
    if (guess == nullptr) {
        return 0;
    }
    std::uint64_t base = guess == &after_wait_ ? wait_end_ : grain_end(first_ns_);
    std::uint64_t now_end = grain_end(now_ns);
    std::int64_t now = grains(base, now_end);
    if (now < guess->lo - 1) {
        // To the start of the grain before the earliest deadline: its
        // reading shows whether the deadline came sooner than guessed.
        return grain_end_after(base, guess->lo - 2);
    }
    if (now <= guess->hi) {
        return now_end; // a grain at a time through the deadlines allowed
    }
    return 0;
}

void Idle::reading(Reading kind)
{
    Clock& clock = machine_.clock();
    bool sleeps = enabled_ && !clock.is_virtual();
    std::uint64_t call = machine_.platform_calls();
    if (streak_ > 0 && call == last_call_ + 1) {
        ++streak_;
    } else {
        if (sleeps && grain_ns_ > 0 && clock_in_streak_ && !status_in_streak_ && have_last_) {
            end_of_wait();
        }
        streak_ = 1;
        clock_in_streak_ = false;
        status_in_streak_ = false;
        have_last_ = false;
        have_before_last_ = false;
    }
    last_call_ = call;
    passed_edge_.reset();
    (kind == Reading::status ? status_in_streak_ : clock_in_streak_) = true;
    if (!sleeps) {
        return;
    }
    bool timed = kind != Reading::status;
    if (kind == Reading::clock && have_last_) {
        before_last_ns_ = last_ns_;
        have_before_last_ = true;
    }
    std::uint64_t now = clock.peek_ns();
    if (kind != Reading::clock_part && streak_ >= POLL_READINGS) {
        std::uint64_t deadline = now + LONGEST_SLEEP_NS;
        std::uint64_t guessed = 0;
        if (clock_in_streak_ && !status_in_streak_ && guessing_ && grain_ns_ > 0) {
            guessed = guessed_wake(now);
        }
        if (guessed != 0) {
            deadline = std::min(guessed, now + LONGEST_GUESSED_SLEEP_NS);
        } else if (clock_in_streak_) {
            deadline = now + slice_ns_;
            if (next_grain_ && slice_grains_ > 0) {
                std::uint64_t grain = next_grain_(now);
                for (unsigned i = 1; i < slice_grains_; ++i) {
                    grain = next_grain_(grain);
                }
                deadline = std::min(deadline, grain);
            }
        }
        if (auto wake = machine_.events().next_wake_ns()) {
            deadline = std::min(deadline, *wake);
        }
        std::optional<std::uint64_t> edge;
        if (next_edge_ && status_in_streak_) {
            edge = next_edge_(now);
            deadline = std::min(deadline, *edge);
        }
        if (deadline >= now + SHORTEST_SLEEP_NS) {
            clock.idle_until(deadline);
            machine_.deliver_events();
            now = clock.peek_ns();
            if (kind == Reading::status && edge && now > *edge) {
                passed_edge_ = edge;
            }
        }
    }
    if (timed) {
        if (!have_last_) {
            first_ns_ = now;
        }
        last_ns_ = now;
        have_last_ = true;
    }
}

} // namespace tandemix::platform
