#include "platform/machine/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace tandemix::platform {

std::int64_t host_steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

RealClock::RealClock() : start_ns_(host_steady_ns())
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    std::uint64_t second_of_day = static_cast<std::uint64_t>(local.tm_hour) * 3600u +
                                  static_cast<std::uint64_t>(local.tm_min) * 60u +
                                  static_cast<std::uint64_t>(local.tm_sec);
    boot_tod_ns_ = second_of_day * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec);
}

std::uint64_t RealClock::peek_ns() const
{
    return static_cast<std::uint64_t>(host_steady_ns() - start_ns_);
}

void RealClock::idle_until(std::uint64_t deadline_ns)
{
    std::uint64_t now = peek_ns();
    if (deadline_ns > now) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(deadline_ns - now));
    }
}

} // namespace tandemix::platform
