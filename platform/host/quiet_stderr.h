// SPDX-License-Identifier: MIT
// Keeps what host libraries print on standard error (ALSA's lines when no
// device exists, Wayland's complaints when no compositor runs) from the user
// while SDL probes and opens its drivers: standard error goes to /dev/null
// for the object's lifetime.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tandemix::platform {

class QuietStandardError {
public:
    QuietStandardError()
    {
        std::fflush(stderr);
        saved_ = ::dup(2);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0) {
            ::dup2(null, 2);
            ::close(null);
        }
    }
    ~QuietStandardError()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
        }
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved_ = -1;
};

} // namespace tandemix::platform
