// SPDX-License-Identifier: MIT
// What the measuring programs share: the load average they print beside
// their figures, the generator of the files they build, and the running of
// whole processes (ours and the peers') pinned to one core.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace tandemix::bench {

// The machine's load average over 1, 5 and 15 minutes, as "1.00 2.00 3.00".
inline std::string load_average()
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3) {
        return "unknown";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

// A small deterministic generator (xorshift32), so that every run builds
// the same files.
struct Random {
    std::uint32_t state;
    std::uint32_t next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    std::uint32_t below(std::uint32_t n) { return next() % n; }
};

// A width x height picture of horizontal bands with texture, drawn from `r`:
// runs and literals alike for the encoders and decoders.
inline std::vector<std::uint8_t> banded_picture(Random& r, std::uint32_t width,
                                                std::uint32_t height)
{
    std::vector<std::uint8_t> image(std::size_t{width} * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width;) {
            const std::uint32_t run = 1 + r.below(24);
            const auto colour = static_cast<std::uint8_t>(r.below(256));
            const bool textured = r.below(3) == 0;
            for (std::uint32_t i = 0; i < run && x < width; ++i, ++x) {
                image[std::size_t{y} * width + x] =
                    textured ? static_cast<std::uint8_t>(colour + r.below(4)) : colour;
            }
        }
    }
    return image;
}

using Clock = std::chrono::steady_clock;

inline double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double median(std::vector<double> v)
{
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

inline const char* verdict(bool met)
{
    return met ? "met" : "NOT met";
}

// Pins this process (and so every child) to the core it runs on now.
inline std::string pin_to_one_core()
{
    const int cpu = sched_getcpu();
    if (cpu < 0) {
        return "not pinned (no current core)";
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(static_cast<std::size_t>(cpu), &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
        return "not pinned (sched_setaffinity refused)";
    }
    return "pinned to core " + std::to_string(cpu);
}

struct Ran {
    int status = -1;
    double seconds = 0;
    std::string output; // standard output and standard error together
};

// Runs `args` (found on PATH) to its end, both outputs read through one pipe.
inline Ran run(const std::vector<std::string>& args)
{
    Ran ran;
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) {
        return ran;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[1]);
    pid_t pid = 0;
    const auto start = Clock::now();
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_ends[1]);
    char buffer[65536];
    ssize_t got = 0;
    while ((got = ::read(pipe_ends[0], buffer, sizeof buffer)) > 0) {
        ran.output.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe_ends[0]);
    if (spawned != 0) {
        return ran;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ran.seconds = seconds_since(start);
    ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ran;
}

// The number after the last `key` in `text` (ffmpeg's "frame=", "rtime="), or -1.
inline double last_number(const std::string& text, const std::string& key)
{
    const std::size_t at = text.rfind(key);
    return at == std::string::npos ? -1 : std::atof(text.c_str() + at + key.size());
}

// A temporary folder (`prefix` and six random letters), removed with
// everything in it when the program ends unless `keep` is set.
class TempFolder {
public:
    explicit TempFolder(const std::string& prefix)
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        }
    }
    ~TempFolder()
    {
        std::error_code error;
        if (!path_.empty() && !keep) {
            std::filesystem::remove_all(path_, error);
        }
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }
    bool keep = false;

private:
    std::string path_;
};

// Pillow seeking through every frame of a file `passes` times, as a whole
// process: the python3 on PATH that imports PIL, else the system's ("" if none).
inline std::string pillow_python()
{
    for (const char* python : {"python3", "/usr/bin/python3"}) {
        if (run({python, "-c", "import PIL"}).status == 0) {
            return python;
        }
    }
    return "";
}

// Frames a second of that process; 0 when it fails.
inline double pillow_fps(const std::string& python, const std::string& path, int passes)
{
    const char* script = "import sys\n"
                         "from PIL import Image\n"
                         "im = Image.open(sys.argv[1])\n"
                         "n = 0\n"
                         "for _ in range(int(sys.argv[2])):\n"
                         "    for i in range(im.n_frames):\n"
                         "        im.seek(i)\n"
                         "        im.load()\n"
                         "        n += 1\n"
                         "print(n)\n";
    Ran r = run({python, "-c", script, path, std::to_string(passes)});
    const double frames = std::atof(r.output.c_str());
    return r.status == 0 && r.seconds > 0 ? frames / r.seconds : 0;
}

} // namespace tandemix::bench
