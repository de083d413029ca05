// SPDX-License-Identifier: MIT
// The writer measured side by side in one run:
//
// 1. The scanning routines on 320-byte rows against a plain byte loop (and
//    memcmp where it answers the same question), as time per row and the
//    byte loop's time over the routine's.
// 2. Four generated sequences written as FLI files through the library
//    (anim_create, anim_write_frame per frame, anim_finish): frames per second
//    of encoding and writing (filling the Screens is not timed) and bytes per
//    frame. sprite: two shapes moving over a detailed, textured background,
//    300 frames; cycle: a still picture whose Palette rotates every frame, 100
//    frames; noise: every pixel random every frame, 30 frames; scroll: a
//    detailed picture moving one pixel a frame, 100 frames.
// 3. The first frame's BRUN data of each sequence, a cartoon-like picture and
//    a dithered gradient against a simple greedy BRUN encoder.
//
// Every figure is the median of several rounds, the variants of a round
// running one after another, so that a noisy machine slows all of them alike.
//
// usage: bench_write [ROUNDS]
#include "anim/fli.h"
#include "bench/write_sequences.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/screen.h"
#include "write/encode.h"
#include "write/scan.h"
#include "write/writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace tandemix;
using Clock = std::chrono::steady_clock;
using tandemix::bench::Image;
using tandemix::bench::Sequence;
using tandemix::bench::writer_sequences;

constexpr std::size_t ROW = 320;
constexpr std::size_t ROWS = 64; // rows per scanning measurement

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- 1. Scanning routines ----

// Plain loops over host bytes, one byte per step; kept out of line so that
// each call is a real scan of its own.
[[gnu::noinline]] std::size_t loop_same(const std::uint8_t* a, const std::uint8_t* b, std::size_t n)
{
    std::size_t i = 0;
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}
[[gnu::noinline]] std::size_t loop_same_words(const std::uint8_t* a, const std::uint8_t* b,
                                              std::size_t n)
{
    std::size_t i = 0;
    while (i < n && a[2 * i] == b[2 * i] && a[2 * i + 1] == b[2 * i + 1])
        ++i;
    return i;
}
[[gnu::noinline]] std::size_t loop_diff(const std::uint8_t* a, const std::uint8_t* b, std::size_t n)
{
    std::size_t i = 0;
    while (i < n && a[i] != b[i])
        ++i;
    return i;
}
[[gnu::noinline]] std::size_t loop_run(const std::uint8_t* p, std::size_t n)
{
    std::size_t i = 0;
    while (i < n && p[i] == p[0])
        ++i;
    return i;
}
// mem_changed_span's steps, one position at a time.
[[gnu::noinline]] std::size_t loop_changed_span(const std::uint8_t* a, const std::uint8_t* b,
                                                std::size_t n, std::size_t m)
{
    std::size_t k = 0;
    for (;;) {
        while (k < n && a[k] != b[k])
            ++k;
        if (k == n)
            return n;
        if (n - k < m) {
            for (std::size_t i = k; i < n; ++i)
                if (a[i] != b[i])
                    return n;
            return k;
        }
        std::size_t j = k;
        while (j < k + m && a[j] == b[j])
            ++j;
        if (j == k + m)
            return k;
        k = j;
    }
}
[[gnu::noinline]] std::size_t loop_find_run(const std::uint8_t* p, std::size_t n, std::size_t m)
{
    std::size_t q = 0;
    while (n - q >= m) {
        std::size_t r = 1;
        while (q + r < n && p[q + r] == p[q])
            ++r;
        if (r >= m)
            return q;
        q += r;
    }
    return n;
}
[[gnu::noinline]] int call_memcmp(const std::uint8_t* a, const std::uint8_t* b, std::size_t n)
{
    return std::memcmp(a, b, n);
}

struct ScanCase {
    const char* name;
    std::function<std::size_t(std::size_t)> routine; // row index -> result
    std::function<std::size_t(std::size_t)> loop;    // the same by a byte loop
    std::function<std::size_t(std::size_t)> library; // memcmp, or empty
};

// Nanoseconds per row of `f` over ROWS rows, repeated `calls` times.
double time_rows(const std::function<std::size_t(std::size_t)>& f, int calls, std::size_t& sink)
{
    auto start = Clock::now();
    for (int c = 0; c < calls; ++c) {
        for (std::size_t r = 0; r < ROWS; ++r)
            sink += f(r);
    }
    return seconds_since(start) * 1e9 / (static_cast<double>(calls) * ROWS);
}

void bench_scans(int rounds)
{
    // Rows in DOS memory: equal pairs (same scans run to the end), wholly
    // different pairs (diff scans run to the end), rows of one value (runs),
    // and rows whose only agreeing pixels are lone ones (the changed span and
    // the run search walk the whole row).
    FarPtr equal_a = mem_alloc(ROW * ROWS), equal_b = mem_alloc(ROW * ROWS);
    FarPtr other = mem_alloc(ROW * ROWS), flat = mem_alloc(ROW * ROWS);
    FarPtr sparse = mem_alloc(ROW * ROWS), runs3 = mem_alloc(ROW * ROWS);
    std::uint8_t* ea = far_bytes(equal_a, ROW * ROWS);
    std::uint8_t* eb = far_bytes(equal_b, ROW * ROWS);
    std::uint8_t* ot = far_bytes(other, ROW * ROWS);
    std::uint8_t* fl = far_bytes(flat, ROW * ROWS);
    std::uint8_t* sp = far_bytes(sparse, ROW * ROWS);
    std::uint8_t* r3 = far_bytes(runs3, ROW * ROWS);
    std::mt19937 random(1);
    for (std::size_t i = 0; i < ROW * ROWS; ++i) {
        ea[i] = eb[i] = static_cast<std::uint8_t>(random());
        ot[i] = static_cast<std::uint8_t>(ea[i] ^ 0x5A);
        fl[i] = static_cast<std::uint8_t>(i / ROW);
        sp[i] = i % 5 == 0 ? ea[i] : ot[i]; // agrees with equal_a at every fifth pixel
        r3[i] = static_cast<std::uint8_t>((i / 3) % 7);
    }
    auto at = [](FarPtr p, std::size_t r) {
        return ptr_add(p, static_cast<std::uint32_t>(r * ROW));
    };
    auto host = [](std::uint8_t* p, std::size_t r) { return p + r * ROW; };
    const std::uint16_t n = ROW;
    std::vector<ScanCase> cases = {
        {"mem_same_bytes, equal rows",
         [&](std::size_t r) { return mem_same_bytes(at(equal_a, r), at(equal_b, r), n); },
         [&](std::size_t r) { return loop_same(host(ea, r), host(eb, r), n); },
         [&](std::size_t r) {
             return static_cast<std::size_t>(call_memcmp(host(ea, r), host(eb, r), n) == 0);
         }},
        {"mem_same_words, equal rows",
         [&](std::size_t r) { return mem_same_words(at(equal_a, r), at(equal_b, r), n / 2); },
         [&](std::size_t r) { return loop_same_words(host(ea, r), host(eb, r), n / 2); },
         [&](std::size_t r) {
             return static_cast<std::size_t>(call_memcmp(host(ea, r), host(eb, r), n) == 0);
         }},
        {"mem_diff_bytes, rows differing everywhere",
         [&](std::size_t r) { return mem_diff_bytes(at(equal_a, r), at(other, r), n); },
         [&](std::size_t r) { return loop_diff(host(ea, r), host(ot, r), n); },
         {}},
        {"mem_run_bytes, rows of one value",
         [&](std::size_t r) { return mem_run_bytes(at(flat, r), n); },
         [&](std::size_t r) { return loop_run(host(fl, r), n); },
         {}},
        {"mem_changed_span m=3, lone agreeing pixels",
         [&](std::size_t r) { return mem_changed_span(at(equal_a, r), at(sparse, r), n, 3); },
         [&](std::size_t r) { return loop_changed_span(host(ea, r), host(sp, r), n, 3); },
         {}},
        {"mem_find_run m=4, runs of three",
         [&](std::size_t r) { return mem_find_run(at(runs3, r), n, 4); },
         [&](std::size_t r) { return loop_find_run(host(r3, r), n, 4); },
         {}},
    };
    std::printf("Scanning routines on 320-byte rows (ns per row; byte loop / routine)\n");
    std::printf("  %-44s %9s %9s %9s %8s %8s\n", "", "routine", "byte loop", "memcmp", "x loop",
                "x memcmp");
    std::size_t sink = 0;
    for (const ScanCase& c : cases) {
        if (c.routine(0) != c.loop(0)) {
            std::printf("  %s: routine and loop disagree\n", c.name);
            std::exit(1);
        }
        std::vector<double> t_routine, t_loop, t_lib;
        for (int round = 0; round < rounds; ++round) {
            t_routine.push_back(time_rows(c.routine, 400, sink));
            t_loop.push_back(time_rows(c.loop, 400, sink));
            if (c.library)
                t_lib.push_back(time_rows(c.library, 400, sink));
        }
        double routine = median(t_routine), loop = median(t_loop);
        if (c.library) {
            double lib = median(t_lib);
            std::printf("  %-44s %9.1f %9.1f %9.1f %7.1fx %7.2fx\n", c.name, routine, loop, lib,
                        loop / routine, lib / routine);
        } else {
            std::printf("  %-44s %9.1f %9.1f %9s %7.1fx %8s\n", c.name, routine, loop, "-",
                        loop / routine, "-");
        }
    }
    if (sink == 42)
        std::printf(" ");
    for (FarPtr p : {equal_a, equal_b, other, flat, sparse, runs3})
        mem_free(p);
}

// ---- 2. Sequences ----

struct Written {
    double seconds = 0; // in the writer's calls
    std::uint32_t file_bytes = 0;
};

// Writes the sequence to `path`; only the writer's calls are timed.
Written write_sequence(const Sequence& s, const std::string& path, FarPtr name, FarPtr header,
                       FarPtr screens[2], FarPtr work)
{
    Written w;
    // A fresh file each time: cutting the last round's file to length 0 is the
    // file system's work, not the writer's.
    ::unlink(path.c_str());
    auto start = Clock::now();
    std::int16_t handle = anim_create(name, header, 1);
    w.seconds += seconds_since(start);
    if (handle <= 0) {
        std::fprintf(stderr, "bench_write: cannot create %s\n", path.c_str());
        std::exit(1);
    }
    FarPtr previous = FAR_NULL;
    for (std::size_t f = 0; f < s.pixels.size(); ++f) {
        FarPtr screen = screens[f % 2];
        const Screen* sc = far_record<Screen>(screen);
        std::memcpy(far_bytes(sc->pixels, 64000), s.pixels[f].data(), 64000);
        std::memcpy(far_bytes(sc->palette, 768), s.palettes[f].data(), 768);
        start = Clock::now();
        ResultCode r = anim_write_frame(handle, header, screen, previous);
        w.seconds += seconds_since(start);
        if (r != RC_OK) {
            std::fprintf(stderr, "bench_write: frame %zu of %s: %d\n", f, s.name, r);
            std::exit(1);
        }
        previous = screen;
    }
    start = Clock::now();
    ResultCode r = anim_finish(handle, header, previous, work);
    w.seconds += seconds_since(start);
    sys_close(handle);
    if (r != RC_OK) {
        std::fprintf(stderr, "bench_write: finishing %s: %d\n", s.name, r);
        std::exit(1);
    }
    w.file_bytes = far_record<AnimHeader>(header)->size;
    return w;
}

// ---- 3. BRUN against a greedy encoder ----

// Bytes of BRUN data from a simple greedy encoder: a run of three or more
// equal pixels (up to 127) becomes a run packet, anything else joins the
// literal being gathered (up to 128).
std::size_t greedy_brun_bytes(const std::uint8_t* image)
{
    std::size_t bytes = 0;
    for (std::size_t y = 0; y < 200; ++y) {
        const std::uint8_t* row = image + y * 320;
        bytes += 1; // packet count
        std::size_t x = 0, literal = 0;
        while (x < 320) {
            std::size_t r = 1;
            while (x + r < 320 && r < 127 && row[x + r] == row[x])
                ++r;
            if (r >= 3) {
                if (literal > 0)
                    bytes += 1 + literal, literal = 0;
                bytes += 2;
                x += r;
            } else {
                ++literal;
                ++x;
                if (literal == 128)
                    bytes += 1 + literal, literal = 0;
            }
        }
        if (literal > 0)
            bytes += 1 + literal;
    }
    return bytes;
}

// Flat shapes with outlines over a two-tone sky: long runs, short edges.
Image cartoon()
{
    Image img(64000);
    for (std::size_t y = 0; y < 200; ++y) {
        for (std::size_t x = 0; x < 320; ++x) {
            std::size_t v = y < 120 ? 10 + y / 30 : 40;
            double dx = static_cast<double>(x) - 110, dy = static_cast<double>(y) - 90;
            double d = std::sqrt(dx * dx + dy * dy);
            if (d < 45)
                v = d > 42 ? 1 : 70;
            if (x > 200 && x < 290 && y > 60 && y < 170)
                v = (x == 201 || x == 289 || y == 61 || y == 169) ? 1 : 90 + (x / 15) % 2;
            img[y * 320 + x] = static_cast<std::uint8_t>(v);
        }
    }
    return img;
}

// A gradient dithered with a 4 x 4 ordered pattern: runs of one to four.
Image dithered()
{
    static const int pattern[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Image img(64000);
    for (std::size_t y = 0; y < 200; ++y) {
        for (std::size_t x = 0; x < 320; ++x) {
            int level = static_cast<int>(x * 16 * 15 / 319);
            int base = level / 16, fraction = level % 16;
            int v =
                base + (fraction > pattern[y % 4][x % 4] ? 1 : 0) + 16 * static_cast<int>(y / 50);
            img[y * 320 + x] = static_cast<std::uint8_t>(v);
        }
    }
    return img;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    platform::Machine machine(platform::MachineConfig{},
                              std::make_unique<platform::VirtualClock>());
    platform::Machine::Scope scope(machine);

    bench_scans(rounds);

    std::string dir = "/tmp/tandemix-bench-write-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    std::string path = dir + "/seq.fli";
    FarPtr name = mem_alloc_text(path);
    FarPtr header = mem_alloc(sizeof(AnimHeader));
    FarPtr screens[2] = {scr_alloc_frame(), scr_alloc_frame()};
    FarPtr work = scr_alloc_frame();

    std::vector<Sequence> sequences = writer_sequences();

    std::vector<std::vector<double>> fps(sequences.size());
    std::vector<std::uint32_t> bytes(sequences.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < sequences.size(); ++i) {
            Written w = write_sequence(sequences[i], path, name, header, screens, work);
            fps[i].push_back(static_cast<double>(sequences[i].pixels.size()) / w.seconds);
            bytes[i] = w.file_bytes;
        }
    }
    std::printf("\nSequences written (create, every frame, finish; median of %d rounds)\n", rounds);
    std::printf("  %-8s %7s %12s %10s %9s %14s\n", "", "frames", "frames/s", "goal", "x goal",
                "bytes/frame");
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        double f = median(fps[i]);
        std::size_t n = sequences[i].pixels.size();
        std::printf("  %-8s %7zu %12.0f %10.0f %8.2fx %14.0f\n", sequences[i].name, n, f,
                    sequences[i].goal_fps, f / sequences[i].goal_fps,
                    static_cast<double>(bytes[i] - sizeof(AnimHeader)) / static_cast<double>(n));
    }

    std::printf("\nFirst frames as BRUN data (bytes; shortest / greedy)\n");
    std::printf("  %-8s %10s %10s %9s\n", "", "shortest", "greedy", "ratio");
    FarPtr image = mem_alloc(64000);
    FarPtr out = mem_alloc(64800);
    std::vector<std::pair<const char*, Image>> firsts;
    firsts.reserve(sequences.size() + 2);
    for (const Sequence& s : sequences)
        firsts.emplace_back(s.name, s.pixels[0]);
    firsts.emplace_back("cartoon", cartoon());
    firsts.emplace_back("dithered", dithered());
    for (const auto& [first_name, pixels] : firsts) {
        std::memcpy(far_bytes(image, 64000), pixels.data(), 64000);
        FarPtr end = anim_brun_frame(image, image, out, 320, 200);
        std::size_t greedy = greedy_brun_bytes(pixels.data());
        if (ptr_is_null(end)) {
            std::printf("  %-8s %10s %10zu %9s  (over 64,000: COPY)\n", first_name, "-", greedy,
                        "-");
            continue;
        }
        std::size_t shortest = ptr_linear(end) - ptr_linear(out);
        std::printf("  %-8s %10zu %10zu %9.4f\n", first_name, shortest, greedy,
                    static_cast<double>(shortest) / static_cast<double>(greedy));
    }
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());
    return 0;
}
