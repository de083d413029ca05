// SPDX-License-Identifier: MIT
#include "platform/machine/clock.h"

#include <ctime>

namespace tandemix::platform {

std::int64_t host_steady_ns()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::uint64_t host_time_of_day_ns()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    std::uint64_t second_of_day = static_cast<std::uint64_t>(local.tm_hour) * 3600u +
                                  static_cast<std::uint64_t>(local.tm_min) * 60u +
                                  static_cast<std::uint64_t>(local.tm_sec);
    return second_of_day * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

RealClock::RealClock() : start_ns_(host_steady_ns()), boot_tod_ns_(host_time_of_day_ns()) {}

std::uint64_t RealClock::peek_ns() const
{
    return static_cast<std::uint64_t>(host_steady_ns() - start_ns_);
}

void RealClock::idle_until(std::uint64_t deadline_ns)
{
    // One absolute sleep on the steady clock's own time base; a signal ends
    // it early, so that the caller takes the signal's status at once.
    std::int64_t until = start_ns_ + static_cast<std::int64_t>(deadline_ns);
    timespec at{};
    at.tv_sec = static_cast<time_t>(until / 1'000'000'000);
    at.tv_nsec = static_cast<long>(until % 1'000'000'000);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
}

} // namespace tandemix::platform
