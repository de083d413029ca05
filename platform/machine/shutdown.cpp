#include "platform/machine/shutdown.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace tandemix::platform::shutdown {

namespace {

volatile std::sig_atomic_t pending_status = -1;

std::map<int, std::function<void()>>& releases()
{
    static std::map<int, std::function<void()>> actions;
    return actions;
}

int next_id = 1;

} // namespace

int add_release(std::function<void()> action)
{
    int id = next_id++;
    releases().emplace(id, std::move(action));
    return id;
}

void remove_release(int id) { releases().erase(id); }

void request(int status) { pending_status = status; }

bool requested() { return pending_status >= 0; }

void exit_now(int status)
{
    auto& actions = releases();
    while (!actions.empty()) {
        auto last = std::prev(actions.end());
        std::function<void()> action = std::move(last->second);
        actions.erase(last);
        action();
    }
    std::fflush(stdout);
    std::_Exit(status);
}

void poll()
{
    if (pending_status >= 0) {
        exit_now(pending_status);
    }
}

} // namespace tandemix::platform::shutdown
