#include "platform/machine/idle.h"

#include <algorithm>

namespace tandemix::platform {

Idle::Idle(Machine& machine) : machine_(machine) {}

void Idle::set_edge_source(std::function<std::uint64_t(std::uint64_t)> next_edge)
{
    next_edge_ = std::move(next_edge);
}

void Idle::set_clock_grain(std::function<std::uint64_t(std::uint64_t)> next_change)
{
    next_grain_ = std::move(next_change);
}

void Idle::reading(Reading kind)
{
    std::uint64_t call = machine_.platform_calls();
    if (streak_ > 0 && call == last_call_ + 1) {
        ++streak_;
    } else {
        streak_ = 1;
        clock_in_streak_ = false;
        status_in_streak_ = false;
    }
    last_call_ = call;
    (kind == Reading::status ? status_in_streak_ : clock_in_streak_) = true;
    Clock& clock = machine_.clock();
    if (kind == Reading::clock_part || streak_ < POLL_READINGS || !enabled_ || clock.is_virtual()) {
        return;
    }
    std::uint64_t now = clock.peek_ns();
    std::uint64_t deadline = now + (clock_in_streak_ ? slice_ns_ : LONGEST_SLEEP_NS);
    if (clock_in_streak_ && next_grain_ && slice_grains_ > 0) {
        std::uint64_t grain = next_grain_(now);
        for (unsigned i = 1; i < slice_grains_; ++i) {
            grain = next_grain_(grain);
        }
        deadline = std::min(deadline, grain);
    }
    if (auto due = machine_.events().next_due_ns()) {
        deadline = std::min(deadline, *due);
    }
    if (next_edge_ && status_in_streak_) {
        deadline = std::min(deadline, next_edge_(now));
    }
    if (deadline < now + SHORTEST_SLEEP_NS) {
        return;
    }
    clock.idle_until(deadline);
    machine_.deliver_events();
}

} // namespace tandemix::platform
