// SPDX-License-Identifier: MIT
// The reading path of `fli check` on the stand-in: every shared sample file
// walked through the library's reader as the player reads it, counting per
// frame the host read(2) calls, the DOS memory blocks visited and allocated,
// and the machine's readings of the host clock; on a machine as the tool
// has it (no devices), and on one with the PC's devices in mode 13h (retrace
// events always pending). Its time is given against plain read(2) calls of
// the same files in 64 KiB pieces, measured in the same run.
#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/virtual/virtual_display.h"
#include "walk/fli_walk.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace tandemix;

// The host's clock, counting every look at it.
class CountingClock final : public platform::Clock {
public:
    std::uint64_t read_ns() override
    {
        ++readings;
        return real_.read_ns();
    }
    std::uint64_t peek_ns() const override
    {
        ++readings;
        return real_.peek_ns();
    }
    void idle_until(std::uint64_t deadline_ns) override { real_.idle_until(deadline_ns); }
    std::uint64_t boot_time_of_day_ns() const override { return real_.boot_time_of_day_ns(); }
    bool is_virtual() const override { return false; }

    mutable std::uint64_t readings = 0;

private:
    platform::RealClock real_;
};

struct Totals {
    std::uint64_t frames = 0;
    std::uint64_t host_reads = 0;
    std::uint64_t walk_steps = 0;
    std::uint64_t allocations = 0;
    std::uint64_t clock_readings = 0;
    std::int64_t elapsed_ns = 0;
};

Totals walk_all(const std::vector<std::string>& files, bool devices, int passes)
{
    auto* clock = new CountingClock;
    platform::Machine machine({}, std::unique_ptr<platform::Clock>(clock));
    platform::Machine::Scope scope(machine);
    if (devices) {
        auto& display = machine.install(std::make_unique<platform::VirtualDisplay>(machine));
        platform::install_pc_devices(machine, display);
        platform::Registers r;
        r.ax = 0x0013; // mode 13h: the retrace runs
        machine.interrupt(0x10, r);
    }
    Totals t;
    std::uint64_t reads = machine.dos().host_read_calls();
    std::uint64_t steps = machine.dos_memory().walk_steps();
    std::uint64_t allocations = machine.dos_memory().allocations();
    std::uint64_t readings = clock->readings;
    std::int64_t start = platform::host_steady_ns();
    for (int pass = 0; pass < passes; ++pass) {
        for (const std::string& path : files) {
            t.frames += fli::walk_file(path, fli::Reach::as_played).frames.size();
        }
    }
    t.elapsed_ns = platform::host_steady_ns() - start;
    t.host_reads = machine.dos().host_read_calls() - reads;
    t.walk_steps = machine.dos_memory().walk_steps() - steps;
    t.allocations = machine.dos_memory().allocations() - allocations;
    t.clock_readings = clock->readings - readings;
    return t;
}

std::int64_t plain_reads(const std::vector<std::string>& files, int passes)
{
    std::vector<char> buffer(64 * 1024);
    std::int64_t start = platform::host_steady_ns();
    for (int pass = 0; pass < passes; ++pass) {
        for (const std::string& path : files) {
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            while (fd >= 0 && ::read(fd, buffer.data(), buffer.size()) > 0) {
            }
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    return platform::host_steady_ns() - start;
}

void print(const char* name, const Totals& t, std::int64_t plain_ns)
{
    auto per_frame = [&](std::uint64_t n) {
        return static_cast<double>(n) / static_cast<double>(std::max<std::uint64_t>(t.frames, 1));
    };
    std::printf("%-28s %8llu %10.3f %10.3f %10.3f %10.3f %10.2f\n", name,
                static_cast<unsigned long long>(t.frames), per_frame(t.host_reads),
                per_frame(t.walk_steps), per_frame(t.allocations), per_frame(t.clock_readings),
                static_cast<double>(t.elapsed_ns) / static_cast<double>(plain_ns));
}

} // namespace

int main(int argc, char** argv)
{
    std::string shared = argc > 1 ? argv[1] : "../shared/fli";
    int passes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(shared, error)) {
        if (entry.path().extension() == ".fli") {
            files.push_back(entry.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::printf("bench_reading: no .fli files in %s: nothing measured\n", shared.c_str());
        return 0;
    }
    std::printf("%zu files from %s, %d passes\n", files.size(), shared.c_str(), passes);
    std::printf("%-28s %8s %10s %10s %10s %10s %10s\n", "per frame", "frames", "read(2)", "walk",
                "allocs", "clock", "time/plain");
    plain_reads(files, 1); // the files into the host's cache first
    std::int64_t plain = plain_reads(files, passes);
    Totals tool = walk_all(files, false, passes);
    Totals pc = walk_all(files, true, passes);
    std::int64_t plain_again = plain_reads(files, passes);
    std::int64_t plain_ns = std::max<std::int64_t>((plain + plain_again) / 2, 1);
    print("as fli check (no devices)", tool, plain_ns);
    print("with the PC's devices", pc, plain_ns);
    return 0;
}
