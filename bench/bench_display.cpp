// SPDX-License-Identifier: MIT
// Measures the system's two polling waits on the real machine, in one run
// with the configurations interleaved round by round:
//   - a wait of about 100 ms reading tmr_now until a deadline, the way the
//     playback loop waits (a test function and tmr_now alternately), with
//     the deadline guessed from the waits before (it is the same number of
//     grains after each wait's first reading) or in plain slices;
//   - a retrace wait from a random point of the frame.
// A grain is the clock's finest step, 1/256 of a BIOS tick (214.6 us).
// For each: CPU time (getrusage, user + system) over wall time, and how late
// the wait ended after the moment it could have ended (median, 99th
// percentile, worst). Usage: bench_display [rounds] (default 100).
#include "platform/bios/bios_time.h"
#include "platform/bios/pit.h"
#include "platform/host/boot.h"
#include "platform/machine/idle.h"
#include "platform/video/vga.h"
#include "sys/screen.h"
#include "sys/services.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using namespace tandemix;

std::uint64_t cpu_ns()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ns = [](const timeval& t) {
        return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u +
               static_cast<std::uint64_t>(t.tv_usec) * 1000u;
    };
    return ns(usage.ru_utime) + ns(usage.ru_stime);
}

struct Config {
    Config(std::string n, bool i, bool gu, unsigned g, bool r, bool b = false)
        : name(std::move(n)), idle(i), guess(gu), slice_grains(g), retrace(r), bare(b)
    {
    }
    std::string name;
    bool idle;
    bool guess; // deadlines guessed from the waits before
    unsigned slice_grains;
    bool retrace; // the retrace wait, else the clock wait
    bool bare;    // no machine: the host's own sleeps of 3 grains, the floor
    std::uint64_t cpu_ns = 0;
    std::uint64_t wall_ns = 0;
    std::vector<double> late_us;
};

volatile std::uint16_t voice_word = 1;

std::int16_t still_playing()
{
    return voice_word != 0 ? 1 : 0;
}

// tmr_now's value at machine time t, from the devices' own state.
std::uint32_t clock_value_at(platform::Machine& m, std::uint64_t t_ns)
{
    auto& time = *m.find<platform::BiosTime>();
    auto& pit = *m.find<platform::Pit>();
    std::uint64_t ticks = time.ticks_at(t_ns) % platform::TICKS_PER_DAY;
    return static_cast<std::uint32_t>(ticks << 8) + (256u - (pit.count_at(t_ns) >> 8));
}

// The first machine time in (from, to] at which tmr_now reaches `value`.
std::uint64_t reached_at(platform::Machine& m, std::uint32_t value, std::uint64_t from,
                         std::uint64_t to)
{
    while (to - from > 1) {
        std::uint64_t mid = from + (to - from) / 2;
        (clock_value_at(m, mid) >= value ? to : from) = mid;
    }
    return to;
}

void clock_wait(platform::Machine& m, Config& c)
{
    std::uint32_t deadline = tmr_now() + 466; // 466 units: 100.0 ms
    std::uint64_t start = m.clock().peek_ns();
    std::uint64_t cpu = cpu_ns();
    while (still_playing() != 0 && tmr_now() < deadline) {
    }
    std::uint64_t end = m.clock().peek_ns();
    c.cpu_ns += cpu_ns() - cpu;
    c.wall_ns += end - start;
    c.late_us.push_back(static_cast<double>(end - reached_at(m, deadline, start, end)) / 1000.0);
}

void retrace_wait(platform::Machine& m, Config& c, std::mt19937& random)
{
    // Start anywhere outside a retrace.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 14'000));
    scr_wait_retrace_end();
    std::uint64_t start = m.clock().peek_ns();
    std::uint64_t cpu = cpu_ns();
    scr_wait_retrace_start();
    std::uint64_t end = m.clock().peek_ns();
    c.cpu_ns += cpu_ns() - cpu;
    c.wall_ns += end - start;
    std::uint64_t edge =
        platform::vga_timing::retrace_start_ns(*platform::vga_timing::last_retrace_frame(end));
    c.late_us.push_back(static_cast<double>(end - edge) / 1000.0);
}

// 100 ms of plain host sleeps of 644 us: what the wake-ups alone cost.
void bare_sleeps(Config& c)
{
    auto start = std::chrono::steady_clock::now();
    std::uint64_t cpu = cpu_ns();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(100)) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(643'750));
    }
    auto wall = std::chrono::steady_clock::now() - start;
    c.cpu_ns += cpu_ns() - cpu;
    c.wall_ns += static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count());
    c.late_us.push_back(
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count() -
                            100'000'000) /
        1000.0);
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    auto at = static_cast<std::size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
    return values[at];
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::atoi(argv[1]) : 100;
    auto m = platform::boot_real_machine({}, "bench_display");
    platform::Machine::Scope scope(*m);
    platform::Idle& idle = *m->find<platform::Idle>();
    std::vector<Config> configs = {
        {"clock wait, guessed deadline (default)", true, true, 3, false},
        {"clock wait, slices of 3 grains", true, false, 3, false},
        {"clock wait, slices of 2 grains", true, false, 2, false},
        {"clock wait, slices of 4 grains", true, false, 4, false},
        {"clock wait, busy polling", false, false, 0, false},
        {"retrace wait, sleeping", true, true, 3, true},
        {"retrace wait, busy polling", false, false, 0, true},
        {"host sleeps of 3 grains, no machine", false, false, 0, false, true},
    };
    std::mt19937 random(12345);
    for (int round = 0; round < rounds; ++round) {
        for (Config& c : configs) {
            idle.set_enabled(c.idle);
            idle.set_guessing(c.guess);
            idle.set_slice(c.slice_grains, platform::Idle::DEFAULT_SLICE_NS);
            sys_port_in(0x80); // each wait starts after other work
            if (c.bare) {
                bare_sleeps(c);
            } else if (c.retrace) {
                retrace_wait(*m, c, random);
            } else {
                clock_wait(*m, c);
            }
        }
    }
    std::printf("%-38s %9s %12s %12s %12s\n", "wait", "CPU/wall", "late median", "late p99",
                "late worst");
    for (const Config& c : configs) {
        std::printf("%-38s %8.2f%% %9.0f us %9.0f us %9.0f us\n", c.name.c_str(),
                    100.0 * static_cast<double>(c.cpu_ns) / static_cast<double>(c.wall_ns),
                    percentile(c.late_us, 0.5), percentile(c.late_us, 0.99),
                    percentile(c.late_us, 1.0));
    }
    return 0;
}
