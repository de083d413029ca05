// SPDX-License-Identifier: MIT
// Random seeks in a 400-frame 320 x 200 FLC of the writer (a moving picture
// with palette changes): viewer::FrameIndex::picture against decoding the
// frame from the start, alternated, in one run. Prints the median and the
// slowest seek and the ratio.
#include "viewer/frame_index.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int FRAMES = 400;
constexpr int W = 320, H = 200;

// Returns an empty string on success and a message otherwise, which main tests with empty(). The
// fixed seed gives the same pixels and palettes on every run.
std::string build(const std::string& path)
{
    tandemix::flc::Writer w;
    if (tandemix::flc::create(path, w, W, H, 70) != tandemix::flc::Result::OK) {
        return "cannot create " + path;
    }
    std::vector<std::uint8_t> pixels(W * H), palette(768);
    std::mt19937 random(1);
    for (auto& c : palette) {
        c = static_cast<std::uint8_t>(random());
    }
    for (int k = 0; k < FRAMES; ++k) {
        // A band that moves and a scatter of changed pixels: delta frames.
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                // The stripes are 8 pixels wide, 64 apart, and shift 3 pixels left per frame: x =
                // 64 to 71 at k = 0 becomes 61 to 68 at k = 1. The buffer is not cleared between
                // frames, so older stripes and scatter stay until overwritten.
                if ((x + k * 3) % 64 < 8) {
                    pixels[static_cast<std::size_t>(y * W + x)] = static_cast<std::uint8_t>(k + y);
                }
            }
        }
        for (int i = 0; i < 2000; ++i) {
            pixels[random() % pixels.size()] = static_cast<std::uint8_t>(random());
        }
        // Sets the first byte of one palette entry per frame. From k = 256 the same values come
        // round again (k = 300 stores 44 in entry 44, as k = 44 did), so the palette then stays as
        // it is.
        palette[static_cast<std::size_t>(k % 256) * 3] = static_cast<std::uint8_t>(k);
        tandemix::flc::write_frame(w, pixels.data(), palette.data());
    }
    return tandemix::flc::finish(w) == tandemix::flc::Result::OK ? "" : "cannot finish " + path;
}

double us(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

} // namespace

int main()
{
    const std::string path =
        (std::filesystem::temp_directory_path() / "bench_seek_400.flc").string();
    if (std::string why = build(path); !why.empty()) {
        std::fprintf(stderr, "bench_seek: %s\n", why.c_str());
        return 1;
    }
    tandemix::viewer::FrameIndex index;
    if (index.open(path) != tandemix::flc::Result::OK) {
        std::fprintf(stderr, "bench_seek: cannot open %s\n", path.c_str());
        return 1;
    }
    tandemix::flc::File plain;
    tandemix::flc::open(path, plain);
    tandemix::flc::Image image;
    std::mt19937 random(2);
    std::vector<double> seek, start;
    // Summing a pixel of each decoded picture and printing the total keeps the compiler from
    // dropping the timed work. k is below 400, well inside the 64,000 pixels.
    std::uint64_t check = 0;
    for (int round = 0; round < 2000; ++round) {
        const auto k = static_cast<std::size_t>(random() % FRAMES);
        auto t0 = Clock::now();
        check += index.picture(k).pixels[k];
        auto t1 = Clock::now();
        seek.push_back(us(t1 - t0));
        // Decoding from the start takes k + 1 frame reads, so only every tenth round does it: 200
        // samples against 2000 seeks.
        if (round % 10 == 0) {
            // Decoding from the start, the way without kept pictures.
            t0 = Clock::now();
            // Both the file position and the image carry over from the previous sample, so both
            // are reset inside the timed part.
            tandemix::flc::rewind(plain);
            tandemix::flc::start_image(plain, image);
            for (std::size_t i = 0; i <= k; ++i) {
                tandemix::flc::read_frame(plain, image);
            }
            check += image.pixels[k];
            t1 = Clock::now();
            start.push_back(us(t1 - t0));
        }
    }
    std::sort(seek.begin(), seek.end());
    std::sort(start.begin(), start.end());
    // Needs the sort above; with 2000 samples this is element 1000, the upper of the middle two.
    const double median = seek[seek.size() / 2];
    const double from_start = start[start.size() / 2];
    std::printf("400 frames of 320 x 200, kept every %zu (%zu pictures)\n", index.interval(),
                index.kept());
    std::printf("random seek: median %.1f us, slowest %.1f us (limit 20,000 us)\n", median,
                seek.back());
    std::printf("from the start: median %.1f us; seek %.1fx faster   (check %llu)\n", from_start,
                from_start / median, static_cast<unsigned long long>(check));
    std::filesystem::remove(path);
    // Only the slowest seek decides the exit code, not the median or the ratio.
    return seek.back() < 20'000 ? 0 : 1;
}
