// SPDX-License-Identifier: MIT
#include "platform/machine/shutdown.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_LEAK__)
#define TANDEMIX_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define TANDEMIX_LEAK_CHECKED 1
#endif
#endif
#ifdef TANDEMIX_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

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
    // No SA_RESTART: a host call that the program waits in (a read of a pipe,
    // a write to a full one) fails with EINTR, so that the program gets to
    // its next platform call and ends there, however long the call would
    // have waited. Loops that retry EINTR poll first.
    action.sa_flags = 0;
    return action;
}

} // namespace

Shutdown::Shutdown(bool host_signals) : host_signals_(host_signals) {}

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
    if (pending_ >= 0 || !installed_) {
        return pending_;
    }
    return caught_status.load(std::memory_order_relaxed);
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
    leak_check();
    std::_Exit(status);
}

bool Shutdown::leak_checked()
{
#ifdef TANDEMIX_LEAK_CHECKED
    return true;
#else
    return false;
#endif
}

void Shutdown::leak_check()
{
    // std::_Exit runs no exit handlers, the leak checker's among them. What
    // the program still holds is reachable from main's stack (the machine
    // and its devices) and is not counted; a leak found is reported and
    // ends the process with the sanitizer's own status, as at a normal end.
#ifdef TANDEMIX_LEAK_CHECKED
    __lsan_do_leak_check();
#endif
}

void Shutdown::take_caught()
{
    // A status caught while this device's handler is in is its own; without
    // the handler in, one is another machine's.
    if (!installed_ || caught_status.load(std::memory_order_relaxed) < 0) {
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
    if (!host_signals_) {
        return; // the holds are noted and no disposition changes
    }
    bool want_end = !holds_.empty();
    bool want_break = false;
    for (const auto& [id, what] : holds_) {
        want_break = want_break || what == SignalHold::end_and_break;
    }
    if (want_end && !installed_) {
        struct sigaction end = handler_action(on_end_signal);
        sigaction(SIGTERM, &end, &saved_.terminate);
        sigaction(SIGHUP, nullptr, &saved_.hangup);
        sigaction(SIGINT, nullptr, &saved_.interrupt);
        sigaction(SIGQUIT, nullptr, &saved_.quit);
        installed_ = true;
    }
    if (!installed_) {
        return;
    }
    // SIGHUP and SIGINT that the program was started with ignored (nohup, a
    // background job of a shell) stay ignored: whoever started it asked so.
    auto kept_ignored = [](const struct sigaction& found) { return found.sa_handler == SIG_IGN; };
    struct sigaction end = handler_action(on_end_signal);
    struct sigaction ignore = handler_action(SIG_IGN);
    if (!want_end) {
        sigaction(SIGTERM, &saved_.terminate, nullptr);
        sigaction(SIGHUP, &saved_.hangup, nullptr);
        sigaction(SIGINT, &saved_.interrupt, nullptr);
        sigaction(SIGQUIT, &saved_.quit, nullptr);
        // A signal caught while the handler was in stays this machine's: it
        // ends it at its next platform call, as it would have with the hold.
        take_caught();
        installed_ = false;
        return;
    }
    sigaction(SIGHUP, kept_ignored(saved_.hangup) ? &ignore : &end, nullptr);
    if (want_break) {
        sigaction(SIGINT, &ignore, nullptr);
        sigaction(SIGQUIT, &ignore, nullptr);
    } else {
        sigaction(SIGINT, kept_ignored(saved_.interrupt) ? &ignore : &end, nullptr);
        sigaction(SIGQUIT, &saved_.quit, nullptr);
    }
}

void Shutdown::reset()
{
    holds_.clear();
    apply_holds(); // takes what the handler caught, dropped with the pending status
    pending_ = -1;
}

} // namespace tandemix::platform
