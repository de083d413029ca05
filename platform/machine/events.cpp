// SPDX-License-Identifier: MIT
#include "platform/machine/events.h"

namespace tandemix::platform {

EventQueue::Id EventQueue::schedule(std::uint64_t due_ns, Handler handler, CanWait can_wait)
{
    // Ids only grow, so as the second part of the key they keep events with equal times in
    // scheduling order.
    Id id = next_id_++;
    events_.emplace(Key{due_ns, id}, Entry{std::move(handler), std::move(can_wait)});
    due_by_id_.emplace(id, due_ns);
    return id;
}

void EventQueue::cancel(Id id)
{
    auto found = due_by_id_.find(id);
    // An event that has run or was cancelled before is no longer here, and cancelling it does
    // nothing.
    if (found == due_by_id_.end()) {
        return;
    }
    events_.erase(Key{found->second, id});
    due_by_id_.erase(found);
}

void EventQueue::run_due(std::uint64_t now_ns)
{
    while (!events_.empty()) {
        auto first = events_.begin();
        if (first->first.due_ns > now_ns) {
            return;
        }
        // Taken out of both maps before it runs, so the handler may schedule or cancel freely; the
        // loop then looks up the first event afresh.
        Handler handler = std::move(first->second.handler);
        std::uint64_t due = first->first.due_ns;
        due_by_id_.erase(first->first.id);
        events_.erase(first);
        handler(due);
    }
}

std::optional<std::uint64_t> EventQueue::next_due_ns() const
{
    if (events_.empty()) {
        return std::nullopt;
    }
    return events_.begin()->first.due_ns;
}

std::optional<std::uint64_t> EventQueue::next_wake_ns() const
{
    // In due order: with a waiting event at 100 and a plain one at 250, the answer is 250.
    for (const auto& [key, entry] : events_) {
        if (!entry.can_wait || !entry.can_wait()) {
            return key.due_ns;
        }
    }
    return std::nullopt;
}

} // namespace tandemix::platform
