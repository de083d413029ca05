// SPDX-License-Identifier: MIT
// Machine time in a browser tab: performance.now(), and idle waits that give
// the tab back to the browser (Emscripten's ASYNCIFY sleep), so that it can
// paint the canvas, run the audio worklet's messages and take the page's
// events while the program polls.
#pragma once

#include "platform/machine/clock.h"

#include <cstdint>

namespace tandemix::platform {

class WebClock final : public Clock {
public:
    WebClock();
    std::uint64_t read_ns() override { return peek_ns(); }
    std::uint64_t peek_ns() const override;
    void idle_until(std::uint64_t deadline_ns) override;
    std::uint64_t boot_time_of_day_ns() const override { return boot_tod_ns_; }
    bool is_virtual() const override { return false; }

    // performance.now() in nanoseconds.
    static std::uint64_t page_ns();

private:
    std::uint64_t start_ns_;
    std::uint64_t boot_tod_ns_;
};

} // namespace tandemix::platform
