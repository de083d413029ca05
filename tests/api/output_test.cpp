// SPDX-License-Identifier: MIT
// What the API's writers may write and its readers may read: a name that is
// no regular file (a device, pipe, socket or folder, or a link to one) is
// refused before anything is written or opened, a symbolic link is written
// through, and the temporary files a killed writer left are removed by
// remove_stale. A reader's refusals run in a child with a time limit: one
// that waited for a pipe's writer would hold the test.
#include "tandemix/flc.hpp"
#include "tandemix/fli.hpp"

#include "tests/support/in_child.h"
#include "tests/support/node_files.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tandemix {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Runs the library's writers, its readers and remove_stale against names in a temporary folder and
// judges them by what the folder holds afterwards. The writers go through one table, WRITERS, so
// that a test loops over both kinds with the same checks. names() lists a folder before and after
// a call, which shows a file made, left or removed. The reader calls run in a child, and thrown()
// turns their outcome into one string that the child can hand back.
const std::vector<std::uint8_t> PICTURE(FliFrame::PIXEL_BYTES, 3);
const std::vector<std::uint8_t> PALETTE(FliFrame::PALETTE_BYTES, 20);
// 16 bytes are one byte for each pixel of the 4 by 4 picture that FlcWriter is given below.
const std::vector<std::uint8_t> SMALL(16, 2);

// One writer of each kind, writing a frame to `path` and finishing.
struct Writer {
    const char* name;
    std::function<void(const fs::path&)> write;
};
// Each entry constructs, writes and finishes in one call, so a test sees a refusal from whichever
// of the three steps throws it.
const Writer WRITERS[] = {
    {"FliWriter",
     [](const fs::path& path) {
         FliWriter w(path, Speed{5});
         w.write(PICTURE, PALETTE);
         w.finish();
     }},
    {"FlcWriter",
     [](const fs::path& path) {
         FlcWriter w(path, 4, 4, std::chrono::milliseconds{40});
         w.write(SMALL, PALETTE);
         w.finish();
     }},
};

std::vector<std::string> names(const std::string& dir)
{
    // directory_iterator gives entries in no set order, so they are sorted to make two listings
    // comparable. Names that begin with a dot are listed too, which is how temporary files show
    // up.
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(dir))
        all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
}

// A character device of the temporary folder's own where this user may make
// one (root): the host's full device, which takes no byte; else "".
std::string full_device(const TempDir& dir)
{
    std::string path = dir.file("full");
    return test::make_device(path, 1, 7) ? path : "";
}

TEST(Writers, RefuseWhatIsNoRegularFileAndReplaceNothing)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe.fli").c_str(), 0600), 0);
    ASSERT_TRUE(test::make_socket(dir.file("socket.fli")));
    fs::create_directory(dir.file("folder.fli"));
    // A relative link target is resolved from the link's own folder, so this leads to the pipe
    // wherever the temporary folder lies.
    fs::create_symlink("pipe.fli", dir.file("to-pipe.fli"));
    struct Case {
        const char* name;
        std::string path;
        const char* words;
    };
    std::vector<Case> cases = {
        {"a pipe", dir.file("pipe.fli"), "(a pipe, not a regular file)"},
        {"a link to a pipe", dir.file("to-pipe.fli"), "(a pipe, not a regular file)"},
        {"a socket", dir.file("socket.fli"), "(a socket, not a regular file)"},
        {"a folder", dir.file("folder.fli"), "(a folder, not a regular file)"},
    };
    std::string device = full_device(dir);
    // Without the right to make a device the two device cases are left out and the other four
    // still run.
    if (!device.empty()) {
        fs::create_symlink(device, dir.file("to-device.fli"));
        cases.push_back({"a device", device, "(a device, not a regular file)"});
        cases.push_back({"a link to a device", dir.file("to-device.fli"), "(a device"});
    }
    // Taken after the devices and links are made, so that any later difference comes from a
    // writer.
    const std::vector<std::string> before = names(dir.path());
    for (const Writer& w : WRITERS) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(w.name) + ", " + c.name);
            try {
                w.write(c.path);
                ADD_FAILURE() << "written";
            } catch (const FliError& e) {
                EXPECT_EQ(e.code(), FliCode::cant_create) << e.what();
                EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
            }
            EXPECT_EQ(names(dir.path()), before) << "nothing made or replaced";
        }
    }
    // The listings compare names alone; a pipe replaced by a regular file of the same name would
    // pass them, so the kinds are checked as well.
    EXPECT_TRUE(fs::is_fifo(dir.file("pipe.fli")));
    EXPECT_TRUE(fs::is_socket(dir.file("socket.fli")));
    if (!device.empty()) {
        EXPECT_TRUE(fs::is_character_file(device));
    }
}

TEST(Writers, WriteThroughALinkWhichStays)
{
    for (const Writer& w : WRITERS) {
        SCOPED_TRACE(w.name);
        // A new folder for each writer: the first one has replaced target.fli and made new.fli,
        // and the second needs the old state again.
        TempDir dir;
        fs::create_directory(dir.file("kept"));
        dir.write("kept/target.fli", "old");
        ::chmod(dir.file("kept/target.fli").c_str(), 0640);
        fs::create_symlink("target.fli", dir.file("kept/middle.fli"));
        // The chain is link.fli, kept/middle.fli, kept/target.fli. The last step is relative to
        // kept, so a writer that resolved it from the outer folder would make a file in the wrong
        // place.
        fs::create_symlink("kept/middle.fli", dir.file("link.fli"));
        // Its target does not exist yet; the writer has to make kept/new.fli and not put a file in
        // the link's place.
        fs::create_symlink("kept/new.fli", dir.file("dangling.fli"));
        w.write(dir.file("link.fli"));
        w.write(dir.file("dangling.fli"));
        EXPECT_TRUE(fs::is_symlink(dir.file("link.fli")));
        EXPECT_TRUE(fs::is_symlink(dir.file("kept/middle.fli")));
        EXPECT_TRUE(fs::is_symlink(dir.file("dangling.fli")));
        EXPECT_NO_THROW(check(dir.file("link.fli")));
        // The same frame was written through both links, so equal contents show that both targets
        // were reached; check() above has already ruled out that they hold "old".
        EXPECT_EQ(dir.read("kept/target.fli"), dir.read("kept/new.fli"));
        struct stat st {};
        ASSERT_EQ(::stat(dir.file("kept/target.fli").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file's permissions";
        EXPECT_EQ(names(dir.file("kept")),
                  (std::vector<std::string>{"middle.fli", "new.fli", "target.fli"}))
            << "no temporary file";
    }
}

// What `call` throws: the code and what(), or "returned".
std::string thrown(const std::function<void()>& call)
{
    // Handlers are tried in order, so the one for FliError comes first to keep its code. A result
    // that starts with "other" or is "returned" cannot match the numeric prefix the caller looks
    // for.
    try {
        call();
    } catch (const FliError& e) {
        return std::to_string(static_cast<int>(e.code())) + " " + e.what();
    } catch (const std::exception& e) {
        return std::string("other ") + e.what();
    }
    return "returned";
}

TEST(Readers, RefuseWhatIsNoRegularFileAtOnce)
{
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("pipe.fli").c_str(), 0600), 0);
    fs::create_symlink("pipe.fli", dir.file("to-pipe.flc"));
    fs::create_directory(dir.file("folder.fli"));
    struct Input {
        std::string path;
        const char* words;
    } const inputs[] = {
        {dir.file("pipe.fli"), "Can't find file (a pipe, not a regular file)"},
        {dir.file("to-pipe.flc"), "Can't find file (a pipe, not a regular file)"},
        // A folder in the host's words, as the player and the tool say it.
        {dir.file("folder.fli"), "Is a directory"},
        {"/dev/zero", "Can't find file (a device, not a regular file)"},
    };
    // The reader entries do no more than construct, so the refusal has to come from the
    // constructor and not from a later read.
    struct Call {
        const char* name;
        std::function<void(const fs::path&)> call;
    } const calls[] = {
        {"FliReader", [](const fs::path& p) { FliReader r(p); }},
        {"FlcReader", [](const fs::path& p) { FlcReader r(p); }},
        {"check", [](const fs::path& p) { check(p); }},
        {"info", [](const fs::path& p) { info(p); }},
    };
    for (const Call& c : calls) {
        for (const Input& in : inputs) {
            SCOPED_TRACE(std::string(c.name) + " of " + in.path);
            test::ChildRun run = test::in_child([&] { return thrown([&] { c.call(in.path); }); });
            EXPECT_TRUE(run.returned) << "it waited";
            const std::string& said = run.said;
            // rfind with position 0 matches at the start alone, so this compares the code in front
            // of the words.
            EXPECT_EQ(said.rfind(std::to_string(static_cast<int>(FliCode::not_found)) + " ", 0), 0u)
                << said;
            EXPECT_NE(said.find(in.path + ": " + in.words), std::string::npos) << said;
        }
    }
}

TEST(RemoveStale, RemovesWhatAKilledWriterLeftAndNothingElse)
{
    TempDir dir;
    dir.write("out.fli", "old");
    // A child killed while its writer's temporary file is there.
    pid_t pid = ::fork();
    if (pid == 0) {
        // The writer is never finished, and SIGKILL cannot be caught, so no destructor runs and
        // the temporary file stays behind.
        FliWriter w(dir.file("out.fli"), Speed{5});
        w.write(PICTURE, PALETTE);
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    ASSERT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGKILL) << raw;
    // The name is a dot, the output's name, ".tandemix-", the writer's process id and a tail: for
    // process 123, ".out.fli.tandemix-123-" and more.
    const std::string left = ".out.fli.tandemix-" + std::to_string(pid) + "-";
    std::vector<std::string> before = names(dir.path());
    ASSERT_EQ(before.size(), 2u);
    // A dot sorts before a letter, so the temporary file comes first and out.fli second.
    EXPECT_EQ(before[0].rfind(left, 0), 0u) << before[0];
    // Signal 0 sends nothing and asks whether the process id is in use. waitpid has released the
    // child's id, and the checks below need it to belong to no one.
    if (::kill(pid, 0) == 0) {
        GTEST_SKIP() << "the killed child's process id was given to another process";
    }
    // This process's own writer is running: its file stays.
    FliWriter mine(dir.file("mine.fli"), Speed{5});
    // It begins like a leftover of out.fli but lacks the ".tandemix-" part, so it must stay.
    dir.write(".out.fli.Ab3dE9", "another program's");
    std::vector<fs::path> removed = remove_stale(dir.path());
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0], fs::path(dir.file(before[0])));
    std::vector<std::string> after = names(dir.path());
    ASSERT_EQ(after.size(), 3u);
    // The last seven characters are taken from the name itself, so this fixes all that stands
    // before them, this process's id included, and the length.
    EXPECT_EQ(after[0], ".mine.fli.tandemix-" + std::to_string(::getpid()) +
                            after[0].substr(after[0].size() - 7));
    EXPECT_EQ(after[1], ".out.fli.Ab3dE9");
    EXPECT_EQ(after[2], "out.fli");
    // The killed writer never finished, so the old output is still whole, and the removal did not
    // touch it.
    EXPECT_EQ(dir.read("out.fli"), "old");

    try {
        remove_stale(dir.file("missing"));
        ADD_FAILURE() << "no error";
    } catch (const FliError& e) {
        EXPECT_EQ(e.code(), FliCode::not_found);
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos)
            << e.what();
    }
}

} // namespace
} // namespace tandemix
