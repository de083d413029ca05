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
//   3. Deep files (built here: 240 frames of 320 x 200 at 16 bits of DTA_LC,
//      at 24 bits of DTA_BRUN, and an AF12h FLX at 16 of DTA_LC): the decoder
//      alone as in 1 (no tool reads them yet, so there is no figure 2).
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

// ---- Deep files (15, 16, 24 bits a pixel), built here: the writer makes 8-bit ones ----

void put16(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

void put32(Bytes& b, std::size_t v)
{
    put16(b, static_cast<std::uint32_t>(v & 0xFFFF));
    put16(b, static_cast<std::uint32_t>((v >> 16) & 0xFFFF));
}

void put_pixel(Bytes& b, std::uint32_t v, std::size_t bpp)
{
    for (std::size_t i = 0; i < bpp; ++i) {
        b.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
    }
}

using Pixels = std::vector<std::uint32_t>;

// DTA_BRUN: per row a count byte, then runs of two or more equal pixels and
// literals of the rest, 127 and 128 pixels at most.
Bytes dta_brun(const Pixels& px, std::size_t w, std::size_t h, std::size_t bpp)
{
    Bytes d;
    for (std::size_t y = 0; y < h; ++y) {
        const std::uint32_t* row = px.data() + y * w;
        d.push_back(0);
        for (std::size_t x = 0; x < w;) {
            std::size_t run = 1;
            while (x + run < w && run < 127 && row[x + run] == row[x]) {
                ++run;
            }
            if (run >= 2) {
                d.push_back(static_cast<std::uint8_t>(run));
                put_pixel(d, row[x], bpp);
                x += run;
                continue;
            }
            std::size_t n = 1;
            while (x + n < w && n < 128 && (x + n + 1 >= w || row[x + n] != row[x + n + 1])) {
                ++n;
            }
            d.push_back(static_cast<std::uint8_t>(256 - n));
            for (std::size_t i = 0; i < n; ++i) {
                put_pixel(d, row[x + i], bpp);
            }
            x += n;
        }
    }
    return d;
}

// DTA_LC: the changed rows, each its changed pixels as literal packets.
Bytes dta_lc(const Pixels& before, const Pixels& px, std::size_t w, std::size_t h, std::size_t bpp)
{
    Bytes d;
    put16(d, 0);
    std::uint32_t rows = 0;
    std::size_t skipped = 0;
    for (std::size_t y = 0; y < h; ++y) {
        const std::size_t at = y * w;
        Bytes packets;
        std::uint32_t count = 0;
        for (std::size_t x = 0, from = 0; x < w;) {
            if (px[at + x] == before[at + x]) {
                ++x;
                continue;
            }
            while (x - from > 255) {
                packets.insert(packets.end(), {255, 0});
                from += 255;
                ++count;
            }
            std::size_t n = 0;
            while (x + n < w && n < 127 && px[at + x + n] != before[at + x + n]) {
                ++n;
            }
            packets.push_back(static_cast<std::uint8_t>(x - from));
            packets.push_back(static_cast<std::uint8_t>(n));
            for (std::size_t i = 0; i < n; ++i) {
                put_pixel(packets, px[at + x + i], bpp);
            }
            ++count;
            x += n;
            from = x;
        }
        if (count == 0) {
            ++skipped;
            continue;
        }
        if (skipped > 0) {
            put16(d, static_cast<std::uint32_t>(0x10000 - skipped));
            skipped = 0;
        }
        put16(d, count);
        d.insert(d.end(), packets.begin(), packets.end());
        ++rows;
    }
    d[0] = static_cast<std::uint8_t>(rows & 0xFF);
    d[1] = static_cast<std::uint8_t>(rows >> 8);
    return d;
}

Bytes chunk(std::uint16_t kind, Bytes data)
{
    if (data.size() % 2 != 0) {
        data.push_back(0);
    }
    Bytes out;
    put32(out, data.size() + 6);
    put16(out, kind);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// `frames` pictures of 320 x 200: eight moving sprites over a still banded
// picture; frame 1 DTA_BRUN, the rest DTA_LC, or DTA_BRUN every frame.
bool write_deep(const std::string& path, std::uint16_t magic, std::uint16_t depth, unsigned frames,
                bool brun_every_frame)
{
    const std::size_t w = 320, h = 200, bpp = depth == 24 ? 3 : 2;
    Random r{4242};
    const Bytes still = banded_picture(r, w, h);
    const std::uint32_t scale = depth == 24 ? 0x010305 : 0x0421;
    Bytes file(128, 0);
    Pixels before;
    std::size_t frame2 = 0;
    for (unsigned f = 0; f < frames; ++f) {
        Pixels px(w * h);
        for (std::size_t i = 0; i < px.size(); ++i) {
            px[i] = (still[i] % 32) * scale;
        }
        for (unsigned k = 0; k < 8; ++k) {
            const std::size_t left = (k * 37 + f * (k + 1)) % (w - 12);
            const std::size_t top = (k * 23 + f * 2) % (h - 10);
            for (std::size_t y = 0; y < 10; ++y) {
                for (std::size_t x = 0; x < 12; ++x) {
                    px[(top + y) * w + left + x] =
                        static_cast<std::uint32_t>((k * 3 + (x ^ y)) % 32) * scale + k;
                }
            }
        }
        const Bytes body = f == 0 || brun_every_frame ? chunk(25, dta_brun(px, w, h, bpp))
                                                      : chunk(27, dta_lc(before, px, w, h, bpp));
        frame2 = f == 1 ? file.size() : frame2;
        put32(file, body.size() + 16);
        put16(file, 0xF1FA);
        put16(file, 1);
        file.resize(file.size() + 8, 0);
        file.insert(file.end(), body.begin(), body.end());
        before = std::move(px);
    }
    Bytes header;
    put32(header, file.size());
    put16(header, magic);
    put16(header, frames);
    put16(header, w);
    put16(header, h);
    put16(header, depth);
    put16(header, 3);
    put32(header, 40);
    std::copy(header.begin(), header.end(), file.begin());
    Bytes offsets;
    put32(offsets, 128);
    put32(offsets, frame2);
    std::copy(offsets.begin(), offsets.end(), file.begin() + 80);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && written;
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
    file.accept.deep = true;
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
                               : c.kind == flc::DTA_BRUN  ? "DTA_BRUN"
                               : c.kind == flc::DTA_LC    ? "DTA_LC"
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
    file.accept.deep = true;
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

bool decoder_alone(const std::vector<Sample>& files, const std::vector<double>& ffmpeg_counts,
                   const char* title)
{
    std::printf("\n%s (flc::read_frame in this process) against ffmpeg's whole "
                "process,\n   %d passes (frames per second, median of %d alternating rounds)\n",
                title, PASSES, ROUNDS);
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
    // The deep files: decoded in this process (no tool reads them yet).
    std::vector<Sample> deep;
    const struct {
        const char* name;
        std::uint16_t magic, depth;
        bool brun;
    } deep_built[] = {
        {"deep16_dta_lc_320x200.flc", 0xAF44, 16, false},
        {"deep24_dta_brun_320x200.flc", 0xAF44, 24, true},
        {"deep15_flx_dta_lc_320x200.flc", 0xAF12, 16, false},
    };
    for (const auto& b : deep_built) {
        const std::string path = temp.path() + "/" + b.name;
        if (!write_deep(path, b.magic, b.depth, 240, b.brun)) {
            std::fprintf(stderr, "bench_flc: %s cannot be written\n", path.c_str());
            return 1;
        }
        deep.push_back({std::string("built ") + b.name, path, "", 0});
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
    std::vector<double> deep_counts;
    for (Sample& s : deep) {
        survey(s);
        deep_counts.push_back(ffmpeg_frames(s));
        std::printf("  %-32s %7zu  %s\n", s.name.c_str(), s.records, s.kinds.c_str());
    }
    bool met = true;
    if (decoder) {
        met = decoder_alone(files, ffmpeg_counts, "1. the decoder alone") && met;
    }
    if (whole) {
        const bool whole_met = whole_processes(files, ffmpeg_counts);
        std::printf("\nfli check at least %.0fx the best of ffmpeg and Pillow on every file: %s\n",
                    GOAL, verdict(whole_met));
        met = whole_met && met;
    }
    if (decoder) {
        // No tool reads deep files yet: there is no whole-process figure for them.
        met = decoder_alone(deep, deep_counts, "3. deep files, the decoder alone") && met;
    }
    std::printf("every goal: %s\nload average at end: %s\n", verdict(met), load_average().c_str());
    return 0;
}
