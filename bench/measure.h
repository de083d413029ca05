// What the measuring programs share: the load average they print beside
// their figures, and the generator of the files they build.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tandemix::bench {

// The machine's load average over 1, 5 and 15 minutes, as "1.00 2.00 3.00".
inline std::string load_average()
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) {
        return "unknown";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

// A small deterministic generator (xorshift32), so that every run builds
// the same files.
struct Random {
    std::uint32_t state;
    std::uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

} // namespace tandemix::bench
