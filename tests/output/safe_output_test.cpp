// SPDX-License-Identifier: MIT
// SafeOutput on its own, for what the tool's and the API's tests reach only
// in part: the permissions the new file gets under each rule and form, links
// written through to the end of their chain, what is no regular file refused
// before anything is made, an unfinished output leaving its target as it
// was, the writers' exclusive creates failing on a link planted at the
// temporary name, which names would replace an input, the temporary name's
// form and the removal of stale ones, and the handlers of `while_writing`.
#include "output/safe_output.h"
#include "tests/support/node_files.h"
#include "tests/support/temp_dir.h"

#include "anim_flc/flc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace tandemix {
namespace {

namespace fs = std::filesystem;

// Runs SafeOutput and its helper functions against scratch folders and judges them by what is left
// there: the sorted names, the contents and the mode bits. A test of a finished output constructs
// it, checks problem(), writes at temp() through write_temp as a real writer would, and commits;
// leaving out the commit shows what an abandoned output does. The umask and the signal
// dispositions belong to the whole process, so the fixtures save them before a test and put them
// back after it. Children made by fork() supply an ended process id and the deaths by signal.
std::vector<std::string> names(const test::TempDir& dir)
{
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(dir.path()))
        all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
}

// Uses lstat, so a link reports its own type and not its target's. A name that cannot be read
// gives 0, which is no regular file, so the S_ISREG checks fail on it.
mode_t mode_of(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Writes `bytes` at the temporary name as the writers do: an exclusive
// create, or, for a file made by SafeOutput, an open of the name with
// truncation (ffmpeg's). False when the file cannot be opened.
bool write_temp(const SafeOutput& output, bool made, const std::string& bytes)
{
    // O_EXCL fails when anything is at the name, even a dangling link. The other form leaves out
    // O_CREAT, so it fails when SafeOutput did not make the file it was asked to make.
    int flags = made ? O_WRONLY | O_TRUNC : O_WRONLY | O_CREAT | O_EXCL;
    // The umask is taken from 0666: under the fixture's 022 the file starts as 0644.
    int fd = ::open(output.temp().c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // Closes first and looks at the write after, so the descriptor is released after a short write
    // too.
    return ::close(fd) == 0 && whole;
}

// A known umask for each test: a new file is 0644.
class SafeOutputTest : public ::testing::Test {
protected:
    // umask() returns the mask it replaces, which is the only way it reports the old one, so
    // setting and saving are one step.
    void SetUp() override { saved_ = ::umask(022); }
    void TearDown() override { ::umask(saved_); }

private:
    mode_t saved_ = 0;
};

// What stands at the output name before the test writes it. The permissions test uses the first
// two values, the link test the other three.
enum class Target { NONE, REGULAR, LINK, LINK_CHAIN, DANGLING_LINK };

// 0604 differs both from the 0644 that the umask gives a new file and from the 0600 of a file made
// by mkstemp, so finding it on the result shows that the mode was taken from the replaced file.
TEST_F(SafeOutputTest, TheNewFileTakesThePermissionsOfWhatItReplaces)
{
    struct Case {
        const char* name;
        Target target;
        OutputRules rules;
        mode_t mode;
    } const cases[] = {
        {"a new name", Target::NONE, {}, 0644},
        {"a new name, the file made here", Target::NONE, {.make_file = true}, 0644},
        {"a regular file", Target::REGULAR, {}, 0604},
        {"a regular file, the file made here", Target::REGULAR, {.make_file = true}, 0604},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string out = dir.file("out.fli");
        if (c.target == Target::REGULAR) {
            // The mode is set by a separate chmod because, unlike a create, chmod is not narrowed
            // by the umask.
            dir.write("out.fli", "old");
            ::chmod(out.c_str(), 0604);
        }
        SafeOutput output(out, c.rules);
        ASSERT_FALSE(output.problem()) << output_text(output.problem());
        // The form of the write has to match the rule: an exclusive create would fail on a file
        // that SafeOutput has already made.
        ASSERT_TRUE(write_temp(output, c.rules.make_file, "new"));
        ASSERT_FALSE(output.commit());
        EXPECT_TRUE(S_ISREG(mode_of(out)));
        // The mask drops the file type and keeps the permission bits: 0100604 & 07777 is 0604.
        EXPECT_EQ(mode_of(out) & 07777, c.mode);
        EXPECT_EQ(dir.read("out.fli"), "new");
        EXPECT_EQ(names(dir), std::vector<std::string>{"out.fli"}) << "no temporary file";
    }
}

// Every case leads from out.fli to kept/target.fli. Where that file exists its mode is 0600 and
// must be kept; behind the dangling link there is no mode to take, so the new file gets 0666 less
// the umask, 0644.
TEST_F(SafeOutputTest, ALinkIsWrittenThroughToTheEndOfItsChain)
{
    struct Case {
        const char* name;
        Target target;
        bool make_file;
        const char* out;      // the name written, in the folder
        const char* replaced; // the name whose file is replaced
        mode_t mode;
    } const cases[] = {
        {"a link", Target::LINK, false, "out.fli", "kept/target.fli", 0600},
        {"a link, the file made here", Target::LINK, true, "out.fli", "kept/target.fli", 0600},
        {"a chain of links", Target::LINK_CHAIN, false, "out.fli", "kept/target.fli", 0600},
        {"a dangling link: its target is made", Target::DANGLING_LINK, false, "out.fli",
         "kept/target.fli", 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        fs::create_directory(dir.file("kept"));
        const std::string out = dir.file(c.out);
        if (c.target != Target::DANGLING_LINK) {
            dir.write("kept/target.fli", "old");
            ::chmod(dir.file("kept/target.fli").c_str(), 0600);
        }
        // Relative links, each read from its own folder: out.fli ->
        // kept/middle -> target.fli (in kept/).
        if (c.target == Target::LINK_CHAIN) {
            fs::create_symlink("target.fli", dir.file("kept/middle"));
            fs::create_symlink("kept/middle", out);
        } else {
            // The dangling case makes this same link, but target.fli was not written above. The
            // folder kept does exist, so the target can still be made.
            fs::create_symlink("kept/target.fli", out);
        }
        SafeOutput output(out, {.make_file = c.make_file});
        ASSERT_FALSE(output.problem()) << output_text(output.problem());
        EXPECT_EQ(fs::path(output.temp()).parent_path(), fs::path(dir.file("kept")))
            << "made beside the file it replaces: " << output.temp();
        // Both paths are normalised as text, so one put together from link parts, such as a/./b,
        // still compares equal to a/b.
        EXPECT_EQ(fs::path(output.replaced()).lexically_normal(),
                  fs::path(dir.file(c.replaced)).lexically_normal());
        ASSERT_TRUE(write_temp(output, c.make_file, "new"));
        ASSERT_FALSE(output.commit());
        EXPECT_TRUE(fs::is_symlink(out)) << "the link stays";
        EXPECT_EQ(dir.read(c.out), "new");
        EXPECT_EQ(dir.read(c.replaced), "new");
        EXPECT_TRUE(S_ISREG(mode_of(dir.file(c.replaced))));
        EXPECT_EQ(mode_of(dir.file(c.replaced)) & 07777, c.mode);
        EXPECT_EQ(names(dir), std::vector<std::string>({"kept", "out.fli"}));
        // names() does not go into subfolders, and the temporary file belongs in kept, so that
        // folder is listed on its own. The middle link of the chain must still be there as well.
        std::vector<std::string> kept;
        for (const auto& e : fs::directory_iterator(dir.file("kept")))
            kept.push_back(e.path().filename().string());
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, c.target == Target::LINK_CHAIN
                            ? std::vector<std::string>({"middle", "target.fli"})
                            : std::vector<std::string>{"target.fli"})
            << "no temporary file";
    }
}

// Each target is tried with and without make_file, since the second form creates a file in the
// constructor and must refuse before doing so. A refused output has an empty temp().
TEST_F(SafeOutputTest, WhatIsNoRegularFileIsRefusedBeforeAnythingIsMade)
{
    test::TempDir dir;
    fs::create_directory(dir.file("folder"));
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    ASSERT_TRUE(test::make_socket(dir.file("socket")));
    // A character device of its own where this user may make one (root),
    // else the host's /dev/null.
    std::string device = dir.file("device");
    if (!test::make_device(device, 1, 3)) {
        device = "/dev/null";
    }
    ASSERT_TRUE(fs::is_character_file(device));
    fs::create_symlink("pipe", dir.file("to-pipe"));
    fs::create_symlink(device, dir.file("to-device"));
    // Two links in a row, to-folder to to-folder-2 to folder. The first is made before its target
    // exists, which symlink allows.
    fs::create_symlink("to-folder-2", dir.file("to-folder"));
    fs::create_symlink("folder", dir.file("to-folder-2"));
    // Two links that name each other never reach a file, so the failure is the host's own error,
    // and the case looks for words of the host's message.
    fs::create_symlink("loop-b", dir.file("loop-a"));
    fs::create_symlink("loop-a", dir.file("loop-b"));
    struct Case {
        const char* name;
        std::string target;
        OutputError error;
        const char* words;
    } const cases[] = {
        {"a folder", dir.file("folder"), OutputError::a_folder, "a folder, not a regular file"},
        {"a pipe", dir.file("pipe"), OutputError::a_pipe, "a pipe, not a regular file"},
        {"a socket", dir.file("socket"), OutputError::a_socket, "a socket, not a regular file"},
        {"a device", device, OutputError::a_device, "a device, not a regular file"},
        {"a link to a pipe", dir.file("to-pipe"), OutputError::a_pipe, "a pipe"},
        {"a link to a device", dir.file("to-device"), OutputError::a_device, "a device"},
        {"links to a folder", dir.file("to-folder"), OutputError::a_folder, "a folder"},
        {"a loop of links", dir.file("loop-a"), OutputError::host, "symbolic links"},
    };
    // Taken after the fixtures are in place, so a name added or lost by a refused output shows up
    // as a difference.
    const std::vector<std::string> before = names(dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool make_file : {false, true}) {
            SafeOutput output(c.target, {.make_file = make_file});
            EXPECT_EQ(output.problem().error, c.error) << output_text(output.problem());
            EXPECT_NE(output_text(output.problem()).find(c.words), std::string::npos)
                << output_text(output.problem());
            EXPECT_EQ(output.temp(), "");
        }
        EXPECT_EQ(names(dir), before) << "nothing made, nothing replaced";
    }
    // The list of names would not show a pipe replaced by a regular file of the same name, so the
    // types are checked too.
    EXPECT_TRUE(fs::is_fifo(dir.file("pipe")));
    EXPECT_TRUE(fs::is_character_file(device));
}

// Covers the ways in which OUT and an input can be one file: the same path in another spelling, a
// hard link, and symbolic links from either side. The x.fli cases name a file that does not exist,
// so there only the paths can be compared.
TEST(OutputIsInput, ByNameHardLinkOrSymbolicLink)
{
    test::TempDir dir;
    dir.write("in.png", "an input");
    dir.write("other.png", "another file");
    fs::create_directory(dir.file("sub"));
    // Both names now belong to one file, with no link to follow and nothing in the paths to show
    // it.
    ASSERT_EQ(::link(dir.file("in.png").c_str(), dir.file("hard.fli").c_str()), 0);
    fs::create_symlink("in.png", dir.file("link.fli"));
    fs::create_symlink("link.fli", dir.file("chain.fli"));
    fs::create_symlink("new.fli", dir.file("in-link.png")); // an input that links to OUT
    dir.write("new.fli", "old output");
    // Leads to a name that is no input, so writing through it replaces none.
    fs::create_symlink("missing.fli", dir.file("dangling.fli"));
    struct Case {
        const char* name;
        std::string out;
        std::vector<std::string> inputs;
        bool is_input;
    } const cases[] = {
        {"the same name", dir.file("in.png"), {dir.file("in.png")}, true},
        {"the same name written another way",
         dir.path() + "/sub/../in.png",
         {dir.file("in.png")},
         true},
        {"a new name that is an input's", dir.file("x.fli"), {dir.path() + "/./x.fli"}, true},
        {"a hard link to an input", dir.file("hard.fli"), {dir.file("in.png")}, true},
        {"a link to an input", dir.file("link.fli"), {dir.file("in.png")}, true},
        {"a chain of links to an input", dir.file("chain.fli"), {dir.file("in.png")}, true},
        {"an input that links to OUT", dir.file("new.fli"), {dir.file("in-link.png")}, true},
        {"the second input",
         dir.file("link.fli"),
         {dir.file("other.png"), dir.file("in.png")},
         true},
        {"another file", dir.file("new.fli"), {dir.file("in.png"), dir.file("other.png")}, false},
        {"a new name", dir.file("x.fli"), {dir.file("in.png")}, false},
        {"a dangling link", dir.file("dangling.fli"), {dir.file("in.png")}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(output_is_input(c.out, c.inputs), c.is_input) << c.name;
    }
}

// Each case ends without a commit, so the old file must keep its contents and a new name must not
// appear, whether the temporary file was never made, made empty or written.
TEST_F(SafeOutputTest, AnUnfinishedOutputLeavesTheTargetAsItWas)
{
    struct Case {
        const char* name;
        bool existing;
        bool make_file;
        bool written;
    } const cases[] = {
        {"over a file, nothing written", true, false, false},
        {"over a file, written", true, false, true},
        {"over a file, the file made here", true, true, true},
        {"a new name, written", false, false, true},
        {"a new name, the file made here, nothing written", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        if (c.existing)
            dir.write("out.fli", "old");
        {
            // The inner block ends the output's life before the folder is looked at, because the
            // clean-up under test happens in the destructor.
            SafeOutput output(dir.file("out.fli"), {.make_file = c.make_file});
            ASSERT_FALSE(output.problem()) << output_text(output.problem());
            // Made here: there and empty; else the name is free for the
            // writer's exclusive create.
            EXPECT_EQ(fs::exists(output.temp()), c.make_file);
            // file_size throws for a missing file, so the size is asked for only where the file
            // must exist.
            if (c.make_file) {
                EXPECT_EQ(fs::file_size(output.temp()), 0u);
            }
            if (c.written) {
                ASSERT_TRUE(write_temp(output, c.make_file, "new"));
            }
        }
        EXPECT_EQ(names(dir),
                  c.existing ? std::vector<std::string>{"out.fli"} : std::vector<std::string>{});
        if (c.existing) {
            EXPECT_EQ(dir.read("out.fli"), "old");
        }
    }
}

// The temporary name is known only once the output exists, so the link is put there between the
// constructor and the writer's create. An exclusive create must fail on it; one that followed the
// link would write into victim.
TEST_F(SafeOutputTest, ALinkPlantedAtTheTemporaryNameIsNotWrittenThrough)
{
    // Lambdas without captures convert to this plain function pointer, so both writers fit one
    // table.
    struct Writer {
        const char* name;
        bool (*create)(const std::string& path); // true when it made a file there
    } const writers[] = {
        {"fopen's \"x\" (PNG pictures)",
         [](const std::string& path) {
             // The x in the mode makes fopen fail when the name exists, so the result is null here
             // and the lambda returns false.
             std::FILE* f = std::fopen(path.c_str(), "wbx");
             return f != nullptr && std::fclose(f) == 0;
         }},
        {"flc::create, exclusive (FLC files)",
         [](const std::string& path) {
             flc::Writer writer;
             flc::Result r = flc::create(path, writer, 4, 4, 10, true);
             // Closes what create may have left open. Results other than CANT_CREATE count as a
             // file made, even if a later step failed.
             if (writer.out != nullptr)
                 std::fclose(writer.out);
             return r != flc::Result::CANT_CREATE;
         }},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        test::TempDir dir;
        dir.write("victim", "the victim's own");
        dir.write("out.fli", "old");
        {
            SafeOutput output(dir.file("out.fli"));
            ASSERT_FALSE(output.problem()) << output_text(output.problem());
            fs::create_symlink(dir.file("victim"), output.temp());
            EXPECT_FALSE(w.create(output.temp()));
        }
        EXPECT_EQ(dir.read("victim"), "the victim's own");
        EXPECT_EQ(dir.read("out.fli"), "old");
        // The planted link must be gone as well: removing the temporary name takes away the link
        // and not the file it points to.
        EXPECT_EQ(names(dir), (std::vector<std::string>{"out.fli", "victim"}));
    }
}

// A process id that no process has: a child's, once it has ended and been
// reaped (until the host gives the number to another).
pid_t ended_process()
{
    // The child leaves by _exit, so it runs none of the exit handlers or buffer flushes inherited
    // from the test program.
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    // Until it is waited for, an ended child still holds its process id, and kill(pid, 0) would
    // find it.
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    return pid;
}

TEST(StaleTemporaryFiles, OnlyThoseOfTheFormWhoseProcessIsGoneAreRemoved)
{
    test::TempDir dir;
    const pid_t gone = ended_process();
    // Signal 0 sends nothing and only asks whether the process exists. Success means that the
    // number is in use again, and the entries below would then not be stale.
    if (::kill(gone, 0) == 0) {
        GTEST_SKIP() << "the ended child's process id was given to another process";
    }
    const std::string dead = std::to_string(gone);
    const std::string self = std::to_string(::getpid());
    // The accepted form is a dot, a name, ".tandemix-", a process id, a dash and six letters or
    // digits. The name may itself contain ".tandemix-", as the third entry shows, so the last one
    // marks the process id. Each refused entry breaks one part of the form or names a process that
    // runs.
    struct Entry {
        std::string name;
        bool removed;
    } const entries[] = {
        {".out.fli.tandemix-" + dead + "-Ab3dE9", true},
        {".frame_0001.png.tandemix-" + dead + "-zzzzzz", true},
        {".a.tandemix-b.tandemix-" + dead + "-000000", true},
        {".out.fli.tandemix-" + self + "-Ab3dE9", false}, // this process runs
        {".out.fli.tandemix-1-Ab3dE9", false},            // so does the first
        {"out.fli.tandemix-" + dead + "-Ab3dE9", false},  // not hidden
        {"..tandemix-" + dead + "-Ab3dE9", false},        // no NAME
        {".out.fli.tandemix-" + dead + "-Ab3dE", false},  // five letters
        {".out.fli.tandemix-" + dead + "-Ab3dE9x", false},
        {".out.fli.tandemix-" + dead + "-Ab_dE9", false},
        {".out.fli.tandemix--Ab3dE9", false}, // no process id
        {".out.fli.tandemix-0-Ab3dE9", false},
        {".out.fli.tandemix-99999999999-Ab3dE9", false}, // past any pid
        {".out.fli.Ab3dE9", false},                      // mkstemp's form
        {"out.fli", false},
    };
    std::vector<std::string> removed;
    std::vector<std::string> kept;
    for (const Entry& e : entries) {
        dir.write(e.name, "x");
        (e.removed ? removed : kept).push_back(e.name);
    }
    // The form, but no regular file: a folder and a link are left.
    const std::string folder = ".dir.tandemix-" + dead + "-Ab3dE9";
    const std::string link = ".link.tandemix-" + dead + "-Ab3dE9";
    fs::create_directory(dir.file(folder));
    // out.fli was written above and is a regular file, so a check that followed links would
    // wrongly take this one for a stale file.
    fs::create_symlink("out.fli", dir.file(link));
    kept.push_back(folder);
    kept.push_back(link);
    std::sort(removed.begin(), removed.end());
    std::sort(kept.begin(), kept.end());

    // Starts at a value that is not success, so the 0 expected below must have been set by the
    // call.
    int error = -1;
    std::vector<StaleFile> found = remove_stale_temporaries(dir.path(), error);
    EXPECT_EQ(error, 0);
    std::vector<std::string> found_names;
    for (const StaleFile& f : found) {
        EXPECT_EQ(f.error, 0) << f.path;
        EXPECT_EQ(f.pid, gone) << f.path;
        EXPECT_EQ(fs::path(f.path).parent_path(), fs::path(dir.path()));
        found_names.push_back(fs::path(f.path).filename().string());
    }
    // found_names is not sorted here, which holds the function to reporting the files in name
    // order.
    EXPECT_EQ(found_names, removed);
    EXPECT_EQ(names(dir), kept);

    // A folder that cannot be listed is reported through the error argument, as an errno value.
    remove_stale_temporaries(dir.file("missing"), error);
    EXPECT_EQ(error, ENOENT);
}

// The temporary name adds 18 bytes and the digits of the process id to the target's name. For the
// second target, 254 bytes long, that makes at least 273, past the 255 bytes a file name may have,
// so the name inside must be cut while the whole keeps the form that temporary_name recognises.
TEST(StaleTemporaryFiles, TheTemporaryNameHasTheFormAndFitsAFolder)
{
    test::TempDir dir;
    std::string accents;
    for (int i = 0; i < 120; ++i)
        accents += "\xC3\xA9"; // é, two bytes
    // Lengths of 7, 254 and 244 bytes. All three are valid names themselves; only the first also
    // fits uncut with the additions.
    const std::string targets[] = {"out.fli", std::string(250, 'a') + ".fli", accents + ".fli"};
    for (const std::string& target : targets) {
        SCOPED_TRACE(target.size());
        SafeOutput output(dir.file(target));
        ASSERT_FALSE(output.problem()) << output_text(output.problem());
        const std::string name = fs::path(output.temp()).filename().string();
        long pid = 0;
        EXPECT_TRUE(temporary_name(name, pid)) << name;
        EXPECT_EQ(pid, ::getpid());
        EXPECT_LE(name.size(), 255u);
        EXPECT_TRUE(write_temp(output, false, "new")) << name;
        // A name cut within a character keeps whole characters only.
        if (target == accents + ".fli") {
            // Takes the part between the leading dot and the marker. With the marker at position
            // 5, four bytes from position 1 are kept.
            std::string kept = name.substr(1, name.find(".tandemix-") - 1);
            // Each character is two bytes, so an odd length would mean half a character at the
            // end. The next check also shows that the cut was made from the end and took the
            // extension.
            EXPECT_EQ(kept.size() % 2, 0u);
            EXPECT_EQ(kept, accents.substr(0, kept.size()));
        }
        ASSERT_FALSE(output.commit());
        EXPECT_EQ(dir.read(target), "new");
    }
}

// Does nothing; its address stands for a handler of the program's own, distinct from SIG_DFL and
// SIG_IGN. Its linkage is C, as for handlers passed to the C library.
extern "C" void ignore_signal(int) {}

// The disposition of `number` now.
void (*handler_of(int number))(int)
{
    struct sigaction action {};
    // With a null new action, sigaction only reports the present one and changes nothing.
    sigaction(number, nullptr, &action);
    return action.sa_handler;
}

// The end signals' dispositions as they were before a test, put back after.
class EndSignalsTest : public ::testing::Test {
protected:
    // Saves whole sigaction records, so that flags and masks come back too and not just the
    // handler.
    void SetUp() override
    {
        for (std::size_t i = 0; i < 3; ++i)
            sigaction(NUMBERS[i], nullptr, &saved_[i]);
    }
    void TearDown() override
    {
        for (std::size_t i = 0; i < 3; ++i)
            sigaction(NUMBERS[i], &saved_[i], nullptr);
    }
    // The index ties each signal to its record in saved_, so both loops must go through the
    // signals in the same order.
    static constexpr int NUMBERS[3] = {SIGINT, SIGTERM, SIGHUP};

private:
    struct sigaction saved_[3]{};
};

// The three signals start in three states: default, ignored and handled by the program. Only the
// default may be replaced, and it must come back when the last pending output is finished, refused
// or destroyed.
TEST_F(EndSignalsTest, WhileWritingHandlersStandInForTheDefaultOnlyWhileOutputsArePending)
{
    test::TempDir dir;
    const OutputRules scoped{.signals = EndSignals::while_writing};
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGINT, ignore_signal);
    // Run after each stage, so a handler left behind is reported at the stage that left it.
    auto as_before = [&] {
        EXPECT_EQ(handler_of(SIGTERM), SIG_DFL);
        EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
        EXPECT_EQ(handler_of(SIGINT), &ignore_signal);
    };
    {
        SafeOutput a(dir.file("a.fli"), scoped);
        EXPECT_NE(handler_of(SIGTERM), SIG_DFL) << "the default gets a handler";
        EXPECT_EQ(handler_of(SIGHUP), SIG_IGN) << "an ignored signal stays ignored";
        EXPECT_EQ(handler_of(SIGINT), &ignore_signal) << "the program's handler stays";
        {
            // A second pending output must not put the default back when it ends, since the first
            // still has a file to remove.
            SafeOutput b(dir.file("b.fli"), scoped);
            EXPECT_NE(handler_of(SIGTERM), SIG_DFL);
        }
        EXPECT_NE(handler_of(SIGTERM), SIG_DFL) << "a is still pending";
    }
    as_before();
    { // committed: let go at the commit
        SafeOutput a(dir.file("a.fli"), scoped);
        ASSERT_TRUE(write_temp(a, false, "new"));
        ASSERT_FALSE(a.commit());
        // Checked while the object is still alive: the commit itself, not the destructor, has to
        // give the handlers back.
        as_before();
    }
    { // refused: nothing held
        // The target is the folder itself, so the output is refused, and the dispositions are
        // checked before it is destroyed.
        SafeOutput a(dir.path(), scoped);
        EXPECT_TRUE(a.problem());
        as_before();
    }
    { // a library's default output installs nothing
        SafeOutput a(dir.file("c.fli"));
        as_before();
    }
    { // a disposition that the program set meanwhile is left as it set it
        SafeOutput a(dir.file("d.fli"), scoped);
        // Replaces the handler that the output installed. Its destructor must notice this and not
        // write the saved default over it.
        std::signal(SIGTERM, ignore_signal);
    }
    EXPECT_EQ(handler_of(SIGTERM), &ignore_signal);
}

// Each signal is raised in a child, because the right outcome is that the process dies of it. The
// parent then reads the cause of death from the wait status and looks at the folder.
TEST_F(EndSignalsTest, WhileWritingAnEndSignalRemovesTheTemporaryFilesAndEndsTheProgram)
{
    for (int number : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(number);
        test::TempDir dir;
        dir.write("out.fli", "old");
        // The handlers stand in only for the default, so the child must inherit that disposition
        // before it makes its outputs.
        std::signal(number, SIG_DFL);
        pid_t pid = ::fork();
        if (pid == 0) {
            // Two outputs are pending in the two forms, one written by an exclusive create and one
            // made empty by SafeOutput, and the signal must remove both files.
            SafeOutput a(dir.file("out.fli"), {.signals = EndSignals::while_writing});
            SafeOutput b(dir.file("new.fli"),
                         {.make_file = true, .signals = EndSignals::while_writing});
            if (!write_temp(a, false, "half") || !fs::exists(b.temp()))
                ::_exit(1);
            // Does not return when the handler works. Status 2 would mean that the program
            // outlived the signal, and 1 that the files were not set up; neither passes the
            // WIFSIGNALED check.
            std::raise(number);
            ::_exit(2);
        }
        int raw = 0;
        ::waitpid(pid, &raw, 0);
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == number) << raw;
        EXPECT_EQ(names(dir), std::vector<std::string>{"out.fli"}) << "no temporary file";
        EXPECT_EQ(dir.read("out.fli"), "old");
    }

    // A child made by fork() while an output is pending does not remove the
    // parent's file when the signal ends it.
    test::TempDir dir;
    std::signal(SIGTERM, SIG_DFL);
    SafeOutput mine(dir.file("out.fli"), {.signals = EndSignals::while_writing});
    ASSERT_TRUE(write_temp(mine, false, "mine"));
    // The child inherits the handler and the record of the pending output, though the file belongs
    // to the parent.
    pid_t pid = ::fork();
    if (pid == 0) {
        std::raise(SIGTERM);
        ::_exit(2);
    }
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM) << raw;
    // Looked at only after the child has been waited for; earlier, its handler might not have run
    // yet and the check would prove nothing.
    EXPECT_TRUE(fs::exists(mine.temp()));
}

} // namespace
} // namespace tandemix
