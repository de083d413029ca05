#include "platform/machine/shutdown.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace tandemix::platform {

namespace {

// The status that a caught end signal asks for, or -1: the only state of the
// process that a signal handler touches (see the header). A lock-free atomic
// rather than a volatile sig_atomic_t, so that the machine can take it with
// one exchange and no signal that comes in between is lost.
std::atomic<int> caught_status{-1};
static_assert(std::atomic<int>::is_always_lock_free,
              "a signal handler may only touch a lock-free atomic");

extern "C" void on_end_signal(int signal_number)
{
    caught_status.store(128 + signal_number, std::memory_order_relaxed);
}

struct sigaction handler_action(void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // The status is taken at the next platform call anyway, so a host call
    // that the signal interrupts (a read, a wait of SDL's) goes on rather
    // than failing with EINTR.
    action.sa_flags = SA_RESTART;
    return action;
}

} // namespace

Shutdown::Shutdown() = default;

Shutdown::~Shutdown()
{
    holds_.clear();
    apply_holds();
}

int Shutdown::add_release(std::function<void()> action)
{
    int id = next_release_++;
    releases_.emplace(id, std::move(action));
    return id;
}

void Shutdown::remove_release(int id)
{
    releases_.erase(id);
}

void Shutdown::request(int status)
{
    pending_ = status;
}

int Shutdown::pending() const
{
    return pending_ >= 0 ? pending_ : caught_status.load(std::memory_order_relaxed);
}

void Shutdown::exit_now(int status)
{
    // Once: a platform call that a release action or an unwinding ending
    // makes must not end the program a second time.
    pending_ = -1;
    while (!releases_.empty()) {
        auto last = std::prev(releases_.end());
        std::function<void()> action = std::move(last->second);
        releases_.erase(last);
        action();
    }
    std::fflush(stdout);
    if (ending_) {
        std::function<void(int)> ending = ending_;
        ending(status);
    }
    std::_Exit(status);
}

void Shutdown::take_caught()
{
    if (caught_status.load(std::memory_order_relaxed) < 0) {
        return;
    }
    int status = caught_status.exchange(-1, std::memory_order_relaxed);
    if (status >= 0) {
        pending_ = status;
    }
}

void Shutdown::poll()
{
    take_caught();
    if (pending_ >= 0) {
        exit_now(pending_);
    }
}

int Shutdown::hold_signals(SignalHold what)
{
    int id = next_hold_++;
    holds_.emplace(id, what);
    apply_holds();
    return id;
}

void Shutdown::release_signals(int id)
{
    if (holds_.erase(id) != 0) {
        apply_holds();
    }
}

void Shutdown::apply_holds()
{
    bool want_end = !holds_.empty();
    bool want_break = false;
    for (const auto& [id, what] : holds_) {
        want_break = want_break || what == SignalHold::end_and_break;
    }
    if (want_break && !break_ignored_) {
        struct sigaction ignore = handler_action(SIG_IGN);
        sigaction(SIGINT, &ignore, &saved_.interrupt);
        sigaction(SIGQUIT, &ignore, &saved_.quit);
        break_ignored_ = true;
    } else if (!want_break && break_ignored_) {
        sigaction(SIGINT, &saved_.interrupt, nullptr);
        sigaction(SIGQUIT, &saved_.quit, nullptr);
        break_ignored_ = false;
    }
    if (want_end && !end_installed_) {
        struct sigaction end = handler_action(on_end_signal);
        sigaction(SIGTERM, &end, &saved_.terminate);
        sigaction(SIGHUP, &end, &saved_.hangup);
        end_installed_ = true;
    } else if (!want_end && end_installed_) {
        sigaction(SIGTERM, &saved_.terminate, nullptr);
        sigaction(SIGHUP, &saved_.hangup, nullptr);
        end_installed_ = false;
        // A signal caught while the handler was in stays this machine's: it
        // ends it at its next platform call, as it would have with the hold.
        take_caught();
    }
}

void Shutdown::reset()
{
    holds_.clear();
    apply_holds();
    caught_status.store(-1, std::memory_order_relaxed);
    pending_ = -1;
}

} // namespace tandemix::platform
