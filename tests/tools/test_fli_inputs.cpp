// SPDX-License-Identifier: MIT
// Inputs that are no regular file (a pipe, a device, a folder, a socket),
// named directly or through a link, refused at once by every command that
// reads one, with the statuses of an input that cannot be opened. Each run
// has a time limit, so that a command waiting for a pipe's writer fails the
// test instead of holding it.
#include "tests/support/node_files.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/fli_run.h"
#include "tests/tools/pictures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tandemix {
namespace {

using test::has;

TEST(FliInputs, WhatIsNoRegularFileIsRefusedAtOnceByEveryCommand)
{
    test::TempDir dir;
    ASSERT_TRUE(test::write_indexed(dir.file("a.png"), test::noise_picture(1)));
    ASSERT_EQ(test::fli(dir, "make " + dir.file("a.fli") + " " + dir.file("a.png")).status, 0);
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    ASSERT_TRUE(test::make_socket(dir.file("socket")));
    std::filesystem::create_directory(dir.file("folder"));
    // A device of its own where this user may make one (root), else the
    // host's /dev/zero, whose reads never end.
    std::string device = dir.file("device");
    if (!test::make_device(device, 1, 5)) {
        device = "/dev/zero";
    }
    std::filesystem::create_symlink("pipe", dir.file("link-to-pipe.fli"));
    struct Input {
        std::string path;
        const char* words;
    } const inputs[] = {
        {dir.file("pipe"), "a pipe, not a regular file"},
        {dir.file("link-to-pipe.fli"), "a pipe, not a regular file"},
        {device, "a device, not a regular file"},
        {dir.file("socket"), "a socket, not a regular file"},
        {dir.file("folder"), "Is a directory"}, // the host's words, as the player's
    };
    struct Command {
        const char* name;
        std::string before; // the command and what comes before the input
        std::string after;  // what comes after it
        int status;
    } const commands[] = {
        {"check", "check ", "", 1},
        {"info", "info ", "", 1},
        {"frames", "frames ", " " + dir.file("frames"), 1},
        {"make", "make " + dir.file("out.fli") + " " + dir.file("a.png") + " ", "", 1},
        {"render's animation", "render ", " " + dir.file("out.wav"), 8},
        {"render's voice", "render " + dir.file("a.fli") + " ", " " + dir.file("out.wav"), 5},
    };
    for (const Command& c : commands) {
        for (const Input& in : inputs) {
            SCOPED_TRACE(std::string(c.name) + " of " + in.path);
            int tool = -1;
            test::shell(dir,
                        "timeout 60 " + std::string(FLI_TOOL) + " " + c.before + in.path + c.after,
                        &tool);
            const std::string err = dir.read("shell.err");
            EXPECT_NE(tool, 124) << "it waited";
            EXPECT_EQ(tool, c.status) << err;
            EXPECT_TRUE(has(err, in.path + ": " + in.words)) << err;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.fli")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.wav")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("frames")));
    EXPECT_TRUE(std::filesystem::is_fifo(dir.file("pipe")));
}

// An input that is there but cannot be opened is named with the host's
// reason, not "Can't find file": a link that leads round to itself, and one
// that may not be read (where this user is held to permissions).
TEST(FliInputs, AnInputThatCannotBeOpenedGivesTheHostsReason)
{
    test::TempDir dir;
    std::filesystem::create_symlink("loop.fli", dir.file("loop.fli"));
    ASSERT_TRUE(test::write_indexed(dir.file("a.png"), test::noise_picture(1)));
    ASSERT_EQ(test::fli(dir, "make " + dir.file("locked.fli") + " " + dir.file("a.png")).status, 0);
    ::chmod(dir.file("locked.fli").c_str(), 0);
    struct Input {
        std::string path;
        const char* words;
    } inputs[] = {
        {dir.file("loop.fli"), "Too many levels of symbolic links"},
        {dir.file("locked.fli"), "Permission denied"},
        {dir.file("missing.fli"), "Can't find file"},
    };
    const bool held_to_permissions = ::geteuid() != 0;
    for (const char* command : {"check", "info", "frames"}) {
        for (const Input& in : inputs) {
            if (!held_to_permissions && in.path == dir.file("locked.fli")) {
                continue; // root reads it
            }
            SCOPED_TRACE(std::string(command) + " of " + in.path);
            const std::string after =
                std::string(command) == "frames" ? " " + dir.file("frames") : "";
            test::ToolRun r = test::fli(dir, std::string(command) + " " + in.path + after);
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_TRUE(has(r.err, in.path + ": " + in.words)) << r.err;
        }
    }
}

} // namespace
} // namespace tandemix
