// SPDX-License-Identifier: MIT
// The FLC reading path side by side with its peers in one run. The machine is
// shared and noisy, so only ratios mean anything: the process is pinned to
// the core it starts on (its children inherit it), the sides alternate in
// every round, and each figure is the median of the rounds.
//
// Files: every FLC of the folder given (../shared/flc by default; any case of
// .flc or .fli), skipped with a message when absent, and three built through
// anim_flc/'s writer into a temporary folder: small DELTA_FLC frames (360 frames of
// a few moving sprites over a still 320 x 200 picture), large frames (64 of
// 640 x 480, most of the picture redrawn), and BYTE_RUN-heavy frames (60 of
// 320 x 200 whose every row changes, so that BYTE_RUN is the shorter form).
//
//   1. The decoder alone: flc::read_frame over every record, 200 passes, in
//      this process, against `ffmpeg -v error -threads 1 -stream_loop 199 -i
//      FILE -f null -` by the wall clock (start-up amortised over the passes).
//   2. Whole processes, as users run them: `fli check` with the file given
//      200 times, that ffmpeg command, and Pillow seeking through every frame
//      200 times (python3 with PIL; left out with a message when absent).
//      Goal: ours at least 5x the best of ffmpeg and Pillow on every file.
//
// Each ratio is printed with its goal and "met" or "NOT met"; the load average
// at the start and at the end.
//
//   build/release/bench/bench_flc [--decoder-only | --check-only] [--keep] [FLC_FOLDER]
//     --keep  keeps the built files and prints where they are
#include "anim_flc/flc.h"
#include "bench/measure.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace tandemix;
using tandemix::bench::Clock;
using namespace tandemix::bench;
using Bytes = std::vector<std::uint8_t>;

constexpr int PASSES = 200;
constexpr int ROUNDS = 7;
constexpr double GOAL = 5.0;

// ---- Files built through the writer ----

struct Sequence {
    std::uint16_t width = 0, height = 0;
    std::vector<Bytes> pixels;
    Bytes palette = Bytes(768);
};

Bytes ramp_palette()
{
    Bytes p(768);
    for (std::size_t i = 0; i < p.size(); ++i) {
        p[i] = static_cast<std::uint8_t>(i / 3 * (i % 3 + 1));
    }
    return p;
}

// 360 frames of 320 x 200: eight 12 x 10 sprites of their own pattern move
// over a still picture, small DELTA_FLC frames.
Sequence small_deltas()
{
    Random r{2024};
    Sequence s{320, 200, {}, ramp_palette()};
    const Bytes still = banded_picture(r, s.width, s.height);
    for (unsigned f = 0; f < 360; ++f) {
        Bytes image = still;
        for (unsigned k = 0; k < 8; ++k) {
            const unsigned left = (k * 37 + f * (k + 1)) % (320 - 12);
            const unsigned top = (k * 23 + f * 2) % (200 - 10);
            for (unsigned y = 0; y < 10; ++y) {
                for (unsigned x = 0; x < 12; ++x) {
                    image[(top + y) * 320u + left + x] =
                        static_cast<std::uint8_t>(k * 29 + (x ^ y) + 1);
                }
            }
        }
        s.pixels.push_back(image);
    }
    return s;
}

// 64 frames of 640 x 480: a band of rows 120 to 359 scrolls sideways over a
// still picture, and every fourth row of the rest takes a moving stripe:
// large DELTA_FLC frames of long packets and skips.
Sequence large_frames()
{
    Random r{777};
    Sequence s{640, 480, {}, ramp_palette()};
    const Bytes source = banded_picture(r, s.width, s.height);
    for (unsigned f = 0; f < 64; ++f) {
        Bytes image = source;
        for (unsigned y = 0; y < 480; ++y) {
            const bool band = y >= 120 && y < 360;
            for (unsigned x = 0; x < 640; ++x) {
                if (band) {
                    image[y * 640u + x] = source[y * 640u + (x + f * 13) % 640];
                } else if (y % 4 == 0 && (x + f * 9) % 160 < 24) {
                    image[y * 640u + x] = static_cast<std::uint8_t>(f + x / 8);
                }
            }
        }
        s.pixels.push_back(image);
    }
    return s;
}

// 60 frames of 320 x 200, each a new banded picture: every row changes, so
// BYTE_RUN is shorter than DELTA_FLC.
Sequence byte_run_frames()
{
    Random r{99};
    Sequence s{320, 200, {}, ramp_palette()};
    for (unsigned f = 0; f < 60; ++f) {
        s.pixels.push_back(banded_picture(r, s.width, s.height));
    }
    return s;
}

bool write_sequence(const Sequence& s, const std::string& path)
{
    flc::Writer writer;
    if (flc::create(path, writer, s.width, s.height, 40) != flc::Result::OK) {
        return false;
    }
    for (const Bytes& image : s.pixels) {
        if (flc::write_frame(writer, image.data(), s.palette.data()) != flc::Result::OK) {
            return false;
        }
    }
    return flc::finish(writer) == flc::Result::OK;
}

struct Sample {
    std::string name; // as printed
    std::string path;
    std::string kinds;       // the chunk kinds of its frames, most common first
    std::size_t records = 0; // every record, as flc::read_frame reads them
};

// What anim_flc/'s reader meets in the file: records and chunk kinds.
void survey(Sample& s)
{
    flc::File file;
    if (flc::open(s.path, file) != flc::Result::OK) {
        return;
    }
    flc::Image image;
    flc::start_image(file, image);
    std::map<std::string, std::size_t> kinds;
    flc::FrameReport report;
    while (flc::read_frame(file, image, &report) == flc::Result::OK) {
        ++s.records;
        for (const flc::ChunkReport& c : report.chunk_list) {
            const char* name = c.kind == flc::COLOR_256   ? "COLOR_256"
                               : c.kind == flc::DELTA_FLC ? "DELTA_FLC"
                               : c.kind == flc::BYTE_RUN  ? "BYTE_RUN"
                               : c.kind == flc::DELTA_FLI ? "DELTA_FLI"
                               : c.kind == flc::LITERAL   ? "LITERAL"
                                                          : "other";
            ++kinds[name];
        }
    }
    std::vector<std::pair<std::size_t, std::string>> order;
    order.reserve(kinds.size());
    for (const auto& [name, n] : kinds) {
        order.emplace_back(n, name);
    }
    std::sort(order.rbegin(), order.rend());
    for (const auto& [n, name] : order) {
        s.kinds += (s.kinds.empty() ? "" : " ") + name + " " + std::to_string(n);
    }
}

std::vector<Sample> folder_files(const std::string& folder)
{
    std::vector<Sample> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (entry.is_regular_file() && (ext == ".flc" || ext == ".fli")) {
            files.push_back({entry.path().filename().string(), entry.path().string(), "", 0});
        }
    }
    std::sort(files.begin(), files.end(),
              [](const Sample& a, const Sample& b) { return a.name < b.name; });
    return files;
}

// ---- 1. The decoder alone ----

double decoder_fps(const Sample& s)
{
    const auto start = Clock::now();
    flc::File file;
    if (flc::open(s.path, file) != flc::Result::OK) {
        return 0;
    }
    flc::Image image;
    flc::start_image(file, image);
    std::size_t frames = 0;
    unsigned sum = 0;
    for (int pass = 0; pass < PASSES; ++pass) {
        flc::rewind(file);
        while (flc::read_frame(file, image) == flc::Result::OK) {
            sum += image.pixels[image.pixels.size() / 2];
            ++frames;
        }
    }
    const double seconds = seconds_since(start);
    if (sum == 0xFFFFFFFFu) {
        std::puts("");
    }
    return seconds > 0 ? static_cast<double>(frames) / seconds : 0;
}

// ffmpeg's frames a pass: what it decodes of the file once.
double ffmpeg_frames(const Sample& s)
{
    Ran r = run({"ffmpeg", "-nostdin", "-hide_banner", "-benchmark", "-threads", "1", "-i", s.path,
                 "-f", "null", "-"});
    return r.status == 0 ? last_number(r.output, "frame=") : -1;
}

double ffmpeg_fps(const Sample& s, double frames)
{
    Ran r = run({"ffmpeg", "-v", "error", "-nostdin", "-threads", "1", "-stream_loop",
                 std::to_string(PASSES - 1), "-i", s.path, "-f", "null", "-"});
    return r.status == 0 && r.seconds > 0 ? frames * PASSES / r.seconds : 0;
}

bool decoder_alone(const std::vector<Sample>& files, const std::vector<double>& ffmpeg_counts)
{
    std::printf("\n1. the decoder alone (flc::read_frame in this process) against ffmpeg's whole "
                "process,\n   %d passes (frames per second, median of %d alternating rounds)\n",
                PASSES, ROUNDS);
    std::printf("  %-32s %7s %12s %12s %8s\n", "file", "records", "ours", "ffmpeg", "ratio");
    bool all_met = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::vector<double> ours, theirs;
        for (int round = 0; round < ROUNDS; ++round) {
            ours.push_back(decoder_fps(files[i]));
            if (ffmpeg_counts[i] > 0) {
                theirs.push_back(ffmpeg_fps(files[i], ffmpeg_counts[i]));
            }
        }
        const double o = median(ours), t = median(theirs);
        if (t <= 0) {
            std::printf("  %-32s %7zu %12.0f %12s %8s  (ffmpeg decodes no frame)\n",
                        files[i].name.c_str(), files[i].records, o, "-", "-");
            continue;
        }
        const bool met = o / t >= GOAL;
        all_met = all_met && met;
        std::printf("  %-32s %7zu %12.0f %12.0f %7.1fx  %s\n", files[i].name.c_str(),
                    files[i].records, o, t, o / t, verdict(met));
    }
    return all_met;
}

// ---- 2. Whole processes ----

double check_fps(const Sample& s)
{
    std::vector<std::string> args{TANDEMIX_FLI_TOOL, "check"};
    for (int i = 0; i < PASSES; ++i) {
        args.push_back(s.path);
    }
    Ran r = run(args);
    // Status 3 is a file that plays with problems: read whole all the same.
    if ((r.status != 0 && r.status != 3) || r.seconds <= 0) {
        return 0;
    }
    // It reads every record to the file's end.
    return static_cast<double>(s.records) * PASSES / r.seconds;
}

bool whole_processes(const std::vector<Sample>& files, const std::vector<double>& ffmpeg_counts)
{
    const std::string python = pillow_python();
    std::printf("\n2. whole processes: fli check, ffmpeg, Pillow, %d passes of each file "
                "(frames per second,\n   median of %d alternating rounds)\n",
                PASSES, ROUNDS);
    if (python.empty()) {
        std::printf("  Pillow left out: no python3 here imports PIL\n");
    }
    struct Figures {
        std::vector<double> ours, ffmpeg, pillow;
    };
    std::vector<Figures> figures(files.size());
    for (int round = 0; round < ROUNDS; ++round) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            figures[i].ours.push_back(check_fps(files[i]));
            if (ffmpeg_counts[i] > 0) {
                figures[i].ffmpeg.push_back(ffmpeg_fps(files[i], ffmpeg_counts[i]));
            }
            if (!python.empty()) {
                figures[i].pillow.push_back(pillow_fps(python, files[i].path, PASSES));
            }
        }
    }
    std::printf("  %-32s %10s %10s %10s  %s\n", "file", "fli check", "ffmpeg", "Pillow",
                "ours / best (goal 5x)");
    bool all_met = true;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const double ours = median(figures[i].ours);
        const double ffmpeg = median(figures[i].ffmpeg);
        const double pillow = median(figures[i].pillow);
        const double best = std::max(ffmpeg, pillow);
        const double ratio = best > 0 ? ours / best : 0;
        const bool met = ours > 0 && ratio >= GOAL;
        all_met = all_met && met;
        char ffmpeg_text[16] = "-", pillow_text[16] = "-";
        if (ffmpeg > 0) {
            std::snprintf(ffmpeg_text, sizeof ffmpeg_text, "%.0f", ffmpeg);
        }
        if (pillow > 0) {
            std::snprintf(pillow_text, sizeof pillow_text, "%.0f", pillow);
        }
        std::printf("  %-32s %10.0f %10s %10s  %6.2fx %s\n", files[i].name.c_str(), ours,
                    ffmpeg_text, pillow_text, ratio, verdict(met));
    }
    return all_met;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    bool decoder = true, whole = true, keep = false;
    std::string folder = TANDEMIX_SHARED_FLC;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--decoder-only") {
            whole = false;
        } else if (a == "--check-only") {
            decoder = false;
        } else if (a == "--keep") {
            keep = true;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "usage: bench_flc [--decoder-only | --check-only] [--keep] "
                                 "[FLC_FOLDER]\n");
            return 2;
        } else {
            folder = a;
        }
    }
    std::printf("%s; load average at start: %s\n", pin_to_one_core().c_str(),
                load_average().c_str());
    std::vector<Sample> files = folder_files(folder);
    if (files.empty()) {
        std::printf("no FLC file in %s: only the built files are measured\n", folder.c_str());
    }
    TempFolder temp("tandemix-bench-flc");
    temp.keep = keep;
    if (temp.path().empty()) {
        std::fprintf(stderr, "bench_flc: no temporary folder\n");
        return 1;
    }
    const struct {
        const char* name;
        Sequence (*make)();
    } built[] = {
        {"small_deltas_320x200.flc", small_deltas},
        {"large_640x480.flc", large_frames},
        {"byte_run_320x200.flc", byte_run_frames},
    };
    for (const auto& b : built) {
        const std::string path = temp.path() + "/" + b.name;
        if (!write_sequence(b.make(), path)) {
            std::fprintf(stderr, "bench_flc: %s cannot be written\n", path.c_str());
            return 1;
        }
        files.push_back({std::string("built ") + b.name, path, "", 0});
    }
    if (keep) {
        std::printf("built files kept in %s\n", temp.path().c_str());
    }
    std::vector<double> ffmpeg_counts;
    std::printf("\n  %-32s %7s  %s\n", "file", "records", "chunks");
    for (Sample& s : files) {
        survey(s);
        ffmpeg_counts.push_back(ffmpeg_frames(s));
        std::printf("  %-32s %7zu  %s\n", s.name.c_str(), s.records, s.kinds.c_str());
    }
    bool met = true;
    if (decoder) {
        met = decoder_alone(files, ffmpeg_counts) && met;
    }
    if (whole) {
        const bool whole_met = whole_processes(files, ffmpeg_counts);
        std::printf("\nfli check at least %.0fx the best of ffmpeg and Pillow on every file: %s\n",
                    GOAL, verdict(whole_met));
        met = whole_met && met;
    }
    std::printf("every goal: %s\nload average at end: %s\n", verdict(met), load_average().c_str());
    return 0;
}
