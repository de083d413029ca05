// SPDX-License-Identifier: MIT
// The memory of an FLC file's picture: taken only when a frame needs it and
// bounded by --max-memory, in fli info, check, frames and render. A header
// may claim 65,535 x 65,535 (4 GiB) in 128 bytes; the commands run here
// under a lowered address space (RLIMIT_AS), as a small machine is, and must
// end with their own statuses and words, never an abort.
#include "tests/anim_flc/flc_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/fli_run.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace tandemix {
namespace {

using test::fli;
using test::has;
using test::ToolRun;

// AddressSanitizer reserves terabytes of address space: a lowered RLIMIT_AS
// stops it before the program starts.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

// The address space the limited runs get: 2 GiB, less than the 4 GiB picture.
constexpr const char* SPACE_KIB = "2097152";

std::string text(const test::FlcBytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// `fli ARGUMENTS` with the address space limited to SPACE_KIB.
ToolRun limited_fli(const test::TempDir& dir, const std::string& arguments)
{
    const std::string command = std::string("ulimit -v ") + SPACE_KIB + "; exec " + FLI_TOOL + " " +
                                arguments + " >" + dir.file("out.txt") + " 2>" +
                                dir.file("err.txt");
    const int raw = std::system(command.c_str());
    return {WIFSIGNALED(raw) ? 128 + WTERMSIG(raw)
            : WIFEXITED(raw) ? WEXITSTATUS(raw)
                             : -1,
            dir.read("out.txt"), dir.read("err.txt")};
}

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The decoding commands on FILE in `dir`, OUT where they write.
std::vector<std::string> commands(const test::TempDir& dir, const std::string& name,
                                  const std::string& options = "")
{
    const std::string file = dir.file(name);
    return {"info " + options + file, "check " + options + file,
            "frames --overwrite " + options + file + " " + dir.file("frames"),
            "render --scale 1 " + options + file + " " + dir.file("out.gif")};
}

TEST(FliMemory, AHeadersSizeAloneCostsNoMemory)
{
    if (SANITIZED) {
        GTEST_SKIP() << "AddressSanitizer's reserved memory does not fit a lowered RLIMIT_AS";
    }
    // Header-only files, one claiming 16 x 16 and one 65,535 x 65,535: no
    // frame needs a picture, so the claim changes nothing but the words
    // that repeat it.
    test::TempDir small, large;
    small.write("h.flc", text(test::flc_file(16, 16, {}, 1)));
    large.write("h.flc", text(test::flc_file(65535, 65535, {}, 1)));
    const std::vector<std::string> on_small = commands(small, "h.flc");
    const std::vector<std::string> on_large = commands(large, "h.flc");
    for (std::size_t i = 0; i < on_small.size(); ++i) {
        ToolRun expected = limited_fli(small, on_small[i]);
        ToolRun got = limited_fli(large, on_large[i]);
        EXPECT_EQ(got.status, expected.status) << on_large[i] << ": " << got.err;
        auto same = [&](const std::string& output, const test::TempDir& dir) {
            return replaced(replaced(output, dir.path(), "DIR"), "65535 x 65535", "16 x 16");
        };
        EXPECT_EQ(same(got.out, large), same(expected.out, small)) << on_large[i];
        EXPECT_EQ(same(got.err, large), same(expected.err, small)) << on_large[i];
    }
}

TEST(FliMemory, APictureBeyondTheMemoryIsRefusedWithStatusOne)
{
    if (SANITIZED) {
        GTEST_SKIP() << "AddressSanitizer's reserved memory does not fit a lowered RLIMIT_AS";
    }
    // One frame of one DELTA_FLC row in 154 bytes: it needs the 4 GiB picture.
    test::TempDir dir;
    const test::FlcBytes delta = {1, 0, 1, 0, 0, 1, 5, 5};
    dir.write("big.flc", text(test::flc_file(65535, 65535,
                                             {test::flc_frame({test::flc_chunk(7, delta)})}, 1)));
    const std::string file = dir.file("big.flc");
    const std::string needs = file + ": the picture needs 4.0 GiB (65535 x 65535)";
    struct Case {
        const char* name;
        std::string options;
        std::string err; // the line's end
    } cases[] = {
        // The default is half of the address space the process may have.
        {"by default", "", needs + ", more than --max-memory 1.0 GiB\n"},
        {"beyond --max-memory", "--max-memory 3G ", needs + ", more than --max-memory 3.0 GiB\n"},
        // Within the limit, the host cannot give it.
        {"refused by the host", "--max-memory 100G ",
         needs + "; the host cannot give that much memory\n"},
    };
    for (const Case& c : cases) {
        for (const std::string& command : commands(dir, "big.flc", c.options)) {
            ToolRun r = limited_fli(dir, command);
            EXPECT_EQ(r.status, 1) << c.name << ": " << command << ": " << r.err;
            EXPECT_TRUE(r.err.ends_with(c.err)) << c.name << ": " << command << ": " << r.err;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.gif")));
}

TEST(FliMemory, MaxMemoryBoundsEveryDecodingCommand)
{
    // A 2000 x 2000 picture (3.8 MiB), one BLACK frame.
    test::TempDir dir;
    dir.write("mid.flc",
              text(test::flc_file(2000, 2000, {test::flc_frame({test::flc_chunk(13, {})})}, 1)));
    dir.write("vga.flc",
              text(test::flc_file(320, 200, {test::flc_frame({test::flc_chunk(13, {})})}, 1)));
    const std::string mid = dir.file("mid.flc");
    for (const std::string& command : commands(dir, "mid.flc", "--max-memory 1M ")) {
        ToolRun r = fli(dir, command);
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_TRUE(r.err.ends_with(
            mid + ": the picture needs 3.8 MiB (2000 x 2000), more than --max-memory 1.0 MiB\n"))
            << command << ": " << r.err;
    }
    // Room enough: the same as without the option.
    const std::vector<std::string> plain = commands(dir, "mid.flc");
    const std::vector<std::string> roomy = commands(dir, "mid.flc", "--max-memory 64M ");
    for (std::size_t i = 0; i < plain.size(); ++i) {
        ToolRun expected = fli(dir, plain[i]);
        ToolRun got = fli(dir, roomy[i]);
        EXPECT_EQ(got.status, expected.status) << roomy[i] << ": " << got.err;
        EXPECT_EQ(got.out, expected.out) << roomy[i];
    }
    // render counts its copies and the scaled frame as well (a GIF's 640 x 480).
    ToolRun r = fli(dir, "render --max-memory 1M " + dir.file("vga.flc") + " " + dir.file("v.gif"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "the pictures need 1.4 MiB (320 x 200 at scale 2), more than "
                           "--max-memory 1.0 MiB"))
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("v.gif")));
    // Values that are no amount.
    for (const char* value : {"x", "0", "-1", "5Q", "1.5GB", "''"}) {
        ToolRun bad = fli(dir, std::string("check --max-memory ") + value + " " + mid);
        EXPECT_EQ(bad.status, 2) << value;
        EXPECT_TRUE(has(bad.err, "--max-memory")) << value << ": " << bad.err;
    }
    ToolRun help = fli(dir, "check --help");
    EXPECT_TRUE(has(help.out, "--max-memory N")) << help.out;
}

} // namespace
} // namespace tandemix
