// SPDX-License-Identifier: MIT
// Measures the player's run in real time: the kit brought up and the voice
// started as the player does it, then the playback loop on the display with a
// test that reads voice_status and notes the time of every call, and the
// BIOS time service wrapped to note when each clock reading is answered.
//   - CPU time over wall time while the animation plays, and the wake-ups
//     (voluntary and involuntary context switches of every thread);
//   - how late each frame's wait ends: from the moment the clock first
//     reads the wait's deadline (the value that ended the previous wait plus
//     the file's delay) to the reading that ends it (goal: median 0.25 ms,
//     99th percentile 1 ms on a quiet machine);
//   - from the end of the voice's last sample to the loop's return (goal:
//     under 2 ms).
// SDL's dummy video and disk audio drivers are used unless SDL_VIDEODRIVER
// and SDL_AUDIODRIVER say otherwise. The last line, "result: CPU_S WALL_S
// WAKES LATE_MEDIAN_MS LATE_P99_MS", is for bench_peers.
//
//   bench_player [ANIMATION.fli VOICE.voc]   (default: the build's demo)
#include "anim/fli.h"
#include "anim/play.h"
#include "platform/bios/bios_time.h"
#include "platform/bios/pit.h"
#include "platform/host/boot.h"
#include "platform/host/sdl_audio.h"
#include "platform/machine/clock.h"
#include "platform/sound/sound_card.h"
#include "platform/sound/voice_driver.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/screen.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace tandemix;

namespace {

using platform::host_steady_ns;

struct Usage {
    double cpu_s;
    long wakes;
};

Usage usage_now()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
            usage.ru_nvcsw + usage.ru_nivcsw};
}

platform::Machine* the_machine = nullptr;
std::uint16_t* status_word = nullptr;
std::vector<std::pair<std::int16_t, std::uint64_t>> calls; // (counter, machine ns)
std::vector<std::uint64_t> answers;                        // int 1Ah answered, machine ns

std::int16_t recording_test(std::int16_t counter, std::int16_t, std::int16_t)
{
    calls.emplace_back(counter, the_machine->clock().peek_ns());
    return std::atomic_ref<std::uint16_t>(*status_word).load(std::memory_order_relaxed) != 0 ? 1
                                                                                             : 0;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    auto at = static_cast<std::size_t>(std::lround(p * static_cast<double>(values.size() - 1)));
    return values[at];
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

// Context switches of each thread so far, with its name, from /proc.
std::string wakes_by_thread()
{
    std::string out;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        std::ifstream status(task.path() / "status");
        long switches = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                switches += std::strtol(line.substr(line.find(':') + 1).c_str(), nullptr, 10);
            }
        }
        out += " " + name + " " + std::to_string(switches);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    std::string animation = TANDEMIX_DEMO_DIR "/demo.fli";
    std::string voice = TANDEMIX_DEMO_DIR "/demo.voc";
    if (argc == 3) {
        animation = argv[1];
        voice = argv[2];
    }
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "disk", 0);
    setenv("SDL_DISKAUDIOFILE", "/tmp/tandemix-bench-player.raw", 0);

    auto machine = platform::boot_real_machine({}, "bench_player");
    platform::Machine::Scope scope(*machine);
    the_machine = machine.get();
    platform::Machine::InterruptHandler time_service = machine->vector(0x1A);
    machine->set_vector(0x1A, [&](platform::Registers& r) {
        time_service(r);
        answers.push_back(machine->clock().peek_ns());
    });
    platform::SegOff base = platform::sb_base_port_word();
    machine->memory().write16(platform::linear_address(base.segment, base.offset), 0x220);
    static const int status_key = 0;
    platform::SegOff status = machine->static_block(&status_key, 2);
    status_word =
        reinterpret_cast<std::uint16_t*>(machine->memory().at(status.segment, status.offset, 2));
    if (platform::card_check() == 0 || platform::card_find_interrupt() == 0) {
        std::fprintf(stderr, "bench_player: no audio device\n");
        return 1;
    }
    platform::voice_driver_set_status_word(status);
    if (platform::voice_driver_init(16) != 0) {
        std::fprintf(stderr, "bench_player: the voice driver did not start\n");
        return 1;
    }
    std::int16_t handle = sys_open(mem_alloc_text(voice), 0);
    FarPtr name = mem_alloc_text(animation);
    LocalRecord<AnimHeader> header;
    std::int16_t probe = sys_open(name, 0);
    if (handle == 0 || probe == 0 || sys_transfer(probe, header.far(), 128, SYS_READ) != 128) {
        std::fprintf(stderr, "bench_player: cannot read %s or %s\n", animation.c_str(),
                     voice.c_str());
        return 1;
    }
    sys_close(probe);
    platform::voice_driver_speaker(1);
    if (platform::voice_driver_play_handle(handle) != 0) {
        std::fprintf(stderr, "bench_player: %s does not play\n", voice.c_str());
        return 1;
    }
    scr_set_mode(MODE_VGA);
    if (scr_get_mode() != MODE_VGA) {
        std::fprintf(stderr, "bench_player: no display\n");
        return 1;
    }

    calls.reserve(1 << 20);
    answers.reserve(1 << 20);
    Usage before = usage_now();
    std::int64_t wall_before = host_steady_ns();
    ResultCode result = anim_play(name, -1, recording_test);
    std::int64_t returned = host_steady_ns();
    Usage after = usage_now();
    std::string threads = wakes_by_thread();
    double cpu = after.cpu_s - before.cpu_s;
    long wakes = after.wakes - before.wakes;
    double wall = static_cast<double>(returned - wall_before) / 1e9;
    scr_set_mode(MODE_TEXT);
    platform::SoundCard* card = machine->find<platform::SoundCard>();
    auto* sdl = card != nullptr ? dynamic_cast<platform::SdlAudio*>(&card->host()) : nullptr;
    std::int64_t voice_end = sdl != nullptr ? sdl->last_frame_end_ns() : 0;
    platform::voice_driver_stop();
    sys_close(handle);
    platform::voice_driver_terminate();

    // The wait for frame c ends at the clock reading answered first after
    // the last test call with counter c; counter 0 stands for the reading
    // after the first frame. Its deadline is the value that ended the
    // previous wait plus the delay.
    std::int16_t speed = header->speed;
    double delay_ns = speed * 65.0 * 65536.0 / 256.0 / 1193182.0 * 1e9;
    auto delay_units = static_cast<std::uint32_t>(speed * 65);
    std::vector<std::uint64_t> wait_end;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (i + 1 < calls.size() && calls[i + 1].first == calls[i].first) {
            continue;
        }
        auto answer = std::upper_bound(answers.begin(), answers.end(), calls[i].second);
        if (answer == answers.end()) {
            break;
        }
        wait_end.push_back(*answer);
    }
    std::vector<double> late_ms;
    for (std::size_t i = 1; i < wait_end.size(); ++i) {
        std::uint32_t deadline = clock_value_at(*machine, wait_end[i - 1]) + delay_units;
        std::uint64_t due = reached_at(*machine, deadline, wait_end[i - 1], wait_end[i] + 1);
        late_ms.push_back(static_cast<double>(wait_end[i] - std::min(due, wait_end[i])) / 1e6);
    }
    double median = percentile(late_ms, 0.5);
    double p99 = percentile(late_ms, 0.99);
    std::printf("bench_player: %s (speed %d, %.2f ms a frame) with %s, result %d\n",
                animation.c_str(), speed, delay_ns / 1e6, voice.c_str(), result);
    std::printf("  played %.2f s, %zu frames, CPU %.3f s = %.2f%% of one core, %ld wake-ups\n",
                wall, wait_end.size(), cpu, 100.0 * cpu / wall, wakes);
    std::printf("  context switches by thread since the start:%s\n", threads.c_str());
    std::printf("  frame lateness: median %.3f ms, 99th percentile %.3f ms, max %.3f ms "
                "(goals 0.25 and 1 ms)\n",
                median, p99, percentile(late_ms, 1.0));
    std::printf("  from the last sample's end to the loop's return: %.3f ms (goal < 2 ms)\n",
                static_cast<double>(returned - voice_end) / 1e6);
    std::printf("result: %.4f %.4f %ld %.4f %.4f\n", cpu, wall, wakes, median, p99);
    return 0;
}
