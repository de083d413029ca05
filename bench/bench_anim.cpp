// Measures, side by side in one run (the machine is shared and noisy, so
// only ratios mean anything; each figure is the best of several rounds that
// alternate between the two sides):
//   1. every file of the shared FLI folder decoded through the reader onto a
//      memory Screen (frames per second) against
//      `ffmpeg -threads 1 -stream_loop N -i FILE -f null -` on the same file
//      (frames per second from ffmpeg's own frame count and -benchmark rtime);
//   2. a COPY frame through anim_decode_frame against memcpy of 64,000 bytes,
//      and a BLACK frame against memset of 64,000 bytes.
#include "anim/decode.h"
#include "anim/fli.h"
#include "anim/reader.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/screen.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace tandemix;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int ROUNDS = 7;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Frames per second of one round: the whole file read and decoded `passes` times.
double reader_fps(FarPtr path, FarPtr screen, int passes)
{
    long frames = 0;
    auto start = Clock::now();
    for (int p = 0; p < passes; ++p) {
        LocalRecord<AnimHeader> header;
        ResultCode handle = anim_open(path, header.far());
        if (handle < 0)
            return 0;
        std::uint32_t records = header->frames + 1u;
        for (std::uint32_t i = 0; i < records; ++i) {
            if (anim_read_frame(handle, screen, 0) != RC_OK)
                break;
            ++frames;
        }
        sys_close(handle);
    }
    return static_cast<double>(frames) / seconds_since(start);
}

// ffmpeg's frames per second for one round, from its own figures.
double ffmpeg_fps(const std::string& file, int loops)
{
    std::string command = "ffmpeg -nostdin -hide_banner -benchmark -threads 1 -stream_loop " +
                          std::to_string(loops) + " -i '" + file + "' -f null - 2>&1";
    std::FILE* out = popen(command.c_str(), "r");
    if (out == nullptr)
        return 0;
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, out)) > 0)
        text.append(buffer, got);
    pclose(out);
    // The last "frame=" of the progress lines and the "rtime=" of -benchmark.
    std::size_t f = text.rfind("frame=");
    std::size_t r = text.rfind("rtime=");
    if (f == std::string::npos || r == std::string::npos)
        return 0;
    double frames = std::atof(text.c_str() + f + 6);
    double rtime = std::atof(text.c_str() + r + 6);
    return rtime > 0 ? frames / rtime : 0;
}

// Best seconds per call of `work` over rounds of `calls` calls.
template <class Work> double best_seconds(Work work, int calls)
{
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
        work();
    return seconds_since(start) / calls;
}

} // namespace

int main(int argc, char** argv)
{
    std::string shared = argc > 1 ? argv[1] : "../shared/fli";
    platform::Machine machine({}, std::make_unique<platform::RealClock>());
    platform::Machine::Scope scope(machine);
    FarPtr screen = scr_alloc_frame();
    scr_clear(screen);

    std::printf("decoding through the reader against ffmpeg (frames per second, best of %d)\n",
                ROUNDS);
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(shared, error)) {
        if (entry.path().extension() == ".fli")
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    if (files.empty())
        std::printf("  no .fli files in %s\n", shared.c_str());
    bool all_met = true;
    for (const std::string& file : files) {
        FarPtr path = mem_alloc_text(file);
        double ours = 0, theirs = 0;
        for (int round = 0; round < ROUNDS; ++round) {
            ours = std::max(ours, reader_fps(path, screen, 40));
            theirs = std::max(theirs, ffmpeg_fps(file, 40));
        }
        double ratio = theirs > 0 ? ours / theirs : 0;
        all_met = all_met && ratio >= 5.0;
        std::printf("  %-32s reader %9.0f  ffmpeg %8.0f  ratio %5.1fx (goal >= 5x)\n",
                    std::filesystem::path(file).filename().c_str(), ours, theirs, ratio);
        mem_free(path);
    }

    // COPY and BLACK frames from a body in the arena onto the memory screen.
    const Screen s = *far_record<Screen>(screen);
    FarPtr copy_body = mem_alloc(64006);
    FarPtr black_body = mem_alloc(6);
    ChunkHeader copy_head{64006, FLI_COPY};
    ChunkHeader black_head{6, FLI_BLACK};
    std::memcpy(far_bytes(copy_body, 6), &copy_head, 6);
    std::memcpy(far_bytes(black_body, 6), &black_head, 6);
    std::uint8_t* source = far_bytes(copy_body, 64006) + 6;
    for (int i = 0; i < 64000; ++i)
        source[i] = static_cast<std::uint8_t>(i * 7);
    LocalRecord<FrameHeader> copy_frame;
    LocalRecord<FrameHeader> black_frame;
    *copy_frame = FrameHeader{64006, FLI_FRAME_MAGIC, 1, {}};
    *black_frame = FrameHeader{6, FLI_FRAME_MAGIC, 1, {}};
    std::uint8_t* pixels = far_bytes(s.pixels, 64000);

    double copy = 1e9, memcpy_time = 1e9, black = 1e9, memset_time = 1e9;
    constexpr int calls = 4000;
    for (int round = 0; round < ROUNDS * 3; ++round) {
        copy = std::min(copy, best_seconds(
                                  [&] {
                                      anim_decode_frame(screen, copy_frame.far(), copy_body, 0);
                                      benchmark::ClobberMemory();
                                  },
                                  calls));
        memcpy_time = std::min(memcpy_time, best_seconds(
                                                [&] {
                                                    std::memcpy(pixels, source, 64000);
                                                    benchmark::ClobberMemory();
                                                },
                                                calls));
        black = std::min(black, best_seconds(
                                    [&] {
                                        anim_decode_frame(screen, black_frame.far(), black_body, 0);
                                        benchmark::ClobberMemory();
                                    },
                                    calls));
        memset_time = std::min(memset_time, best_seconds(
                                                [&] {
                                                    std::memset(pixels, 0, 64000);
                                                    benchmark::ClobberMemory();
                                                },
                                                calls));
    }
    std::printf("whole-image frames against the C library (time per 64,000-byte frame)\n");
    std::printf("  COPY   %7.2f us  memcpy %7.2f us  ratio %4.2fx (goal <= 1.5x)\n", copy * 1e6,
                memcpy_time * 1e6, copy / memcpy_time);
    std::printf("  BLACK  %7.2f us  memset %7.2f us  ratio %4.2fx (goal <= 1.5x)\n", black * 1e6,
                memset_time * 1e6, black / memset_time);
    all_met = all_met && copy / memcpy_time <= 1.5 && black / memset_time <= 1.5;
    std::printf("%s\n", all_met ? "all goals met" : "some goal missed");
    return 0;
}
