// SPDX-License-Identifier: MIT
// tandemix::render against `fli render`: the same inputs and options make the
// same file byte for byte (GIF, APNG and WAV are written deterministically),
// each failure as its FliError or std::invalid_argument, two renders on two
// threads at once, and the program's signals left to the program.
#include "tandemix/fli.hpp"
#include "tandemix/render.hpp"
#include "tests/anim_flc/flc_builder.h"
#include "tests/support/fli_builder.h"
#include "tests/support/in_child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/voc_builder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tandemix {
namespace {

using test::Bytes;

// Builds a small FLI, FLC and voice in memory, writes them to a folder of each test's own and
// renders them with render(). The first test takes the `fli render` program's file as the
// reference; the two thread tests take a render made alone. Failures are told apart by exception
// type and code, and by what is left in the folder. Signal handlers belong to the whole process,
// so the last test installs its own, compares Disposition snapshots around the renders and puts
// the old SIGINT handler back.
constexpr int RATE = 10000;

// The status is 0 only if the shell found ffmpeg and it ran without error; its output is dropped.
bool have_ffmpeg()
{
    return std::system("ffmpeg -version >/dev/null 2>&1") == 0;
}

// Three records: a whole picture with its palette, the change from a to b, and the change from b
// back to a, which closes the loop.
std::string fli_animation()
{
    test::FliFile file;
    file.speed = 5;
    Bytes palette(768);
    for (std::size_t i = 0; i < 768; ++i) {
        // FLI colours have 6 bits, so the values are kept within 0 to 63: entry 10 gives 70 % 64 =
        // 6.
        palette[i] = static_cast<std::uint8_t>((i * 7) % 64);
    }
    test::FliImage a = test::fli_image(3), b = test::fli_image(9);
    for (std::size_t i = 0; i < a.size(); i += 7) {
        a[i] = 40;
    }
    file.add(test::fli_frame({test::fli_color_all(palette), test::fli_brun_image(a)}));
    file.add(test::fli_frame({test::fli_lc_diff(a, b)}));
    file.add(test::fli_frame({test::fli_lc_diff(b, a)}));
    return file.bytes();
}

// Three frames of 21 by 11 pixels, each with its own palette and whole picture, then the ring
// frame. The odd sizes also try out rows that are no multiple of 2 or 4 bytes.
std::string flc_animation()
{
    std::vector<test::FlcBytes> records;
    for (int f = 0; f < 3; ++f) {
        test::FlcBytes rgb(768), pixels(21 * 11);
        for (std::size_t i = 0; i < rgb.size(); ++i) {
            // The cast keeps the low 8 bits, so values wrap: entry 60 of frame 0 is 300, stored as
            // 44. The 60 added for each frame makes every palette differ.
            rgb[i] = static_cast<std::uint8_t>(i * 5 + static_cast<std::size_t>(f) * 60);
        }
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            // Each frame moves the pattern on by one colour: pixel 8 is 8 in the first frame and 0
            // in the second.
            pixels[i] = static_cast<std::uint8_t>((i + static_cast<std::size_t>(f)) % 9);
        }
        // In the FLC format chunk 4 is a palette with 8 bits a colour and chunk 16 an uncompressed
        // picture, so no frame depends on the one before it.
        records.push_back(test::flc_frame(
            {test::flc_chunk(4, test::flc_palette(0, rgb)), test::flc_chunk(16, pixels)}));
    }
    // The first record again serves as the ring frame; the count given below stays 3, since a ring
    // frame is not counted.
    records.push_back(records.front());
    test::FlcBytes bytes = test::flc_file(21, 11, records, 3, 60);
    return {bytes.begin(), bytes.end()};
}

// A tone of 3000 samples at RATE, 0.3 seconds long, swinging between 78 and 178 around the silent
// level of 128. In the VOC format this rate has the time constant 256 - 1000000 / 10000 = 156,
// with no rounding.
std::string voice()
{
    Bytes tone(3000);
    for (std::size_t i = 0; i < tone.size(); ++i) {
        tone[i] = static_cast<std::uint8_t>(std::lround(128 + 50 * std::sin(0.3 * double(i))));
    }
    return test::VocBuilder().sound(test::voc_byte_tc(RATE), 0, tone).terminator().str();
}

// SIGINTs that reached the test's own handler.
std::atomic<int> interrupts{0};
// A signal handler may use an atomic only if it is lock-free; one with a lock could wait for the
// very thread it interrupted.
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void count_interrupt(int)
{
    // Relaxed order is enough, because no other data is handed over with the count.
    interrupts.fetch_add(1, std::memory_order_relaxed);
}

// Whether the file at `path` is open in this process: a render has the
// voice file open while its voice plays.
bool open_here(const std::filesystem::path& path)
{
    std::error_code error;
    // The links in /proc/self/fd show resolved paths, so a temporary folder reached through a link
    // would never match without this.
    std::filesystem::path wanted = std::filesystem::canonical(path, error);
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code gone; // a descriptor closed meanwhile
        // A failed read_symlink gives an empty path, which would equal `wanted` if canonical had
        // failed as well; testing `gone` keeps that from counting as a match.
        if (std::filesystem::read_symlink(fd.path(), gone) == wanted && !gone) {
            return true;
        }
    }
    return false;
}

// What a signal does now: its handler, flags and blocked signals.
struct Disposition {
    // With a null new action sigaction changes nothing and just reports the present one.
    explicit Disposition(int number) { sigaction(number, nullptr, &action); }
    bool operator==(const Disposition& other) const
    {
        if (action.sa_handler != other.action.sa_handler ||
            action.sa_flags != other.action.sa_flags) {
            return false;
        }
        // sigset_t has no comparison of its own, so the masks are compared one signal at a time.
        for (int n = 1; n < SIGRTMAX; ++n) {
            if (sigismember(&action.sa_mask, n) != sigismember(&other.action.sa_mask, n)) {
                return false;
            }
        }
        return true;
    }
    struct sigaction action {};
};

// Each test gets a new fixture and so its own folder with a.fli, a.flc and v.voc, which no other
// test can have changed.
class ApiRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp also keeps the test's body from running.
        if (!have_ffmpeg()) {
            GTEST_SKIP() << "ffmpeg is needed (make test installs it)";
        }
        dir.write("a.fli", fli_animation());
        dir.write("a.flc", flc_animation());
        dir.write("v.voc", voice());
    }

    // fli render with these arguments; its exit status.
    int tool(const std::string& arguments)
    {
        // The arguments reach the shell unquoted, so a path with a space in it would be split.
        // Both output streams go to tool.out, which the tests show when the tool fails.
        std::string command =
            std::string(FLI_TOOL) + " render " + arguments + " >" + dir.file("tool.out") + " 2>&1";
        return std::system(command.c_str());
    }

    test::TempDir dir;
};

TEST_F(ApiRender, MakesWhatFliRenderMakes)
{
    struct Case {
        const char* name;
        const char* animation;
        bool voice;
        const char* out;
        // The options and the arguments below say the same thing twice, once for render() and once
        // for the tool; a new case must keep them in step.
        RenderOptions options;
        const char* arguments;
    };
    const Case cases[] = {
        {"FLI with a voice to GIF", "a.fli", true, "o.gif", {}, ""},
        {"FLI looped to APNG at scale 1",
         "a.fli",
         false,
         "o.apng",
         {.scale = 1, .loops = 2},
         "--scale 1 --loops 2"},
        {"FLI with a voice to GIF, square", "a.fli", true, "o.gif", {.square = true}, "--square"},
        {"FLC with a voice to WAV", "a.flc", true, "o.wav", {}, ""},
        {"FLC once to GIF at scale 3", "a.flc", false, "o.gif", {.scale = 3}, "--scale 3"},
        {"FLC looped to APNG at 25 fps",
         "a.flc",
         false,
         "o.apng",
         {.fps = 25, .loops = 3},
         "--fps 25 --loops 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The space belongs to the voice, so that without one nothing is added to the command.
        std::string voice_arg = c.voice ? dir.file("v.voc") + " " : "";
        // The tool's file takes a prefix and not another ending, because the ending chooses the
        // kind of output.
        ASSERT_EQ(tool(dir.file(c.animation) + " " + voice_arg +
                       dir.file("tool." + std::string(c.out)) + " " + c.arguments),
                  0)
            << dir.read("tool.out");
        std::optional<std::filesystem::path> v;
        if (c.voice) {
            v = dir.file("v.voc");
        }
        RenderResult r = render(dir.file(c.animation), v, dir.file(c.out), c.options);
        EXPECT_GT(r.seconds, 0.1);
        EXPECT_FALSE(r.stopped);
        EXPECT_FALSE(r.codecs.empty());
        // Compared inside EXPECT_TRUE so that a difference does not print two binary files.
        EXPECT_TRUE(dir.read(c.out) == dir.read("tool." + std::string(c.out)))
            << "the files differ";
    }
}

TEST_F(ApiRender, FailuresThrowWithTheLibrarysCodeAndLeaveOutAlone)
{
    // Known old contents: each failed render below must leave them as they are.
    dir.write("out.gif", "kept");
    dir.write("bad.voc", "not a voice file, but long enough to be read as one.");
    std::string flc = flc_animation();
    // The FLC header takes 128 bytes and a record starts with a 4-byte size, so this is the low
    // byte of the first record's magic; 0xF1FA becomes 0xF112.
    flc[128 + 4] = 0x12; // frame 1's record magic
    dir.write("damaged.flc", flc);
    ASSERT_EQ(::mkfifo(dir.file("pipe.fli").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe.voc").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe.gif").c_str(), 0600), 0);
    std::filesystem::create_symlink("pipe.gif", dir.file("to-pipe.gif"));
    std::filesystem::create_symlink("a.fli", dir.file("to-anim.gif"));
    struct Case {
        const char* name;
        std::string animation;
        std::optional<std::filesystem::path> voice;
        FliCode code;
    };
    const Case cases[] = {
        {"no animation", dir.file("none.fli"), std::nullopt, FliCode::not_found},
        {"not an animation", dir.file("v.voc"), std::nullopt, FliCode::bad_type},
        {"a damaged FLC", dir.file("damaged.flc"), std::nullopt, FliCode::damaged},
        {"no voice", dir.file("a.flc"), dir.file("none.voc"), FliCode::not_found},
        {"not a voice", dir.file("a.fli"), dir.file("bad.voc"), FliCode::bad_type},
        {"a pipe as the animation", dir.file("pipe.fli"), std::nullopt, FliCode::not_found},
        {"a pipe as the voice", dir.file("a.fli"), dir.file("pipe.voc"), FliCode::not_found},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // In a child with a time limit: a pipe opened as an input would wait
        // for its writer.
        test::ChildRun run = test::in_child([&]() -> std::string {
            try {
                render(c.animation, c.voice, dir.file("out.gif"));
            } catch (const FliError& e) {
                // An empty string stands for the expected code; otherwise the words go back to the
                // parent, whose check then prints them.
                return e.code() == c.code ? "" : e.what();
            }
            return "no error";
        });
        EXPECT_TRUE(run.returned) << "it waited";
        EXPECT_EQ(run.said, "");
        EXPECT_EQ(dir.read("out.gif"), "kept");
    }
    // OUT through its links: what it leads to is no regular file.
    for (const char* out : {"pipe.gif", "to-pipe.gif"}) {
        SCOPED_TRACE(out);
        try {
            render(dir.file("a.fli"), std::nullopt, dir.file(out));
            ADD_FAILURE() << "no error";
        } catch (const FliError& e) {
            EXPECT_EQ(e.code(), FliCode::cant_create) << e.what();
            EXPECT_NE(std::string(e.what()).find("a pipe, not a regular file"), std::string::npos)
                << e.what();
        }
        // A render that put its finished file in the pipe's place would leave a regular file here.
        EXPECT_TRUE(std::filesystem::is_fifo(dir.file("pipe.gif")));
    }
    struct Wrong {
        const char* name;
        std::optional<std::filesystem::path> voice;
        std::string out;
        RenderOptions options;
    };
    // These are mistakes in the call itself, told apart from FliError by their type. The link's
    // name ends in .gif, an accepted kind, so what refuses it is that it leads to the animation.
    const Wrong wrong[] = {
        {"scale 0", std::nullopt, "out.gif", {.scale = 0}},
        {"fps 0.5", std::nullopt, "out.gif", {.fps = 0.5}},
        {"loops with a voice", dir.file("v.voc"), "out.gif", {.loops = 2}},
        {"no kind", std::nullopt, "out.avi", {}},
        {"out is the animation", std::nullopt, "a.fli", {}},
        {"out links to the animation", std::nullopt, "to-anim.gif", {}},
    };
    for (const Wrong& w : wrong) {
        SCOPED_TRACE(w.name);
        EXPECT_THROW(render(dir.file("a.fli"), w.voice, dir.file(w.out), w.options),
                     std::invalid_argument);
    }
    // fli_animation() builds the same bytes at every call, so it can be asked again for what a.fli
    // held.
    EXPECT_EQ(dir.read("a.fli"), fli_animation());
    int left = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        // Counts names that begin with a dot and the output's name, the form a temporary file for
        // out.gif would have.
        left += e.path().filename().string().starts_with(".out.gif") ? 1 : 0;
    }
    EXPECT_EQ(left, 0) << "a temporary file was left";
}

TEST_F(ApiRender, TwoThreadsRenderAtOnce)
{
    // Both references are made before any thread starts, so that nothing runs beside them.
    render(dir.file("a.fli"), dir.file("v.voc"), dir.file("alone.gif"));
    render(dir.file("a.flc"), dir.file("v.voc"), dir.file("alone.wav"));
    std::thread one([&] { render(dir.file("a.fli"), dir.file("v.voc"), dir.file("one.gif")); });
    std::thread two([&] { render(dir.file("a.flc"), dir.file("v.voc"), dir.file("two.wav")); });
    one.join();
    two.join();
    EXPECT_TRUE(dir.read("one.gif") == dir.read("alone.gif"));
    EXPECT_TRUE(dir.read("two.wav") == dir.read("alone.wav"));
}

TEST_F(ApiRender, RendersOnTwoThreadsLeaveTheProgramsSignalsToIt)
{
    dir.write("first.voc", test::endless_tone_voice(RATE));
    dir.write("second.voc", test::endless_tone_voice(RATE));
    // The program's own Ctrl-C handler, as a Python program has; without
    // SA_RESTART, so that the runs' host calls see EINTR too.
    struct sigaction own {};
    own.sa_handler = count_interrupt;
    sigemptyset(&own.sa_mask);
    // Blocking SIGUSR1 gives the handler a mask that is not empty, so a render that put back the
    // handler but lost its mask would be noticed.
    sigaddset(&own.sa_mask, SIGUSR1);
    struct sigaction before {};
    sigaction(SIGINT, &own, &before);
    const int numbers[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
    std::vector<Disposition> found;
    // Read after the test's handler is in place, so that the snapshot for SIGINT holds it.
    for (int number : numbers) {
        found.emplace_back(number);
    }
    interrupts = 0;

    // The second starts while the first plays and ends after it, and the
    // program's Ctrl-C comes while both play.
    auto voice_playing = [](const std::filesystem::path& voice) {
        // An open voice file is taken as the sign that a render has got as far as playing. The
        // limit of 60 seconds turns a render that never gets there into a failed check, not a
        // hang.
        auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!open_here(voice) && std::chrono::steady_clock::now() < give_up) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return open_here(voice);
    };
    std::string failed[2]; // one each, what a render threw
    auto run = [&](const char* voice, const char* out, double seconds, std::string& failure) {
        // An exception that left a thread's function would end the whole program, so it is kept as
        // text for the check after the joins.
        try {
            render(dir.file("a.fli"), dir.file(voice), dir.file(out), {.seconds = seconds});
        } catch (const std::exception& e) {
            failure = e.what();
        }
    };
    // std::thread copies its arguments, so std::ref is needed to reach the string outside. Each
    // thread has its own string, and neither is read before both have been joined.
    std::thread first(run, "first.voc", "first.wav", 30.0, std::ref(failed[0]));
    bool both = voice_playing(dir.file("first.voc"));
    std::thread second(run, "second.voc", "second.wav", 90.0, std::ref(failed[1]));
    // The call stands before && so that the second voice is waited for even if the first was never
    // seen.
    both = voice_playing(dir.file("second.voc")) && both;
    ::kill(::getpid(), SIGINT);
    first.join();
    second.join();
    EXPECT_TRUE(both) << "the voices never played";
    EXPECT_EQ(failed[0] + failed[1], "");
    // A signal sent to the process runs its handler on one thread, so a single Ctrl-C counts once
    // however many renders are running.
    EXPECT_EQ(interrupts, 1) << "the Ctrl-C during the renders did not reach the program";
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_TRUE(Disposition(numbers[i]) == found[i]) << "signal " << numbers[i] << " changed";
    }
    // raise returns after the handler has run, so the count can be read at once.
    std::raise(SIGINT);
    EXPECT_EQ(interrupts, 2) << "the Ctrl-C after the renders did not reach the program";

    // The interrupted run made what an uninterrupted one makes.
    render(dir.file("a.fli"), dir.file("first.voc"), dir.file("alone.wav"), {.seconds = 30});
    // Equal files show that the signal neither cut the first render short nor changed its sound,
    // and that the second render did not mix into it.
    EXPECT_TRUE(dir.read("first.wav") == dir.read("alone.wav"));
    // The handler belongs to the process and would otherwise stay in place for the tests that run
    // after this one.
    sigaction(SIGINT, &before, nullptr);
}

} // namespace
} // namespace tandemix
