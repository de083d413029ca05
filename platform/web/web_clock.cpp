// SPDX-License-Identifier: MIT
#include "platform/web/web_clock.h"

#include <emscripten.h>

namespace tandemix::platform {

std::uint64_t WebClock::page_ns()
{
    return static_cast<std::uint64_t>(emscripten_get_now() * 1e6);
}

WebClock::WebClock() : start_ns_(page_ns()), boot_tod_ns_(host_time_of_day_ns()) {}

std::uint64_t WebClock::peek_ns() const
{
    std::uint64_t now = page_ns();
    return now > start_ns_ ? now - start_ns_ : 0;
}

void WebClock::idle_until(std::uint64_t deadline_ns)
{
    // Whole milliseconds only; a wait shorter than one still yields once, which
    // the browser may stretch to its timer's grain (about 4 ms): a frame starts
    // that much late at most, far less than the 14 ms between retraces.
    std::uint64_t now = peek_ns();
    std::uint64_t wait_ms = deadline_ns > now ? (deadline_ns - now) / 1'000'000u : 0;
    emscripten_sleep(static_cast<unsigned>(wait_ms));
}

} // namespace tandemix::platform
