// SPDX-License-Identifier: MIT
// fli frames' folder: the pictures of two animations never mix in it (a
// folder that holds frames is refused, or cleared of them with --overwrite),
// and a folder that cannot be made is named with the host's words.
#include "tests/support/temp_dir.h"
#include "tests/tools/fli_run.h"
#include "tests/tools/pictures.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>

namespace tandemix {
namespace {

using test::fli;
using test::ToolRun;

// Every name in `folder` (one level, folders marked with a "/") with the
// bytes of the files.
std::map<std::string, std::string> contents(const test::TempDir& dir, const std::string& folder)
{
    std::map<std::string, std::string> all;
    for (const auto& e : std::filesystem::directory_iterator(dir.file(folder))) {
        std::string name = e.path().filename().string();
        if (e.is_directory()) {
            all[name + "/"] = "";
        } else {
            all[name] = dir.read(std::filesystem::path(folder).append(name).string());
        }
    }
    return all;
}

// An FLI file of `frames` noise pictures from `seed` on, made by fli make.
void make_animation(const test::TempDir& dir, const std::string& name, unsigned seed,
                    unsigned frames)
{
    std::string pictures;
    for (unsigned f = 0; f < frames; ++f) {
        std::string png = dir.file(name + std::to_string(f) + ".png");
        ASSERT_TRUE(test::write_indexed(png, test::noise_picture(seed + f)));
        pictures += " " + png;
    }
    ToolRun made = fli(dir, "make " + dir.file(name) + pictures);
    ASSERT_EQ(made.status, 0) << made.err;
}

TEST(FliFramesFolder, AFolderWithFramesIsRefusedOrClearedOfThemAlone)
{
    test::TempDir dir;
    make_animation(dir, "long.fli", 1, 4); // frame_0001.png to frame_0005.png, the ring frame
    make_animation(dir, "short.fli", 20, 2);
    ASSERT_EQ(fli(dir, "frames " + dir.file("short.fli") + " " + dir.file("alone")).status, 0);
    const std::map<std::string, std::string> alone = contents(dir, "alone");
    ASSERT_EQ(alone.size(), 3u);

    // The fixture: the long animation's frames, one of them under a name of
    // more digits, beside files of other names, which no run touches.
    auto lay = [&](const std::string& folder) {
        ASSERT_EQ(fli(dir, "frames " + dir.file("long.fli") + " " + dir.file(folder)).status, 0);
        std::filesystem::rename(dir.file(folder + "/frame_0005.png"),
                                dir.file(folder + "/frame_00005.png"));
        for (const char* other : {"notes.txt", "frame_01.png", "frame_0001.PNG", "Frame_0002.png",
                                  "frame_0002.png.txt", "frame_000a.png"}) {
            dir.write(folder + "/" + other, other);
        }
        std::filesystem::create_directory(dir.file(folder + "/frame_0009.png"));
    };
    const char* const others[] = {"notes.txt",      "frame_01.png",   "frame_0001.PNG",
                                  "Frame_0002.png", "frame_000a.png", "frame_0002.png.txt",
                                  "frame_0009.png/"};

    // Without --overwrite: refused before anything is written.
    lay("kept");
    const std::map<std::string, std::string> before = contents(dir, "kept");
    ToolRun refused = fli(dir, "frames " + dir.file("short.fli") + " " + dir.file("kept"));
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.err, "fli frames: " + dir.file("kept") +
                               ": the folder already holds 5 frame pictures (frame_00005.png "
                               "...); nothing is written: give --overwrite to replace them, or "
                               "another folder\n");
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(contents(dir, "kept") == before) << "nothing lost or added";

    // With --overwrite: the short animation's frames alone, as in a new
    // folder, and every other name as it was.
    lay("replaced");
    ToolRun replaced =
        fli(dir, "frames --overwrite " + dir.file("short.fli") + " " + dir.file("replaced"));
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(replaced.out, dir.file("short.fli") + ": 3 frames written to " +
                                dir.file("replaced") + " (2 earlier pictures removed)\n");
    std::map<std::string, std::string> want = alone;
    for (const char* other : others) {
        want[other] = before.at(other);
    }
    EXPECT_TRUE(contents(dir, "replaced") == want);

    // A file cut inside its ring frame still leaves no earlier frame.
    const std::string whole = dir.read("short.fli");
    dir.write("cut.fli", whole.substr(0, whole.size() - 10));
    lay("cut");
    ToolRun cut = fli(dir, "frames --overwrite " + dir.file("cut.fli") + " " + dir.file("cut"));
    EXPECT_EQ(cut.status, 1) << cut.err;
    EXPECT_EQ(cut.out, dir.file("cut.fli") + ": 2 frames written to " + dir.file("cut") +
                           " (3 earlier pictures removed)\n");
    want = {{"frame_0001.png", alone.at("frame_0001.png")},
            {"frame_0002.png", alone.at("frame_0002.png")}};
    for (const char* other : others) {
        want[other] = before.at(other);
    }
    EXPECT_TRUE(contents(dir, "cut") == want);
}

TEST(FliFramesFolder, AFolderThatCannotBeMadeIsNamedWithTheHostsWords)
{
    test::TempDir dir;
    make_animation(dir, "a.fli", 1, 1);
    dir.write("file", "a file");
    struct Case {
        const char* name;
        std::string folder;
        std::string err;
    };
    std::vector<Case> cases = {
        {"a file in the way", dir.file("file/sub"),
         "cannot make the folder " + dir.file("file/sub") + ": Not a directory"},
        {"a file further up", dir.file("file/sub/deeper"),
         "cannot make the folder " + dir.file("file/sub") + " for " + dir.file("file/sub/deeper") +
             ": Not a directory"},
        {"the folder is a file", dir.file("file"),
         "cannot make the folder " + dir.file("file") + ": Not a directory"},
    };
    // A folder whose parent exists but refuses it: the host says why (on
    // Linux /proc refuses new folders with ENOENT).
    struct stat st {};
    if (::stat("/proc/self", &st) == 0 && ::mkdir("/proc/x", 0777) != 0) {
        cases.push_back({"/proc/x", "/proc/x",
                         std::string("cannot make the folder /proc/x: ") + std::strerror(errno)});
    }
    for (const Case& c : cases) {
        ToolRun r = fli(dir, "frames " + dir.file("a.fli") + " " + c.folder);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, "fli frames: " + c.err + "\n") << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
    EXPECT_EQ(dir.read("file"), "a file");
}

} // namespace
} // namespace tandemix
