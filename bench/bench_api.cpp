// SPDX-License-Identifier: MIT
// The C++ API (tandemix/fli.hpp) against the library's own calls, side by
// side in one run:
//
// 1. Reading every frame (and the ring frame) of each FLI file of a folder
//    and of two files built here: FliReader's range against anim_open and
//    anim_read_frame on a machine made by hand; frames a second.
// 2. Writing the writer's four sequences (sprite, cycle, noise, scroll, as in
//    bench_write): FliWriter (create, write, finish, rename) against
//    anim_create, anim_write_frame, anim_finish; frames a second.
//
// Goal: the API within 1.1x of the library's calls. A reading figure is the
// median of several rounds, the variants of a round one after another; a
// writing figure each side's fastest of three writes a round over all the
// rounds. All on the one core the program starts on.
//
// usage: bench_api [ROUNDS] [FLI_FOLDER]
//        bench_api --dump DIR          the four sequences as raw files, for bench_api.py
//        bench_api --write DIR ROUNDS [NAME]  seconds of FliWriter's fastest of ROUNDS writes
//                                      of each dumped sequence (or of NAME's alone)
//        bench_api --read FILE ROUNDS  microseconds a frame of FliReader's passes over
//                                      FILE (some 2,000 frames a round), for bench_api.py
#include "bench/measure.h"
#include "bench/write_sequences.h"
#include "tandemix/fli.hpp"

#include "anim/fli.h"
#include "anim/reader.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/screen.h"
#include "write/writer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace tandemix;
using Clock = std::chrono::steady_clock;
using tandemix::bench::Image;
using tandemix::bench::Sequence;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- The writer's four sequences (as bench_write makes them) ----

// ---- Writing ----

// The library's calls on a machine made by hand: create, every frame, finish.
double faithful_write(const Sequence& s, const std::string& path)
{
    ::unlink(path.c_str());
    auto start = Clock::now();
    platform::Machine machine({}, std::make_unique<platform::VirtualClock>());
    platform::Machine::Scope scope(machine);
    FarPtr name = mem_alloc_text(path);
    FarPtr header = mem_alloc(sizeof(AnimHeader));
    FarPtr screens[2] = {scr_alloc_frame(), scr_alloc_frame()};
    FarPtr work = scr_alloc_frame();
    std::int16_t handle = anim_create(name, header, 1);
    FarPtr previous = FAR_NULL;
    for (std::size_t f = 0; f < s.pixels.size(); ++f) {
        const Screen* sc = far_record<Screen>(screens[f % 2]);
        std::memcpy(far_bytes(sc->pixels, 64000), s.pixels[f].data(), 64000);
        std::memcpy(far_bytes(sc->palette, 768), s.palettes[f].data(), 768);
        if (anim_write_frame(handle, header, screens[f % 2], previous) != RC_OK) {
            std::fprintf(stderr, "bench_api: writing %s failed\n", s.name);
            std::exit(1);
        }
        previous = screens[f % 2];
    }
    if (anim_finish(handle, header, previous, work) != RC_OK) {
        std::fprintf(stderr, "bench_api: finishing %s failed\n", s.name);
        std::exit(1);
    }
    sys_close(handle);
    return seconds_since(start);
}

double api_write(const Sequence& s, const std::string& path)
{
    ::unlink(path.c_str());
    auto start = Clock::now();
    FliWriter writer(path, Speed{1});
    for (std::size_t f = 0; f < s.pixels.size(); ++f) {
        writer.write(s.pixels[f], s.palettes[f]);
    }
    writer.finish();
    return seconds_since(start);
}

// ---- Reading ----

std::size_t faithful_read(const std::string& path)
{
    platform::Machine machine({}, std::make_unique<platform::VirtualClock>());
    platform::Machine::Scope scope(machine);
    FarPtr name = mem_alloc_text(path);
    FarPtr header = mem_alloc(sizeof(AnimHeader));
    FarPtr screen = scr_alloc_frame();
    std::int16_t handle = anim_open(name, header);
    if (handle < 0) {
        std::fprintf(stderr, "bench_api: cannot open %s\n", path.c_str());
        std::exit(1);
    }
    int frames = far_record<AnimHeader>(header)->frames;
    std::size_t read = 0;
    for (int i = 0; i < (frames == 0 ? 1 : frames + 1); ++i) {
        if (anim_read_frame(handle, screen, 0) != RC_OK) {
            break;
        }
        ++read;
    }
    sys_close(handle);
    return read;
}

std::size_t api_read(const std::string& path)
{
    FliReader reader(path);
    std::size_t read = 0;
    for ([[maybe_unused]] const FliFrame& frame : reader) {
        ++read;
    }
    return read;
}

using tandemix::bench::load_average;

void write_file(const std::string& path, const std::vector<Image>& images)
{
    std::ofstream out(path, std::ios::binary);
    for (const Image& i : images) {
        out.write(reinterpret_cast<const char*>(i.data()), static_cast<std::streamsize>(i.size()));
    }
}

std::vector<Image> read_file(const std::string& path, std::size_t size)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<Image> images;
    Image i(size);
    while (in.read(reinterpret_cast<char*>(i.data()), static_cast<std::streamsize>(size))) {
        images.push_back(i);
    }
    return images;
}

const char* met(bool yes)
{
    return yes ? "met" : "NOT met";
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<Sequence> seqs;
    if (!args.empty() && args[0] == "--write" && (args.size() == 3 || args.size() == 4)) {
        int rounds = std::max(1, std::atoi(args[2].c_str()));
        for (const char* name : {"sprite", "cycle", "noise", "scroll"}) {
            if (args.size() == 4 && args[3] != name) {
                continue;
            }
            Sequence s{name, 0, read_file(args[1] + "/" + name + ".pixels", 64000),
                       read_file(args[1] + "/" + name + ".palettes", 768)};
            std::vector<double> seconds;
            seconds.reserve(static_cast<std::size_t>(rounds));
            for (int r = 0; r < rounds; ++r) {
                seconds.push_back(api_write(s, args[1] + "/cpp.fli"));
            }
            std::printf("%s %zu %.9f\n", name, s.pixels.size(),
                        *std::min_element(seconds.begin(), seconds.end()));
        }
        return 0;
    }
    if (!args.empty() && args[0] == "--read" && args.size() == 3) {
        int rounds = std::max(1, std::atoi(args[2].c_str()));
        std::vector<double> us;
        for (int r = 0; r < rounds; ++r) {
            std::size_t n = 0;
            auto start = Clock::now();
            while (n < 2000) {
                n += api_read(args[1]);
            }
            us.push_back(seconds_since(start) * 1e6 / static_cast<double>(n));
        }
        std::printf("%.4f\n", median(us));
        return 0;
    }
    seqs = bench::writer_sequences();
    if (!args.empty() && args[0] == "--dump" && args.size() == 2) {
        for (const Sequence& s : seqs) {
            write_file(args[1] + "/" + s.name + ".pixels", s.pixels);
            write_file(args[1] + "/" + s.name + ".palettes", s.palettes);
        }
        return 0;
    }
    int rounds = args.empty() ? 7 : std::max(1, std::atoi(args[0].c_str()));
    std::string folder = args.size() > 1 ? args[1] : TANDEMIX_SHARED_FLI;

    char dir_template[] = "/tmp/bench_api.XXXXXX";
    if (::mkdtemp(dir_template) == nullptr) {
        std::perror("bench_api");
        return 1;
    }
    std::string dir = dir_template;
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(folder, error)) {
        if (e.path().extension() == ".fli") {
            files.push_back(e.path().string());
        }
    }
    std::sort(files.begin(), files.end());
    for (const Sequence& s : {seqs[0], seqs[2]}) {
        std::string path = dir + "/" + s.name + ".fli";
        api_write(s, path);
        files.push_back(path);
    }

    const std::string pinned = tandemix::bench::pin_to_one_core();
    std::printf("bench_api: the C++ API against the library's calls; median of %d rounds; %s; "
                "load average %s\n\n",
                rounds, pinned.c_str(), load_average().c_str());
    std::printf("Reading every frame and the ring frame (frames a second)\n");
    std::printf("  %-32s %7s %12s %12s %8s\n", "file", "frames", "library", "API", "API/lib");
    bool reading_met = true;
    for (const std::string& path : files) {
        std::vector<double> lib;
        std::vector<double> api;
        std::size_t frames = 0;
        for (int r = 0; r < rounds; ++r) {
            // A file read several times a round, some 2,000 frames, so that
            // the clock's grain and a stray interruption weigh little.
            for (int turn = 0; turn < 2; ++turn) {
                std::size_t reps = frames == 0 ? 1 : std::max<std::size_t>(1, 2000 / frames);
                std::size_t n = 0;
                auto start = Clock::now();
                bool library = (r + turn) % 2 == 0;
                for (std::size_t k = 0; k < reps; ++k) {
                    n += library ? faithful_read(path) : api_read(path);
                }
                double fps = static_cast<double>(n) / seconds_since(start);
                (library ? lib : api).push_back(fps);
                frames = n / reps;
            }
        }
        double ratio = median(api) / median(lib);
        reading_met = reading_met && ratio >= 1 / 1.1;
        std::printf("  %-32s %7zu %12.0f %12.0f %7.2fx\n",
                    std::filesystem::path(path).filename().string().c_str(), frames, median(lib),
                    median(api), ratio);
    }
    std::printf("\nWriting the four sequences (create, every frame, finish; frames a second, "
                "the fastest of %d writes)\n",
                3 * rounds);
    std::printf("  %-32s %7s %12s %12s %8s\n", "sequence", "frames", "library", "API", "API/lib");
    bool writing_met = true;
    for (const Sequence& s : seqs) {
        std::vector<double> lib;
        std::vector<double> api;
        double n = static_cast<double>(s.pixels.size());
        // A round takes each side's fastest of three writes: a write of a
        // short sequence lasts a millisecond or two, which a busy machine
        // stretches by a tenth now and then.
        auto fastest = [&](double (*write)(const Sequence&, const std::string&),
                           const std::string& path) {
            double best = write(s, path);
            for (int i = 1; i < 3; ++i) {
                best = std::min(best, write(s, path));
            }
            return n / best;
        };
        for (int r = 0; r < rounds; ++r) {
            // Either goes first in turn: what one leaves to the file system
            // (pages to write back) falls on both alike.
            if (r % 2 == 0) {
                lib.push_back(fastest(faithful_write, dir + "/lib.fli"));
                api.push_back(fastest(api_write, dir + "/api.fli"));
            } else {
                api.push_back(fastest(api_write, dir + "/api.fli"));
                lib.push_back(fastest(faithful_write, dir + "/lib.fli"));
            }
        }
        // Each side's fastest write of all: a write is the same work every
        // time, and what a shared machine adds to it comes and goes in bursts
        // longer than a round.
        const double lib_best = *std::max_element(lib.begin(), lib.end());
        const double api_best = *std::max_element(api.begin(), api.end());
        double ratio = api_best / lib_best;
        writing_met = writing_met && ratio >= 1 / 1.1;
        std::printf("  %-32s %7zu %12.0f %12.0f %7.2fx\n", s.name, s.pixels.size(), lib_best,
                    api_best, ratio);
    }
    std::filesystem::remove_all(dir, error);
    std::printf("\nGoal: reading through the API within 1.1x of the library's calls: %s\n",
                met(reading_met));
    std::printf("Goal: writing through the API within 1.1x of the library's calls: %s\n",
                met(writing_met));
    return 0;
}
