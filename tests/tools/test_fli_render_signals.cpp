// SPDX-License-Identifier: MIT
// fli render on a terminal. Stopped by Ctrl-C or SIGTERM: while the player's
// run plays (a voice or none) and while the recording is written, the tool
// ends by that signal, as a shell reports it (130, 143), OUT stays byte for
// byte as it was and no temporary file is left beside it. Its progress line:
// the run's length where the files tell it.
#include "tests/support/fli_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/voc_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace tandemix {
namespace {

using test::Bytes;
using Clock = std::chrono::steady_clock;

constexpr int RATE = 10000;
// How long the test waits for a stage of the run, and for the tool to end
// once signalled: far beyond what either takes (a sanitized build on a busy
// machine plays a minute of machine time in 15 s and more before it
// writes), far below the runs' length (a million seconds of machine time,
// hours of the host's).
constexpr std::chrono::seconds PATIENCE{120};

// Four frames of a slow animation (about 14 s each), so that a run without a
// voice asked for many loops plays for hours of machine time.
std::string animation()
{
    test::FliFile file;
    file.speed = 1000;
    Bytes palette(768);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        palette[i] = static_cast<std::uint8_t>((i * 5) % 64);
    }
    test::FliImage previous = test::fli_image(1);
    file.add(test::fli_frame({test::fli_color_all(palette), test::fli_brun_image(previous)}));
    for (std::uint8_t f = 2; f <= 4; ++f) {
        test::FliImage next = test::fli_image(f);
        file.add(test::fli_frame({test::fli_lc_diff(previous, next)}));
        previous = next;
    }
    file.add(test::fli_frame({test::fli_lc_diff(previous, test::fli_image(1))}));
    return file.bytes();
}

std::vector<std::string> names(const std::string& dir)
{
    std::vector<std::string> all;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        all.push_back(e.path().filename().string());
    }
    std::sort(all.begin(), all.end());
    return all;
}

// `fli ARGS` in `dir`, its standard error on a terminal (so that it shows
// its progress lines) whose other end the test reads.
class Child {
public:
    Child(const test::TempDir& dir, const std::vector<std::string>& args)
    {
        terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminal_ < 0 || ::grantpt(terminal_) != 0 || ::unlockpt(terminal_) != 0) {
            return;
        }
        std::string other_end = ::ptsname(terminal_);
        pid_ = ::fork();
        if (pid_ != 0) {
            return;
        }
        int err = ::open(other_end.c_str(), O_WRONLY | O_NOCTTY);
        int out = ::open("/dev/null", O_WRONLY);
        if (::chdir(dir.path().c_str()) != 0 || err < 0 || out < 0 ||
            ::dup2(err, STDERR_FILENO) < 0 || ::dup2(out, STDOUT_FILENO) < 0) {
            ::_exit(120);
        }
        std::vector<char*> argv{const_cast<char*>(FLI_TOOL)};
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        ::execv(FLI_TOOL, argv.data());
        ::_exit(122);
    }

    ~Child()
    {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (terminal_ >= 0) {
            ::close(terminal_);
        }
    }

    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    const std::string& err() const { return err_; }
    // The end of it, for a message.
    std::string last_words() const
    {
        return err_.substr(err_.size() - std::min<std::size_t>(err_.size(), 300));
    }

    // Reads what the tool writes, up to `wait`, until `done` says so or the
    // tool has ended; true when `done` did.
    template <class Done> bool read_until(Done done, std::chrono::milliseconds wait)
    {
        Clock::time_point give_up = Clock::now() + wait;
        for (;;) {
            bool over = ended();
            if (done()) {
                return true;
            }
            if (over || Clock::now() > give_up) {
                return false;
            }
            pollfd p{terminal_, POLLIN, 0};
            if (::poll(&p, 1, 5) > 0 && (p.revents & POLLIN) != 0) {
                char buffer[4096];
                ssize_t n = ::read(terminal_, buffer, sizeof buffer);
                if (n > 0) {
                    err_.append(buffer, static_cast<std::size_t>(n));
                }
            }
        }
    }

    // Whether the tool has ended; its wait status in `raw` once it has.
    bool ended()
    {
        if (!ended_ && ::waitpid(pid_, &raw_, WNOHANG) == pid_) {
            ended_ = true;
        }
        return ended_;
    }
    int raw() const { return raw_; }

private:
    int terminal_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    int raw_ = 0;
    std::string err_;
};

bool have_ffmpeg()
{
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

TEST(FliRenderSignals, AnEndSignalEndsTheRunAndLeavesOutAsItWas)
{
    struct Case {
        const char* name;
        bool voice;
        bool writing; // signalled while writing, or else while playing
        int number;
    } cases[] = {
        // The voice driver's run, which the real player plays through Ctrl-C.
        {"a voice, playing, Ctrl-C", true, false, SIGINT},
        {"a voice, playing, SIGTERM", true, false, SIGTERM},
        {"no voice, playing, Ctrl-C", false, false, SIGINT},
        {"no voice, playing, SIGTERM", false, false, SIGTERM},
        {"a voice, writing, Ctrl-C", true, true, SIGINT},
        {"a voice, writing, SIGTERM", true, true, SIGTERM},
    };
    test::TempDir dir;
    dir.write("a.fli", animation());
    dir.write("v.voc", test::endless_tone_voice(RATE));
    const std::string old = "what OUT held before the run";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.writing && !have_ffmpeg()) {
            GTEST_SKIP() << "ffmpeg is needed to write (make test installs it)";
        }
        dir.write("out.mp4", old);
        std::vector<std::string> before = names(dir.path());
        // While playing: a run of a million seconds of machine time. While
        // writing: one that plays in moments and takes far longer to write
        // (a frame every 1/70 s: the pictures held alone would be written
        // at once).
        std::vector<std::string> args{"render", "a.fli"};
        if (c.voice) {
            args.emplace_back("v.voc");
        }
        args.insert(args.end(), {"out.mp4", "--seconds", c.writing ? "60" : "1e6"});
        if (c.writing) {
            args.insert(args.end(), {"--fps", "70"});
        }
        if (!c.voice) {
            args.insert(args.end(), {"--loops", "32767"});
        }
        Child child(dir, args);
        ASSERT_TRUE(child.started());
        bool reached = false;
        if (!c.writing) {
            // A second of machine time played: the voice driver is playing.
            reached = child.read_until(
                [&] { return child.err().find("playing, 1.0 of ") != std::string::npos; },
                PATIENCE);
        } else {
            // The temporary file is there and growing.
            reached = child.read_until(
                [&] {
                    for (const std::string& name : names(dir.path())) {
                        std::error_code gone; // renamed or removed meanwhile
                        if (!std::binary_search(before.begin(), before.end(), name) &&
                            std::filesystem::file_size(dir.file(name), gone) > 4096 && !gone) {
                            return true;
                        }
                    }
                    return false;
                },
                PATIENCE);
        }
        ASSERT_TRUE(reached) << child.last_words();
        ::kill(child.pid(), c.number);
        EXPECT_TRUE(child.read_until([&] { return child.ended(); }, PATIENCE))
            << "still running long after the signal: " << child.last_words();
        EXPECT_TRUE(WIFSIGNALED(child.raw()) && WTERMSIG(child.raw()) == c.number)
            << "wait status " << child.raw() << ": " << child.last_words();
        EXPECT_EQ(dir.read("out.mp4"), old);
        EXPECT_EQ(names(dir.path()), before);
    }
}

// The progress lines of `err` (each written over the last) that begin with
// "fli render: playing, ".
std::vector<std::string> playing_lines(const std::string& err)
{
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < err.size()) {
        std::size_t end = err.find_first_of("\r\n", at);
        end = end == std::string::npos ? err.size() : end;
        std::string line = err.substr(at, end - at);
        if (line.ends_with("\033[K")) {
            line.resize(line.size() - 3);
        }
        if (line.starts_with("fli render: playing, ")) {
            lines.push_back(line);
        }
        at = end + 1;
    }
    return lines;
}

// A second of machine time at a time, the seconds played of the run's
// length where the files tell it ahead (the voice decoded with its silence,
// repeats and rates; passes of the loop at the header's speed; --seconds for
// a voice that repeats without end), with the time left once the stage has
// taken a second; the seconds alone where the files do not tell (frames at
// speed 0, as fast as they decode).
TEST(FliRenderProgress, OnATerminalTellsTheRunsLengthWhereTheFilesTellIt)
{
    if (!have_ffmpeg()) {
        GTEST_SKIP() << "ffmpeg is needed to write (make test installs it)";
    }
    test::TempDir dir;
    dir.write("a.fli", animation());
    std::string fast = animation();
    fast[16] = fast[17] = 0; // speed 0
    dir.write("fast.fli", fast);
    // 1 s at 10 kHz, 0.5 s of silence, then 0.5 s at 20 kHz three times: 3 s.
    dir.write("v.voc",
              test::VocBuilder()
                  .sound(test::voc_byte_tc(RATE), 0, test::tone_bytes(440, RATE, RATE))
                  .silence(RATE / 2 - 1, test::voc_byte_tc(RATE))
                  .repeat(2)
                  .sound(test::voc_byte_tc(2 * RATE), 0, test::tone_bytes(880, RATE, 2 * RATE))
                  .repeat_end()
                  .terminator()
                  .str());
    dir.write("endless.voc", test::endless_tone_voice(RATE));
    struct Case {
        const char* name;
        std::vector<std::string> args;
        double total; // 0: not told
        int lines;    // one at each whole second of the run
    } const cases[] = {
        // 2 passes of 4 frames at speed 1000: 8 x 1000 x 65 / 256 BIOS ticks.
        {"passes of the loop", {"render", "a.fli", "out.gif", "--loops", "2"}, 111.6, 111},
        {"a voice of silence, a repeat and two rates",
         {"render", "a.fli", "v.voc", "out.wav"},
         3.0,
         3},
        {"a voice without end, cut by --seconds",
         {"render", "a.fli", "endless.voc", "out.wav", "--seconds", "4.5"},
         4.5,
         4},
        {"frames at speed 0",
         {"render", "fast.fli", "out.gif", "--loops", "32767", "--seconds", "2.5"},
         0,
         2},
    };
    const std::regex time_left(", ([0-9]+ s|[0-9]+ min [0-9]+ s|[0-9]+ h [0-9]+ min) left");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Child child(dir, c.args);
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(child.read_until([&] { return child.ended(); }, PATIENCE * 4))
            << child.last_words();
        ASSERT_TRUE(WIFEXITED(child.raw()) && WEXITSTATUS(child.raw()) == 0)
            << "wait status " << child.raw() << ": " << child.last_words();
        std::vector<std::string> lines = playing_lines(child.err());
        ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.lines)) << child.last_words();
        for (int k = 1; k <= c.lines; ++k) {
            std::array<char, 64> start{};
            if (c.total > 0) {
                std::snprintf(start.data(), start.size(), "fli render: playing, %.1f of %.1f s",
                              std::min<double>(k, c.total), c.total);
            } else {
                std::snprintf(start.data(), start.size(), "fli render: playing, %d s", k);
            }
            const std::string& line = lines[static_cast<std::size_t>(k - 1)];
            ASSERT_TRUE(line.starts_with(start.data())) << line;
            const std::string rest = line.substr(std::strlen(start.data()));
            EXPECT_TRUE(rest.empty() || (c.total > 0 && std::regex_match(rest, time_left))) << line;
        }
    }
}

} // namespace
} // namespace tandemix
