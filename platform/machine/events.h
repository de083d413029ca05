// SPDX-License-Identifier: MIT
// Hardware events that come due at a machine time: the retrace's picture, the
// timer tick, the sound card's buffer interrupt. They run on the program's
// thread at platform-call boundaries (every interrupt call, port access and
// clock reading), the way an emulator delivers interrupts between instructions.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace tandemix::platform {

class EventQueue {
public:
    // Handlers get the time they were due at, so that periodic events can
    // schedule their next time without drift.
    using Handler = std::function<void(std::uint64_t due_ns)>;
    using Id = std::uint64_t;

    // Asked when the program is about to sleep: true when running the event
    // at the end of the sleep, rather than at its time, shows the program
    // nothing different (the program cannot act while it sleeps).
    using CanWait = std::function<bool()>;

    // Schedules `handler` to run once at or after `due_ns`. Events due at the
    // same time run in the order they were scheduled. An event with a
    // `can_wait` is still run at the first delivery at or after its time; it
    // only need not wake a sleep (`next_wake_ns`).
    Id schedule(std::uint64_t due_ns, Handler handler, CanWait can_wait = {});
    void cancel(Id id);

    // Runs every event due at `now_ns`, earliest first; handlers may schedule
    // further events, which run in this call too if they are already due.
    void run_due(std::uint64_t now_ns);

    std::optional<std::uint64_t> next_due_ns() const;
    // The earliest time a sleeping program must wake at: the first event that
    // has no `can_wait` or whose `can_wait` says no.
    std::optional<std::uint64_t> next_wake_ns() const;
    bool empty() const { return events_.empty(); }

private:
    struct Key {
        std::uint64_t due_ns;
        Id id;
        bool operator<(const Key& other) const
        {
            return due_ns != other.due_ns ? due_ns < other.due_ns : id < other.id;
        }
    };
    struct Entry {
        Handler handler;
        CanWait can_wait;
    };
    std::map<Key, Entry> events_;
    std::map<Id, std::uint64_t> due_by_id_;
    Id next_id_ = 1;
};

} // namespace tandemix::platform
