// The FLC decoder alone against ffmpeg, side by side in one run: frames per
// second over every FLC file of the folder given (../shared/flc by default)
// and one 640 x 480 file made by the writer. Ours: flc::read_frame over every
// record, 200 passes, in this process. ffmpeg: `ffmpeg -v error -threads 1
// -stream_loop 199 -i FILE -f null -` by the wall clock, start-up included
// (amortised over the 200 passes). The process is pinned to the core it
// starts on (ffmpeg inherits it), the sides alternate in every round, each
// figure is the median of 5 rounds; the ratio is printed with the goal (5x)
// and the load average at the start and at the end.
//
//   build/release/bench/bench_flc [FLC_FOLDER]
#include "bench/measure.h"
#include "flc/flc.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sched.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace tandemix;
using Clock = std::chrono::steady_clock;

constexpr int PASSES = 200;
constexpr int ROUNDS = 5;
constexpr double GOAL = 5.0;

using tandemix::bench::load_average;

void pin_to_this_core()
{
    const int cpu = sched_getcpu();
    if (cpu < 0) {
        return;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<unsigned>(cpu), &set);
    sched_setaffinity(0, sizeof set, &set);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Frames decoded in one pass (every record, the ring frame included).
std::size_t frames_of(const std::string& path)
{
    flc::File file;
    if (flc::open(path, file) != flc::Result::OK) {
        return 0;
    }
    flc::Image image;
    flc::start_image(file, image);
    std::size_t n = 0;
    while (flc::read_frame(file, image) == flc::Result::OK) {
        ++n;
    }
    return n;
}

double ours_seconds(const std::string& path)
{
    const auto start = Clock::now();
    flc::File file;
    if (flc::open(path, file) != flc::Result::OK) {
        return 0;
    }
    flc::Image image;
    flc::start_image(file, image);
    unsigned sum = 0;
    for (int pass = 0; pass < PASSES; ++pass) {
        flc::rewind(file);
        while (flc::read_frame(file, image) == flc::Result::OK) {
            sum += image.pixels[image.pixels.size() / 2];
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (sum == 0xFFFFFFFFu) {
        std::puts("");
    }
    return seconds;
}

double ffmpeg_seconds(const std::string& path)
{
    const std::string command = "ffmpeg -nostdin -v error -threads 1 -stream_loop " +
                                std::to_string(PASSES - 1) + " -i '" + path +
                                "' -f null - >/dev/null 2>&1";
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) {
        return -1;
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The number of frames ffmpeg decodes in one pass.
std::size_t ffmpeg_frames(const std::string& path)
{
    const std::string command =
        "ffmpeg -nostdin -v error -i '" + path + "' -f framecrc - 2>/dev/null | grep -vc '^#'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return 0;
    }
    unsigned long n = 0;
    if (std::fscanf(pipe, "%lu", &n) != 1) {
        n = 0;
    }
    pclose(pipe);
    return n;
}

std::string make_large(const std::filesystem::path& dir)
{
    const std::string path = (dir / "written_640x480.flc").string();
    const std::uint16_t w = 640, h = 480;
    std::vector<std::uint8_t> pixels(std::size_t{w} * h), palette(768);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        palette[i] = static_cast<std::uint8_t>(i * 7);
    }
    flc::Writer writer;
    if (flc::create(path, writer, w, h, 40) != flc::Result::OK) {
        return "";
    }
    for (unsigned f = 0; f < 24; ++f) {
        for (std::size_t y = 0; y < h; ++y) {
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t dx = x > 320 + f * 8 ? x - 320 - f * 8 : 320 + f * 8 - x;
                const std::size_t dy = y > 240 ? y - 240 : 240 - y;
                pixels[y * w + x] = static_cast<std::uint8_t>(
                    dx * dx + dy * dy < 90 * 90 ? 200 + f : (x / 64 + y / 48) % 8);
            }
        }
        if (flc::write_frame(writer, pixels.data(), palette.data()) != flc::Result::OK) {
            return "";
        }
    }
    return flc::finish(writer) == flc::Result::OK ? path : "";
}

} // namespace

int main(int argc, char** argv)
{
    pin_to_this_core();
    std::printf("load average at start: %s\n", load_average().c_str());
    const std::filesystem::path folder = argc > 1 ? argv[1] : TANDEMIX_SHARED_FLC;
    std::vector<std::string> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        const std::string ext = entry.path().extension().string();
        if (ext == ".flc" || ext == ".fli" || ext == ".FLC" || ext == ".FLI") {
            files.push_back(entry.path().string());
        }
    }
    if (files.empty()) {
        std::printf("no FLC file in %s: only the writer's file is measured\n",
                    folder.string().c_str());
    }
    std::sort(files.begin(), files.end());
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench_flc." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string large = make_large(dir);
    if (!large.empty()) {
        files.push_back(large);
    }
    std::printf("%-28s %7s %14s %14s %8s  goal %.0fx\n", "file", "frames", "ours f/s", "ffmpeg f/s",
                "ratio", GOAL);
    bool all_met = true;
    for (const std::string& path : files) {
        const std::size_t frames = frames_of(path);
        const std::size_t theirs_frames = ffmpeg_frames(path);
        std::vector<double> ours, theirs;
        for (int round = 0; round < ROUNDS; ++round) {
            ours.push_back(ours_seconds(path));
            if (theirs_frames > 0) {
                theirs.push_back(ffmpeg_seconds(path));
            }
        }
        const double ours_fps = static_cast<double>(frames * PASSES) / median(ours);
        const std::string name = std::filesystem::path(path).filename().string();
        if (theirs_frames == 0 || median(theirs) <= 0) {
            std::printf("%-28s %7zu %14.0f %14s %8s  (ffmpeg decodes no frame)\n", name.c_str(),
                        frames, ours_fps, "-", "-");
            continue;
        }
        const double theirs_fps = static_cast<double>(theirs_frames * PASSES) / median(theirs);
        const double ratio = ours_fps / theirs_fps;
        all_met = all_met && ratio >= GOAL;
        std::printf("%-28s %7zu %14.0f %14.0f %7.1fx  %s\n", name.c_str(), frames, ours_fps,
                    theirs_fps, ratio, ratio >= GOAL ? "met" : "NOT met");
    }
    std::printf("goal %.0fx on every file: %s\n", GOAL, all_met ? "met" : "NOT met");
    std::printf("load average at end: %s\n", load_average().c_str());
    std::filesystem::remove_all(dir, ignored);
    return 0;
}
