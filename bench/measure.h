// What the measuring programs print beside their figures.
#pragma once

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

} // namespace tandemix::bench
