// SPDX-License-Identifier: MIT
// Names beyond the host's path limit (PATH_MAX, the terminator included): the
// fli tool refuses them with a clear error before it does anything, and makes
// no file under any other name.
#include "tests/support/fli_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/fli_run.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <set>

namespace tandemix {
namespace {

using test::fli;
using test::has;

std::string good_file()
{
    test::FliFile f;
    f.add(test::fli_frame({test::fli_black()}));
    f.add(test::fli_frame({test::fli_black()}));
    return f.bytes();
}

std::set<std::string> entries(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.insert(e.path().filename());
    }
    return names;
}

TEST(FliNames, NamesBeyondThePathLimitAreRefused)
{
    // The lengths below are literals that assume this limit, so a host with another PATH_MAX stops
    // here.
    ASSERT_EQ(PATH_MAX, 4096);
    test::TempDir dir;
    dir.write("good.fli", good_file());
    std::string work = dir.path() + "/work";
    std::filesystem::create_directory(work);
    const std::string commands[] = {"info NAME", "check NAME", "frames NAME x",
                                    "make NAME none.png", "check GOOD NAME"};
    // 4096 is the shortest length to refuse: with its terminator such a name takes 4097 bytes, one
    // more than PATH_MAX.
    for (std::size_t length : {4096u, 4097u, 65520u, 70000u}) {
        // The 1 is the slash: with a work path of 20 characters, length 4096 gives 4075 letters,
        // and 20 + 1 + 4075 = 4096.
        std::string name = work + "/" + std::string(length - work.size() - 1, 'n');
        ASSERT_EQ(name.size(), length);
        for (std::string command : commands) {
            command.replace(command.find("NAME"), 4, name);
            if (auto good = command.find("GOOD"); good != std::string::npos) {
                command.replace(good, 4, dir.file("good.fli"));
            }
            std::string label = std::to_string(length) + " " + command.substr(0, 6);
            test::ToolRun r = fli(dir, command);
            EXPECT_EQ(r.status, 1) << label;
            EXPECT_EQ(r.out, "") << label;
            EXPECT_TRUE(has(r.err, name.substr(0, 40) + "... (" + std::to_string(length) +
                                       " characters): File name too long"))
                << label << ": " << r.err.substr(0, 200);
            EXPECT_LT(r.err.size(), 200u) << label;
            EXPECT_TRUE(entries(work).empty()) << label; // nothing made under another name
        }
    }
}

TEST(FliNames, ANameOfTheLongestLengthIsUsedWhole)
{
    test::TempDir dir;
    std::string path = dir.path();
    // Adds 201 characters a turn and stops between 3885 and 4085, which leaves the last name 5 to
    // 205 letters; with .fli that is at most 209, within the usual limit of 255 for one name. The
    // folders are made level by level because create_directory does not make missing parents.
    while (path.size() < PATH_MAX - 1 - 210) {
        path += "/" + std::string(200, 'd');
        std::filesystem::create_directory(path);
    }
    // The 5 is the slash and .fli: from 3885 characters, 205 letters give 3885 + 1 + 205 + 4 =
    // 4095, which with the terminator fills PATH_MAX exactly.
    path += "/" + std::string(PATH_MAX - 1 - path.size() - 5, 'a') + ".fli";
    ASSERT_EQ(path.size(), PATH_MAX - 1u);
    dir.write("good.fli", good_file());
    std::filesystem::copy_file(dir.file("good.fli"), path);
    test::ToolRun r = fli(dir, "check " + path);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 200);
    EXPECT_TRUE(has(r.out, "ok")) << r.out.substr(0, 200);
}

} // namespace
} // namespace tandemix
