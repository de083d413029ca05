// SPDX-License-Identifier: MIT
// The player against ffplay and mpv, side by side in one run: each plays a
// 64-frame animation of large LC frames (320 x 200, speed 5, built here
// through the writer) with a 10 s voice, the peers from the same two muxed
// into one file (ffmpeg -stream_loop -1 -i A.fli -i V.voc -shortest -c:v copy
// -c:a pcm_u8 A.mkv). Every run is pinned to one core, the same for all; the
// players take turns in an order that rotates each round.
//
// Two modes:
//   - x11: a window on an Xvfb server that this program starts. Ours and
//     ffplay through SDL2's x11 driver, mpv through its own x11 output
//     (software scaling, as ours); all at 640 x 480.
//   - dummy: SDL's dummy video driver, which still has every picture decoded
//     and drawn into a window surface that nothing shows: ours and ffplay on
//     it (the same work as in a window); mpv --vo=null (decoded, not drawn;
//     mpv's SDL output takes no software renderer); and, as the harshest
//     comparison, the peers with no video at all (ffplay -nodisp, mpv
//     --no-video), which do not even decode the pictures.
// Sound goes through SDL's disk driver for all three (mpv --ao=sdl), at the
// pace of a real device.
//
// Reported for each player and mode: CPU time (user + system, from wait4)
// over wall time, the median of the rounds; wake-ups, the context switches
// (voluntary + involuntary) of every thread of the process; for ours the
// frame lateness that bench_player measures in its own run of the same
// files; the ratio of ours to the better peer; the load average. A peer
// that is not installed is left out.
//
//   bench_peers [ROUNDS]   (default 5)
#include "anim/decode.h"
#include "anim/fli.h"
#include "bench/measure.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/screen.h"
#include "write/writer.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tandemix;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr double GOAL_CPU = 0.8;  // ours against the better peer
constexpr long GOAL_WAKES = 3000; // ours, in the 10 s
constexpr int FRAMES = 64;
constexpr std::int16_t SPEED = 5;
constexpr std::uint32_t VOICE_RATE = 22'222; // time constant 211
constexpr double VOICE_SECONDS = 10.0;

using tandemix::bench::Random;

// Horizontal bands of runs and textured stretches, shifted each frame over
// rows 10 to 189: every frame redraws most of the picture in long packets.
bool write_animation(const std::string& path)
{
    Random r{777};
    Bytes source(ANIM_IMAGE_BYTES);
    for (std::uint32_t y = 0; y < FLI_HEIGHT; ++y) {
        for (std::uint32_t x = 0; x < ANIM_ROW_BYTES;) {
            std::uint32_t run = 1 + r.below(24);
            auto colour = static_cast<std::uint8_t>(r.below(256));
            bool textured = r.below(3) == 0;
            for (std::uint32_t i = 0; i < run && x < ANIM_ROW_BYTES; ++i, ++x) {
                source[y * ANIM_ROW_BYTES + x] =
                    textured ? static_cast<std::uint8_t>(colour + r.below(4)) : colour;
            }
        }
    }
    FarPtr name = mem_alloc_text(path);
    FarPtr header = mem_alloc(sizeof(AnimHeader));
    FarPtr screens[2] = {scr_alloc_frame(), scr_alloc_frame()};
    FarPtr work = scr_alloc_frame();
    bool ok = !ptr_is_null(name) && !ptr_is_null(header) && !ptr_is_null(screens[0]) &&
              !ptr_is_null(screens[1]) && !ptr_is_null(work);
    std::int16_t handle = ok ? anim_create(name, header, SPEED) : std::int16_t{-1};
    ok = handle > 0;
    FarPtr previous = FAR_NULL;
    for (int f = 0; ok && f < FRAMES; ++f) {
        FarPtr screen = screens[f % 2];
        const Screen* sc = far_record<Screen>(screen);
        std::uint8_t* pixels = far_bytes(sc->pixels, ANIM_IMAGE_BYTES);
        std::memcpy(pixels, source.data(), ANIM_IMAGE_BYTES);
        auto shift = static_cast<std::uint32_t>(f);
        for (std::uint32_t y = 10; y < 190; ++y) {
            for (std::uint32_t x = 0; x < ANIM_ROW_BYTES; ++x) {
                pixels[y * ANIM_ROW_BYTES + x] =
                    source[((y + shift * 7) % FLI_HEIGHT) * ANIM_ROW_BYTES +
                           (x + shift * 13) % ANIM_ROW_BYTES];
            }
        }
        std::uint8_t* palette = far_bytes(sc->palette, PALETTE_BYTES);
        for (std::uint32_t i = 0; i < PALETTE_BYTES; ++i) {
            palette[i] = static_cast<std::uint8_t>((i / 3 * (i % 3 + 1) + 5) & 63);
        }
        ok = anim_append_frame(handle, header, screen, previous, f == 0 ? FLI_BRUN : FLI_LC, 1) ==
             RC_OK;
        previous = screen;
    }
    if (ok) {
        ok = anim_finish(handle, header, previous, work) == RC_OK;
    }
    if (handle > 0) {
        sys_close(handle);
    }
    scr_free(work);
    scr_free(screens[1]);
    scr_free(screens[0]);
    mem_free(header);
    mem_free(name);
    return ok;
}

// A Creative Voice File of one 8-bit block: a 440 Hz tone over a slow sweep.
bool write_voice(const std::string& path)
{
    auto samples = static_cast<std::uint32_t>(VOICE_RATE * VOICE_SECONDS);
    Bytes file = {'C', 'r', 'e', 'a', 't', 'i', 'v',  'e',  ' ',  'V',  'o',  'i',  'c',
                  'e', ' ', 'F', 'i', 'l', 'e', 0x1A, 0x1A, 0x00, 0x0A, 0x01, 0x29, 0x11};
    std::uint32_t length = samples + 2;
    file.insert(file.end(), {0x01, static_cast<std::uint8_t>(length & 0xFF),
                             static_cast<std::uint8_t>((length >> 8) & 0xFF),
                             static_cast<std::uint8_t>(length >> 16), 211, 0x00});
    for (std::uint32_t i = 0; i < samples; ++i) {
        double t = i / static_cast<double>(VOICE_RATE);
        double v =
            0.6 * std::sin(2 * M_PI * 440 * t) + 0.2 * std::sin(2 * M_PI * (100 + 40 * t) * t);
        file.push_back(static_cast<std::uint8_t>(std::lround(128 + 100 * v)));
    }
    file.push_back(0x00);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
    return static_cast<bool>(out);
}

bool on_path(const std::string& tool)
{
    std::string command = "command -v " + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

using tandemix::bench::load_average;

struct Outcome {
    bool ran = false;
    int status = -1;
    double cpu_s = 0;
    double wall_s = 0;
    long voluntary = 0;
    long involuntary = 0;
    std::string output; // standard output
};

// Runs `argv` with `env` added to this environment, pinned to `cpu`, its
// standard output kept; ended after `limit_s`.
Outcome run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            int cpu, const std::string& out_path, double limit_s = 40)
{
    Outcome o;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) {
        return o;
    }
    if (pid == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(static_cast<std::size_t>(cpu), &set);
        sched_setaffinity(0, sizeof set, &set);
        for (const auto& [key, value] : env) {
            if (value.empty()) {
                unsetenv(key.c_str());
            } else {
                setenv(key.c_str(), value.c_str(), 1);
            }
        }
        int in = open("/dev/null", O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open("/dev/null", O_WRONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    for (;;) {
        pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            break;
        }
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >
            limit_s) {
            kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    o.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    o.ran = true;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    o.voluntary = usage.ru_nvcsw;
    o.involuntary = usage.ru_nivcsw;
    std::ifstream in(out_path);
    o.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return o;
}

// An Xvfb server of its own for the x11 mode; its display name, or nothing.
struct Xserver {
    pid_t pid = -1;
    std::string display;

    bool start()
    {
        int fds[2];
        if (pipe(fds) != 0) {
            return false;
        }
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char text[32] = {};
        ssize_t got = read(fds[0], text, sizeof text - 1);
        close(fds[0]);
        if (got <= 0) {
            return false;
        }
        display = ":" + std::to_string(std::atoi(text));
        return true;
    }
    ~Xserver()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

double median(std::vector<double> v)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Player {
    Player(std::string n, bool o, bool i, std::vector<std::string> a,
           std::map<std::string, std::string> e)
        : name(std::move(n)), ours(o), instrumented(i), argv(std::move(a)), env(std::move(e))
    {
    }
    std::string name;
    bool ours;
    bool instrumented; // bench_player: lateness, from its "result:" line
    std::vector<std::string> argv;
    std::map<std::string, std::string> env;
    std::vector<double> cpu_share;
    std::vector<double> wakes;
    std::vector<double> voluntary;
    std::vector<double> late_median_ms;
    std::vector<double> late_p99_ms;
    int failures = 0;
};

} // namespace

int main(int argc, char** argv)
{
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    int cpu = sched_getcpu();
    std::printf("bench_peers: %d rounds, every run on core %d; load average %s\n", rounds, cpu,
                load_average().c_str());

    std::string folder = (std::filesystem::temp_directory_path() / "tandemix-bench-peers-XXXXXX");
    if (mkdtemp(folder.data()) == nullptr) {
        std::fprintf(stderr, "bench_peers: no temporary folder\n");
        return 1;
    }
    std::string fli = folder + "/A.fli";
    std::string voc = folder + "/V.voc";
    std::string mkv = folder + "/A.mkv";
    {
        platform::Machine machine({}, std::make_unique<platform::RealClock>());
        platform::Machine::Scope scope(machine);
        if (!write_animation(fli) || !write_voice(voc)) {
            std::fprintf(stderr, "bench_peers: could not build the files in %s\n", folder.c_str());
            return 1;
        }
    }
    bool peers = on_path("ffmpeg");
    if (peers) {
        std::string mux = "ffmpeg -v error -y -stream_loop -1 -i " + fli + " -i " + voc +
                          " -shortest -c:v copy -c:a pcm_u8 " + mkv;
        peers = std::system(mux.c_str()) == 0;
    }
    if (!peers) {
        std::printf("  ffmpeg is missing or could not mux the files: ours alone\n");
    }
    Xserver x;
    bool x11 = on_path("Xvfb") && x.start();
    if (!x11) {
        std::printf("  no Xvfb: the dummy mode only\n");
    }

    std::string raw = folder + "/out.raw";
    std::map<std::string, std::string> disk = {{"SDL_AUDIODRIVER", "disk"},
                                               {"SDL_DISKAUDIOFILE", raw}};
    struct Mode {
        std::string name;
        std::vector<Player> players;
    };
    std::vector<Mode> modes;
    auto with = [&](std::map<std::string, std::string> env,
                    std::initializer_list<std::pair<const std::string, std::string>> more) {
        for (const auto& kv : more) {
            env[kv.first] = kv.second;
        }
        return env;
    };
    auto players_for = [&](const std::map<std::string, std::string>& video, bool dummy) {
        std::map<std::string, std::string> env = with(disk, {});
        for (const auto& kv : video) {
            env[kv.first] = kv.second;
        }
        std::vector<Player> list;
        list.push_back(Player("tandemix", true, false, {TANDEMIX_PLAYER, fli, voc}, env));
        list.push_back(Player("bench_player", true, true, {TANDEMIX_BENCH_PLAYER, fli, voc}, env));
        if (peers && on_path("ffplay")) {
            list.push_back(Player(
                "ffplay", false, false,
                {"ffplay", "-loglevel", "quiet", "-autoexit", "-x", "640", "-y", "480", mkv}, env));
            if (dummy) {
                list.push_back(Player("ffplay -nodisp", false, false,
                                      {"ffplay", "-loglevel", "quiet", "-autoexit", "-nodisp", mkv},
                                      env));
            }
        }
        if (peers && on_path("mpv")) {
            std::vector<std::string> mpv = {"mpv",      "--no-config",       "--really-quiet",
                                            "--ao=sdl", "--autofit=640x480", "--no-terminal"};
            auto with_mpv = [&](const std::string& option) {
                std::vector<std::string> line = mpv;
                line.push_back(option);
                line.push_back(mkv);
                return line;
            };
            if (dummy) {
                list.push_back(Player("mpv --vo=null", false, false, with_mpv("--vo=null"), env));
                list.push_back(Player("mpv --no-video", false, false, with_mpv("--no-video"), env));
            } else {
                list.push_back(Player("mpv --vo=x11", false, false, with_mpv("--vo=x11"), env));
            }
        }
        return list;
    };
    if (x11) {
        modes.push_back({"x11 (Xvfb)",
                         players_for({{"DISPLAY", x.display}, {"SDL_VIDEODRIVER", "x11"}}, false)});
    }
    modes.push_back(
        {"dummy video", players_for({{"SDL_VIDEODRIVER", "dummy"}, {"DISPLAY", ""}}, true)});

    std::string out = folder + "/stdout";
    for (int round = 0; round < rounds; ++round) {
        for (Mode& mode : modes) {
            std::size_t n = mode.players.size();
            for (std::size_t k = 0; k < n; ++k) {
                Player& p = mode.players[(k + static_cast<std::size_t>(round)) % n];
                Outcome o = run(p.argv, p.env, cpu, out);
                if (!o.ran || o.status != 0 || o.wall_s < VOICE_SECONDS * 0.9) {
                    ++p.failures;
                    continue;
                }
                p.cpu_share.push_back(o.cpu_s / o.wall_s);
                p.wakes.push_back(static_cast<double>(o.voluntary + o.involuntary));
                p.voluntary.push_back(static_cast<double>(o.voluntary));
                if (p.instrumented) {
                    std::size_t at = o.output.rfind("result: ");
                    double c = 0, w = 0, m = 0, q = 0;
                    long wk = 0;
                    if (at != std::string::npos &&
                        std::sscanf(o.output.c_str() + at, "result: %lf %lf %ld %lf %lf", &c, &w,
                                    &wk, &m, &q) == 5) {
                        p.late_median_ms.push_back(m);
                        p.late_p99_ms.push_back(q);
                    }
                }
            }
        }
        std::printf("  round %d done; load average %s\n", round + 1, load_average().c_str());
        std::fflush(stdout);
    }

    bool met = true;
    for (const Mode& mode : modes) {
        std::printf("\n%s: median of %d rounds\n", mode.name.c_str(), rounds);
        std::printf("  %-16s %9s %10s %10s %12s %12s %6s\n", "player", "CPU/wall", "wake-ups",
                    "voluntary", "late median", "late p99", "failed");
        double best_peer = 0;
        double best_decoding_peer = 0;
        double ours = 0;
        double ours_wakes = 0;
        for (const Player& p : mode.players) {
            double share = median(p.cpu_share);
            bool decodes = p.name.find("nodisp") == std::string::npos &&
                           p.name.find("no-video") == std::string::npos;
            if (!p.ours && !p.cpu_share.empty() && (best_peer == 0 || share < best_peer)) {
                best_peer = share;
            }
            if (!p.ours && decodes && !p.cpu_share.empty() &&
                (best_decoding_peer == 0 || share < best_decoding_peer)) {
                best_decoding_peer = share;
            }
            if (p.ours && !p.instrumented) {
                ours = share;
                ours_wakes = median(p.wakes);
            }
            std::string late_m = p.instrumented ? std::to_string(median(p.late_median_ms)) : "";
            std::string late_q = p.instrumented ? std::to_string(median(p.late_p99_ms)) : "";
            std::printf("  %-16s %8.2f%% %10.0f %10.0f %12s %12s %6d\n", p.name.c_str(),
                        100 * share, median(p.wakes), median(p.voluntary),
                        late_m.empty() ? "" : (late_m.substr(0, 5) + " ms").c_str(),
                        late_q.empty() ? "" : (late_q.substr(0, 5) + " ms").c_str(), p.failures);
        }
        if (best_decoding_peer > 0) {
            double ratio = ours / best_decoding_peer;
            std::printf("  ours / best peer that decodes the pictures: %.2fx (goal <= %.1fx)\n",
                        ratio, GOAL_CPU);
            met = met && ratio <= GOAL_CPU;
        }
        if (best_peer > 0 && best_peer != best_decoding_peer) {
            std::printf("  ours / best peer of all: %.2fx\n", ours / best_peer);
        }
        std::printf("  our wake-ups: %.0f in %.0f s (goal <= %ld)\n", ours_wakes, VOICE_SECONDS,
                    GOAL_WAKES);
        met = met && ours_wakes <= static_cast<double>(GOAL_WAKES);
    }
    std::printf("\nload average at the end %s; goals %s\n", load_average().c_str(),
                met ? "met" : "not met");
    std::filesystem::remove_all(folder);
    return 0;
}
