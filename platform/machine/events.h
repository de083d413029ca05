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

    // Schedules `handler` to run once at or after `due_ns`. Events due at the
    // same time run in the order they were scheduled.
    Id schedule(std::uint64_t due_ns, Handler handler);
    void cancel(Id id);

    // Runs every event due at `now_ns`, earliest first; handlers may schedule
    // further events, which run in this call too if they are already due.
    void run_due(std::uint64_t now_ns);

    std::optional<std::uint64_t> next_due_ns() const;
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
    std::map<Key, Handler> events_;
    std::map<Id, std::uint64_t> due_by_id_;
    Id next_id_ = 1;
};

} // namespace tandemix::platform
