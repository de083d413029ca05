// SPDX-License-Identifier: MIT
// What users run, measured side by side in one run. The machine is shared and
// noisy, so only ratios mean anything; the process is pinned to the core it
// starts on (children too) where the host allows it, the sides alternate
// within every round, and each figure is the median of the rounds.
//
// Files: every FLI of the folder given (any case of the extension), and four
// built through the library's writer into a temporary folder that goes at
// exit: small-packet LC frames (360 frames of 1 to 3 KB), large LC frames (64
// frames), zero-chunk frames with one palette change, and complete frames
// alternating BRUN and COPY.
//
//   1. anim_decode_lc and anim_decode_brun alone (Google Benchmark): bytes of
//      chunk data decoded a second (1G/s is a byte a nanosecond) over every LC
//      and every BRUN chunk of each file, from the arena onto a memory Screen;
//      where they take the AVX-512 build, the select build beside each.
//   2. Frames per second of whole processes, every file given 200 passes:
//      `fli check` with the file 200 times; `ffmpeg -threads 1 -stream_loop
//      199 -i FILE -f null -`, by the wall clock and by ffmpeg's own -benchmark
//      time (decoding without start-up); Pillow seeking through every frame 200
//      times (python3 with PIL; left out with a message when absent).
//   3. COPY and BLACK frames through anim_decode_frame against memcpy and
//      memset of 64,000 bytes.
//   4. The stand-in's work per frame read through the reader: host read(2)
//      calls, DOS memory walk steps and allocations (the machine's counters).
//   5. `fli check` with the first file given 2,000 times against 200.
//
// Each ratio is printed with the goal it is held to and "met" or "NOT met";
// the load average is printed at the start and at the end.
//
// usage: bench_anim [--benchmark_* options] [--decode-only] [--keep] [FLI_FOLDER]
//   --decode-only  only the LC and BRUN loops alone (1 above)
//   --keep         keeps the built files and prints where they are
#include "anim/decode.h"
#include "anim/fli.h"
#include "anim/reader.h"
#include "bench/measure.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/screen.h"
#include "write/writer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace tandemix;
using tandemix::bench::Clock;
using namespace tandemix::bench;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr int ROUNDS = 7;
constexpr int PASSES = 200;
constexpr int MANY_PASSES = 2000;
constexpr double GOAL_PEERS = 5.0;      // whole process against the best peer
constexpr double GOAL_DECODE = 4.0;     // whole process against ffmpeg's decode time
constexpr double GOAL_BLOCK = 1.5;      // COPY, BLACK against memcpy, memset
constexpr double GOAL_ARGUMENTS = 0.10; // 2,000 arguments against 200
constexpr double GOAL_READS = 1.2;      // host read(2) calls a frame

Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) |
           (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// ---- Files built through the writer ----

struct Sequence {
    std::vector<Bytes> pixels;   // 64,000 a frame
    std::vector<Bytes> palettes; // 768 a frame
    bool complete = false;       // every frame complete (BRUN or COPY)
};

Bytes ramp_palette(int shift)
{
    Bytes p(768);
    for (int i = 0; i < 768; ++i)
        p[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>((i / 3 * (i % 3 + 1) + shift) & 63);
    return p;
}

// A 320 x 200 banded picture.
Bytes banded_picture(Random& r)
{
    return bench::banded_picture(r, ANIM_ROW_BYTES, FLI_HEIGHT);
}

// 360 frames over a still picture, each changing 50 to 70 rows of a moving
// band in groups of 1 to 4 pixels a few pixels apart, now and then a short
// run: long lines of tiny packets, 1 to 3 KB a frame.
Sequence small_packets()
{
    Random r{12345};
    Sequence s;
    Bytes image = banded_picture(r);
    Bytes palette = ramp_palette(0);
    for (int f = 0; f < 360; ++f) {
        std::uint32_t rows = 50 + r.below(21);
        std::uint32_t top = static_cast<std::uint32_t>(f * 3) % (FLI_HEIGHT - rows);
        for (std::uint32_t y = top; y < top + rows; ++y) {
            std::uint32_t x = r.below(16);
            for (int group = 0; group < 8 && x < ANIM_ROW_BYTES; ++group) {
                std::uint32_t width = 1 + r.below(4);
                bool run = r.below(5) == 0;
                if (run)
                    width += 2;
                auto colour = static_cast<std::uint8_t>(r.below(256));
                for (std::uint32_t i = 0; i < width && x < ANIM_ROW_BYTES; ++i, ++x) {
                    std::uint8_t& pixel = image[y * ANIM_ROW_BYTES + x];
                    auto fresh = run ? colour : static_cast<std::uint8_t>(r.below(256));
                    pixel = fresh == pixel ? static_cast<std::uint8_t>(fresh + 1) : fresh;
                }
                x += 3 + r.below(30);
            }
        }
        s.pixels.push_back(image);
        s.palettes.push_back(palette);
    }
    return s;
}

// 64 frames, each redrawing most of the picture: a shifted banded picture
// over rows 10 to 189, long literals and runs.
Sequence large_packets()
{
    Random r{777};
    Sequence s;
    Bytes source = banded_picture(r);
    Bytes palette = ramp_palette(5);
    for (int f = 0; f < 64; ++f) {
        Bytes image = source;
        for (std::uint32_t y = 10; y < 190; ++y) {
            for (std::uint32_t x = 0; x < ANIM_ROW_BYTES; ++x) {
                std::uint32_t from =
                    ((y + static_cast<std::uint32_t>(f) * 7) % FLI_HEIGHT) * ANIM_ROW_BYTES +
                    (x + static_cast<std::uint32_t>(f) * 13) % ANIM_ROW_BYTES;
                image[y * ANIM_ROW_BYTES + x] = source[from];
            }
        }
        s.pixels.push_back(image);
        s.palettes.push_back(palette);
    }
    return s;
}

// 200 frames of one still picture; the palette changes once, at frame 100.
Sequence still_frames()
{
    Random r{4242};
    Sequence s;
    Bytes image = banded_picture(r);
    for (int f = 0; f < 200; ++f) {
        s.pixels.push_back(image);
        s.palettes.push_back(ramp_palette(f < 100 ? 0 : 9));
    }
    return s;
}

// 60 complete frames: banded pictures (BRUN) alternating with noise (COPY).
Sequence complete_frames()
{
    Random r{99};
    Sequence s;
    s.complete = true;
    Bytes palette = ramp_palette(3);
    for (int f = 0; f < 60; ++f) {
        Bytes image;
        if (f % 2 == 0) {
            image = banded_picture(r);
        } else {
            image.resize(ANIM_IMAGE_BYTES);
            for (auto& pixel : image)
                pixel = static_cast<std::uint8_t>(r.next() >> 24);
        }
        s.pixels.push_back(image);
        s.palettes.push_back(palette);
    }
    return s;
}

// Writes `s` to `path` through the writer; false when any call fails.
bool write_sequence(const Sequence& s, const std::string& path)
{
    FarPtr name = mem_alloc_text(path);
    FarPtr header = mem_alloc(sizeof(AnimHeader));
    FarPtr screens[2] = {scr_alloc_frame(), scr_alloc_frame()};
    FarPtr work = scr_alloc_frame();
    bool ok = !ptr_is_null(name) && !ptr_is_null(header) && !ptr_is_null(screens[0]) &&
              !ptr_is_null(screens[1]) && !ptr_is_null(work);
    std::int16_t handle = ok ? anim_create(name, header, 1) : std::int16_t{-1};
    ok = handle > 0;
    FarPtr previous = FAR_NULL;
    for (std::size_t f = 0; ok && f < s.pixels.size(); ++f) {
        FarPtr screen = screens[f % 2];
        const Screen* sc = far_record<Screen>(screen);
        std::memcpy(far_bytes(sc->pixels, ANIM_IMAGE_BYTES), s.pixels[f].data(), ANIM_IMAGE_BYTES);
        std::memcpy(far_bytes(sc->palette, PALETTE_BYTES), s.palettes[f].data(), PALETTE_BYTES);
        ok = anim_append_frame(handle, header, screen, s.complete ? FAR_NULL : previous,
                               s.complete || f == 0 ? FLI_BRUN : FLI_LC, 1) == RC_OK;
        previous = screen;
    }
    if (ok)
        ok = anim_finish(handle, header, previous, work) == RC_OK;
    if (handle > 0)
        sys_close(handle);
    scr_free(work);
    scr_free(screens[1]);
    scr_free(screens[0]);
    mem_free(header);
    mem_free(name);
    return ok;
}

struct Sample {
    std::string name; // as printed
    std::string path;
};

// Every FLI of `folder`, whatever the case of its extension, by name.
std::vector<Sample> folder_files(const std::string& folder)
{
    std::vector<Sample> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::string extension = entry.path().extension().string();
        std::transform(extension.begin(), extension.end(), extension.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (entry.is_regular_file(error) && extension == ".fli")
            files.push_back({entry.path().filename().string(), entry.path().string()});
    }
    std::sort(files.begin(), files.end(),
              [](const Sample& a, const Sample& b) { return a.name < b.name; });
    return files;
}

// ---- 1. The LC and BRUN loops alone ----

// The largest block mem_alloc hands out.
constexpr std::uint32_t LC_BLOCK_BYTES = MEM_ALLOC_LIMIT - 1;

struct LcChunk {
    FarPtr data;
    std::uint32_t bytes;
};

// The LC chunks of one file, packed into arena blocks in groups that fit at
// once; with more than one group, each group is copied in with the clock
// stopped.
struct LcSet {
    std::vector<Bytes> host; // every chunk's data
    std::vector<std::vector<LcChunk>> groups;
    std::vector<std::vector<std::size_t>> host_of; // host index of each group's chunks
    std::uint64_t bytes = 0;
};

std::vector<Bytes> lc_chunks(const Bytes& file, std::uint16_t type)
{
    std::vector<Bytes> chunks;
    std::size_t at = 128;
    while (file.size() >= at + 16 && le16(&file[at + 4]) == FLI_FRAME_MAGIC) {
        std::uint32_t size = le32(&file[at]);
        std::size_t end = std::min<std::size_t>(file.size(), at + size);
        std::size_t chunk = at + 16;
        for (int c = 0; c < le16(&file[at + 6]) && chunk + 6 <= end; ++c) {
            std::uint32_t chunk_size = le32(&file[chunk]);
            if (chunk_size < 6)
                break;
            std::size_t chunk_end = std::min<std::size_t>(end, chunk + chunk_size);
            if (le16(&file[chunk + 4]) == type && chunk_end - chunk - 6 < LC_BLOCK_BYTES - 6)
                chunks.emplace_back(file.begin() + static_cast<std::ptrdiff_t>(chunk + 6),
                                    file.begin() + static_cast<std::ptrdiff_t>(chunk_end));
            chunk = chunk_end;
        }
        if (size < 16)
            break;
        at += size;
    }
    return chunks;
}

// Arena blocks for chunk data, as many as the machine gives up to 8.
std::vector<FarPtr> lc_blocks()
{
    std::vector<FarPtr> blocks;
    for (int i = 0; i < 8; ++i) {
        FarPtr b = mem_alloc(LC_BLOCK_BYTES);
        if (ptr_is_null(b))
            break;
        blocks.push_back(b);
    }
    return blocks;
}

LcSet lc_set(const Bytes& file, std::uint16_t type, const std::vector<FarPtr>& blocks)
{
    LcSet set;
    if (blocks.empty())
        return set;
    set.host = lc_chunks(file, type);
    std::size_t block = blocks.size();
    std::uint32_t used = 0;
    for (std::size_t i = 0; i < set.host.size(); ++i) {
        auto bytes = static_cast<std::uint32_t>(set.host[i].size());
        set.bytes += bytes;
        // Data sits 6 bytes past an even start, as after a ChunkHeader.
        std::uint32_t start = (used + 1u) & ~1u;
        if (block == blocks.size() || start + 6 + bytes > LC_BLOCK_BYTES) {
            if (block + 1 >= blocks.size() || set.groups.empty()) {
                block = 0;
                set.groups.emplace_back();
                set.host_of.emplace_back();
            } else {
                ++block;
            }
            start = 0;
        }
        set.groups.back().push_back({ptr_add(blocks[block], start + 6), bytes});
        set.host_of.back().push_back(i);
        used = start + 6 + bytes;
    }
    return set;
}

void lc_load(const LcSet& set, std::size_t group)
{
    for (std::size_t i = 0; i < set.groups[group].size(); ++i) {
        const LcChunk& c = set.groups[group][i];
        const Bytes& data = set.host[set.host_of[group][i]];
        std::memcpy(far_bytes(c.data, c.bytes), data.data(), c.bytes);
    }
}

using LcDecode = DecodeStop (*)(FarPtr, FarPtr, std::uint32_t);

void bench_lc(benchmark::State& state, const LcSet* set, FarPtr pixels, LcDecode decode)
{
    if (set->groups.size() == 1)
        lc_load(*set, 0);
    for (auto _ : state) {
        for (std::size_t g = 0; g < set->groups.size(); ++g) {
            if (set->groups.size() > 1) {
                state.PauseTiming();
                lc_load(*set, g);
                state.ResumeTiming();
            }
            for (const LcChunk& c : set->groups[g])
                benchmark::DoNotOptimize(decode(c.data, pixels, c.bytes));
            benchmark::ClobberMemory();
        }
    }
    auto bytes = static_cast<double>(set->bytes) * static_cast<double>(state.iterations());
    // Shown per second with a 1000-based prefix: 1.5G/s is 1.5 bytes a nanosecond.
    state.counters["decoded"] = benchmark::Counter(bytes, benchmark::Counter::kIsRate);
    state.counters["chunks"] = static_cast<double>(set->host.size());
}

// ---- 2. Whole processes ----

// The frames one `fli check` pass reads: every frame and the ring frame, or
// frame 1 alone for a header count of 0.
std::uint32_t check_frames(const std::string& path)
{
    Bytes head = read_file(path);
    if (head.size() < 8)
        return 0;
    std::uint16_t frames = le16(&head[6]);
    return frames == 0 ? 1u : frames + 1u;
}

double ours_fps(const std::string& path, std::uint32_t frames, int passes)
{
    std::vector<std::string> args{TANDEMIX_FLI_TOOL, "check"};
    for (int i = 0; i < passes; ++i)
        args.push_back(path);
    Ran r = run(args);
    if (r.status != 0 || r.seconds <= 0)
        return 0;
    return static_cast<double>(frames) * passes / r.seconds;
}

struct FfmpegRound {
    double whole_fps = 0;  // by the wall clock, the process as a user runs it
    double decode_fps = 0; // by ffmpeg's own -benchmark rtime
};

FfmpegRound ffmpeg_round(const std::string& path)
{
    FfmpegRound round;
    const std::string loops = std::to_string(PASSES - 1);
    Ran timed = run({"ffmpeg", "-nostdin", "-hide_banner", "-benchmark", "-threads", "1",
                     "-stream_loop", loops, "-i", path, "-f", "null", "-"});
    double frames = last_number(timed.output, "frame=");
    double rtime = last_number(timed.output, "rtime=");
    if (timed.status != 0 || frames <= 0 || rtime <= 0)
        return round;
    round.decode_fps = frames / rtime;
    Ran whole = run({"ffmpeg", "-v", "error", "-nostdin", "-threads", "1", "-stream_loop", loops,
                     "-i", path, "-f", "null", "-"});
    if (whole.status == 0 && whole.seconds > 0)
        round.whole_fps = frames / whole.seconds;
    return round;
}

struct FileFigures {
    std::vector<double> ours, ffmpeg_whole, ffmpeg_decode, pillow;
};

bool whole_processes(const std::vector<Sample>& files)
{
    std::string python = pillow_python();
    std::printf("\nwhole processes, %d passes of each file (frames per second, median of %d "
                "alternating rounds)\n",
                PASSES, ROUNDS);
    if (python.empty())
        std::printf("  Pillow left out: no python3 here imports PIL\n");
    std::vector<FileFigures> figures(files.size());
    std::vector<std::uint32_t> frames(files.size());
    for (std::size_t i = 0; i < files.size(); ++i)
        frames[i] = check_frames(files[i].path);
    for (int round = 0; round < ROUNDS; ++round) {
        for (std::size_t i = 0; i < files.size(); ++i) {
            FileFigures& f = figures[i];
            f.ours.push_back(ours_fps(files[i].path, frames[i], PASSES));
            FfmpegRound ff = ffmpeg_round(files[i].path);
            f.ffmpeg_whole.push_back(ff.whole_fps);
            f.ffmpeg_decode.push_back(ff.decode_fps);
            if (!python.empty())
                f.pillow.push_back(pillow_fps(python, files[i].path, PASSES));
        }
    }
    bool all_met = true;
    std::printf("  %-30s %9s %9s %9s %9s  %-18s %s\n", "file", "ours", "ffmpeg", "Pillow",
                "ff decode", "ours/best (>= 5x)", "ours/ff decode (>= 4x)");
    for (std::size_t i = 0; i < files.size(); ++i) {
        double ours = median(figures[i].ours);
        double whole = median(figures[i].ffmpeg_whole);
        double decode = median(figures[i].ffmpeg_decode);
        double pillow = median(figures[i].pillow);
        double best = std::max(whole, pillow);
        double against_best = best > 0 ? ours / best : 0;
        double against_decode = decode > 0 ? ours / decode : 0;
        bool met_best = against_best >= GOAL_PEERS;
        bool met_decode = against_decode >= GOAL_DECODE;
        all_met = all_met && met_best && met_decode;
        char pillow_text[16] = "-";
        if (!python.empty())
            std::snprintf(pillow_text, sizeof pillow_text, "%.0f", pillow);
        std::printf("  %-30s %9.0f %9.0f %9s %9.0f  %5.2fx %-11s %5.2fx %s\n",
                    files[i].name.c_str(), ours, whole, pillow_text, decode, against_best,
                    verdict(met_best), against_decode, verdict(met_decode));
    }
    return all_met;
}

// ---- 3. COPY and BLACK ----

template <class Work> double seconds_per_call(Work work, int calls)
{
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i)
        work();
    return seconds_since(start) / calls;
}

bool whole_image_frames(FarPtr screen)
{
    const Screen s = *far_record<Screen>(screen);
    FarPtr copy_body = mem_alloc(ANIM_IMAGE_BYTES + 6);
    FarPtr black_body = mem_alloc(6);
    ChunkHeader copy_head{ANIM_IMAGE_BYTES + 6, FLI_COPY};
    ChunkHeader black_head{6, FLI_BLACK};
    std::memcpy(far_bytes(copy_body, 6), &copy_head, 6);
    std::memcpy(far_bytes(black_body, 6), &black_head, 6);
    std::uint8_t* source = far_bytes(copy_body, ANIM_IMAGE_BYTES + 6) + 6;
    for (std::uint32_t i = 0; i < ANIM_IMAGE_BYTES; ++i)
        source[i] = static_cast<std::uint8_t>(i * 7);
    LocalRecord<FrameHeader> copy_frame;
    LocalRecord<FrameHeader> black_frame;
    *copy_frame = FrameHeader{ANIM_IMAGE_BYTES + 6, FLI_FRAME_MAGIC, 1, {}};
    *black_frame = FrameHeader{6, FLI_FRAME_MAGIC, 1, {}};
    std::uint8_t* pixels = far_bytes(s.pixels, ANIM_IMAGE_BYTES);

    std::vector<double> copy, memcpy_time, black, memset_time;
    constexpr int calls = 4000;
    for (int round = 0; round < ROUNDS * 3; ++round) {
        copy.push_back(seconds_per_call(
            [&] {
                anim_decode_frame(screen, copy_frame.far(), copy_body, 0);
                benchmark::ClobberMemory();
            },
            calls));
        memcpy_time.push_back(seconds_per_call(
            [&] {
                std::memcpy(pixels, source, ANIM_IMAGE_BYTES);
                benchmark::ClobberMemory();
            },
            calls));
        black.push_back(seconds_per_call(
            [&] {
                anim_decode_frame(screen, black_frame.far(), black_body, 0);
                benchmark::ClobberMemory();
            },
            calls));
        memset_time.push_back(seconds_per_call(
            [&] {
                std::memset(pixels, 0, ANIM_IMAGE_BYTES);
                benchmark::ClobberMemory();
            },
            calls));
    }
    mem_free(black_body);
    mem_free(copy_body);
    double c = median(copy), mc = median(memcpy_time), b = median(black), ms = median(memset_time);
    std::printf("\nwhole-image frames against the C library (time per 64,000-byte frame, median "
                "of %d rounds)\n",
                ROUNDS * 3);
    std::printf("  COPY   %7.2f us  memcpy %7.2f us  ratio %4.2fx (goal <= %.1fx) %s\n", c * 1e6,
                mc * 1e6, c / mc, GOAL_BLOCK, verdict(c / mc <= GOAL_BLOCK));
    std::printf("  BLACK  %7.2f us  memset %7.2f us  ratio %4.2fx (goal <= %.1fx) %s\n", b * 1e6,
                ms * 1e6, b / ms, GOAL_BLOCK, verdict(b / ms <= GOAL_BLOCK));
    return c / mc <= GOAL_BLOCK && b / ms <= GOAL_BLOCK;
}

// ---- 4. The stand-in's work per frame ----

// Reads every record of `path` `passes` times through the reader onto
// `screen`, as `fli check` does; false when a record fails.
bool read_passes(const std::string& path, FarPtr screen, int passes, std::uint64_t& frames)
{
    FarPtr name = mem_alloc_text(path);
    bool ok = !ptr_is_null(name);
    for (int p = 0; ok && p < passes; ++p) {
        LocalRecord<AnimHeader> header;
        ResultCode handle = anim_open(name, header.far());
        if (handle < 0) {
            ok = false;
            break;
        }
        std::uint32_t records = header->frames == 0 ? 1u : header->frames + 1u;
        for (std::uint32_t i = 0; ok && i < records; ++i) {
            ok = anim_read_frame(handle, screen, 0) == RC_OK;
            frames += ok ? 1 : 0;
        }
        sys_close(handle);
    }
    mem_free(name);
    return ok;
}

bool work_per_frame(const std::vector<Sample>& files, FarPtr screen)
{
    constexpr int passes = 20;
    std::printf("\nthe stand-in's work per frame read, %d passes through the reader (goals: "
                "read(2) calls <= %.1f, walk steps 0)\n",
                passes, GOAL_READS);
    std::printf("  %-30s %12s %12s %12s\n", "file", "read(2)", "walk steps", "allocations");
    platform::Machine& m = platform::machine();
    bool all_met = true;
    for (const Sample& file : files) {
        std::uint64_t reads = m.dos().host_read_calls();
        std::uint64_t steps = m.dos_memory().walk_steps();
        std::uint64_t allocations = m.dos_memory().allocations();
        std::uint64_t frames = 0;
        bool ok = read_passes(file.path, screen, passes, frames);
        double n = frames > 0 ? static_cast<double>(frames) : 1;
        double r = static_cast<double>(m.dos().host_read_calls() - reads) / n;
        double w = static_cast<double>(m.dos_memory().walk_steps() - steps) / n;
        double a = static_cast<double>(m.dos_memory().allocations() - allocations) / n;
        bool met = ok && r <= GOAL_READS && w == 0;
        all_met = all_met && met;
        std::printf("  %-30s %12.3f %12.3f %12.3f  %s%s\n", file.name.c_str(), r, w, a,
                    verdict(met), ok ? "" : " (a record failed)");
    }
    return all_met;
}

// ---- 5. Many arguments ----

bool many_arguments(const Sample& file)
{
    std::uint32_t frames = check_frames(file.path);
    std::vector<double> few, many;
    for (int round = 0; round < ROUNDS; ++round) {
        few.push_back(ours_fps(file.path, frames, PASSES));
        many.push_back(ours_fps(file.path, frames, MANY_PASSES));
    }
    double a = median(few), b = median(many);
    double ratio = a > 0 ? b / a : 0;
    bool met = ratio >= 1.0 - GOAL_ARGUMENTS;
    std::printf("\n`fli check` with %s given %d times against %d (frames per second, median of "
                "%d alternating rounds)\n",
                file.name.c_str(), MANY_PASSES, PASSES, ROUNDS);
    std::printf("  %d: %.0f  %d: %.0f  ratio %4.2f (goal >= %.2f) %s\n", PASSES, a, MANY_PASSES, b,
                ratio, 1.0 - GOAL_ARGUMENTS, verdict(met));
    return met;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::string folder = TANDEMIX_SHARED_FLI;
    bool decode_only = false;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--decode-only") == 0)
            decode_only = true;
        else if (std::strcmp(argv[i], "--keep") == 0)
            keep = true;
        else
            folder = argv[i];
    }
    std::string pinned = pin_to_one_core();
    std::printf("bench_anim: %s; load average %s\n", pinned.c_str(), load_average().c_str());

    platform::Machine machine({}, std::make_unique<platform::RealClock>());
    platform::Machine::Scope scope(machine);

    std::vector<Sample> files = folder_files(folder);
    if (files.empty())
        std::printf("  no FLI files in %s\n", folder.c_str());
    TempFolder temp("tandemix-bench-anim");
    temp.keep = keep;
    if (keep)
        std::printf("built files kept in %s\n", temp.path().c_str());
    struct Built {
        const char* name;
        std::function<Sequence()> make;
    };
    const Built built[] = {
        {"built: small LC packets", small_packets},
        {"built: large LC packets", large_packets},
        {"built: zero-chunk frames", still_frames},
        {"built: BRUN and COPY", complete_frames},
    };
    for (std::size_t i = 0; i < std::size(built); ++i) {
        std::string path = temp.path() + "/built" + std::to_string(i) + ".fli";
        if (temp.path().empty() || !write_sequence(built[i].make(), path)) {
            std::printf("  cannot write %s to %s\n", built[i].name, path.c_str());
            continue;
        }
        files.push_back({built[i].name, path});
    }

    // 1. The LC loop alone.
    FarPtr screen = scr_alloc_frame();
    scr_clear(screen);
    FarPtr pixels = far_record<Screen>(screen)->pixels;
    std::vector<FarPtr> blocks = lc_blocks();
    std::vector<std::unique_ptr<LcSet>> sets;
    struct Loop {
        std::uint16_t type;
        const char* name;
        LcDecode decode;
        LcDecode select; // the select build, where `decode` takes the masked one
    };
    const Loop loops[] = {
        {FLI_LC, "anim_decode_lc", anim_decode_lc, anim_decode_lc_select},
        {FLI_BRUN, "anim_decode_brun",
         [](FarPtr d, FarPtr p, std::uint32_t n) { return anim_decode_brun(d, p, FLI_HEIGHT, n); },
         [](FarPtr d, FarPtr p, std::uint32_t n) {
             return anim_decode_brun_select(d, p, FLI_HEIGHT, n);
         }},
    };
    for (const Loop& loop : loops) {
        for (const Sample& file : files) {
            auto set = std::make_unique<LcSet>(lc_set(read_file(file.path), loop.type, blocks));
            if (set->host.empty() || blocks.empty())
                continue;
            std::string name = std::string(loop.name) + "/" + file.name;
            benchmark::RegisterBenchmark(name.c_str(), bench_lc, set.get(), pixels, loop.decode)
                ->Unit(benchmark::kMicrosecond);
            if (anim_masked_available())
                benchmark::RegisterBenchmark(
                    (std::string(loop.name) + "_select/" + file.name).c_str(), bench_lc, set.get(),
                    pixels, loop.select)
                    ->Unit(benchmark::kMicrosecond);
            sets.push_back(std::move(set));
        }
    }
    std::printf("\nanim_decode_lc and anim_decode_brun over every LC and BRUN chunk of each file "
                "(decoded: bytes of chunk data a second)\n");
    std::fflush(stdout);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
        mem_free(*it);
    if (decode_only)
        return 0;

    // 2 to 4.
    bool all_met = whole_processes(files);
    all_met = whole_image_frames(screen) && all_met;
    all_met = work_per_frame(files, screen) && all_met;
    if (!files.empty())
        all_met = many_arguments(files.front()) && all_met;
    std::printf("\nload average at the end %s\n%s\n", load_average().c_str(),
                all_met ? "all goals met" : "some goal NOT met");
    return 0;
}
