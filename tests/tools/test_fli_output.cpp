// SPDX-License-Identifier: MIT
// No file lost by fli make or fli frames: refused output names, failures on
// the way (a cut image, a file-size limit, a full disk), interruptions, and
// files past the 32-bit positions of DOS.
#include "tests/support/temp_dir.h"
#include "tests/tools/fli_run.h"
#include "tests/tools/pictures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tandemix {
namespace {

using test::fli;
using test::has;
using test::ToolRun;

// The names in `dir`, sorted.
std::vector<std::string> names(const std::string& dir)
{
    std::vector<std::string> all;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        all.push_back(e.path().filename().string());
    // directory_iterator gives no fixed order; sorting lets the tests compare the result with a
    // literal list.
    std::sort(all.begin(), all.end());
    return all;
}

// The name of a file in `dir` that starts with `prefix` (a writer's
// temporary file), is not `besides` and holds more than `bytes`, once there
// is one; "" when none comes within about ten seconds.
std::string growing_file(const test::TempDir& dir, const std::string& prefix, std::uintmax_t bytes,
                         const std::string& besides = "")
{
    for (int i = 0; i < 20000; ++i) {
        for (const std::string& name : names(dir.path())) {
            // The writer may rename or remove the file between the listing and the size query. The
            // overload with an error code then does not throw but returns the largest uintmax_t,
            // which would pass the size test, so gone must be checked as well, and after the call.
            std::error_code gone;
            if (name != besides && name.rfind(prefix, 0) == 0 &&
                std::filesystem::file_size(dir.file(name), gone) > bytes && !gone)
                return name;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return "";
}

// A child running `fli ARGS` in `dir`, its standard error kept in err.txt,
// with a file-size limit in bytes when `fsize` is not 0.
pid_t start(const test::TempDir& dir, const std::vector<std::string>& args, rlim_t fsize = 0)
{
    pid_t pid = ::fork();
    if (pid == 0) {
        // The child ends with _exit, which runs none of the test program's exit handlers and does
        // not flush buffers copied by the fork. The statuses 120, 121 and 122 tell which step
        // failed (the folder, the streams, the exec) and differ from the 0 to 3 the tests expect
        // of the tool.
        if (::chdir(dir.path().c_str()) != 0)
            ::_exit(120);
        if (fsize != 0) {
            // Both the soft and the hard limit are set, and they stay in force across execv. The
            // limit holds for one file at a time, not for the sum of the files written.
            rlimit limit{fsize, fsize};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::FILE* err = std::freopen("err.txt", "w", stderr);
        std::FILE* out = std::freopen("/dev/null", "w", stdout);
        if (err == nullptr || out == nullptr)
            ::_exit(121);
        // execv wants pointers to non-const characters and a null pointer at the end; the strings
        // belong to args, which stays alive until the new program replaces this one.
        std::vector<char*> argv{const_cast<char*>(FLI_TOOL)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(FLI_TOOL, argv.data());
        ::_exit(122);
    }
    return pid;
}

// Waits for the child's end and returns the raw wait status, not an exit code: callers take it
// apart with WIFEXITED or WIFSIGNALED, since some tests need an exit and others a death by signal.
int wait_for(pid_t pid)
{
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    return raw;
}

// Writes `count` names of indexed pictures in `dir`: a.png and b.png, each
// of noise, in turn.
std::vector<std::string> noise_inputs(const test::TempDir& dir, std::size_t count)
{
    EXPECT_TRUE(test::write_indexed(dir.file("a.png"), test::noise_picture(1)));
    EXPECT_TRUE(test::write_indexed(dir.file("b.png"), test::noise_picture(2)));
    std::vector<std::string> inputs;
    // A larger count lengthens the list but makes no more files: 3 gives a.png, b.png, a.png. The
    // names are relative, which suits start, as it changes to dir first.
    for (std::size_t i = 0; i < count; ++i)
        inputs.push_back(i % 2 == 0 ? "a.png" : "b.png");
    return inputs;
}

// A small tmpfs mounted on a folder of its own for the object's lifetime,
// when this process may mount one (root); `ok` says whether it is there.
class SmallDisk {
public:
    // ok_ is computed from path_, so path_ must stay declared before it: members are initialised
    // in the order of their declaration. A folder that exists already makes create_directory
    // return false, and nothing is mounted then.
    SmallDisk(const test::TempDir& dir, const std::string& name, const char* options)
        : path_(dir.file(name)), ok_(std::filesystem::create_directory(path_) &&
                                     ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options) == 0)
    {
    }
    ~SmallDisk()
    {
        // Unmounts only what the constructor mounted. The tests declare the disk after their
        // TempDir, so it is unmounted before the TempDir is destroyed.
        if (ok_)
            ::umount(path_.c_str());
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool ok() const { return ok_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool ok_;
};

// Runs make with output names that must be turned down, then checks that the files, the pipe and
// the device are what they were. Nothing is reset between the cases, so damage done by one would
// also show in the later ones.
TEST(FliOutput, OutputNamesThatWouldLoseAFileAreRefused)
{
    test::TempDir dir;
    ASSERT_TRUE(test::write_indexed(dir.file("frame_0001.png"), test::noise_picture(1)));
    ASSERT_TRUE(test::write_indexed(dir.file("frame_0002.png"), test::noise_picture(2)));
    std::filesystem::create_directory(dir.file("folder"));
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    dir.write("old.fli", "an older file");
    // Relative link targets are resolved from the folder that holds the link, so these lead to
    // names in dir. in.png is thus another name for old.fli, and writing old.fli would overwrite
    // an input.
    std::filesystem::create_symlink("old.fli", dir.file("in.png"));
    std::filesystem::create_symlink("frame_0001.png", dir.file("link.fli"));
    std::filesystem::create_symlink("pipe", dir.file("to-pipe.fli"));
    std::filesystem::create_symlink("/dev/null", dir.file("to-device.fli"));
    const std::string one = dir.file("frame_0001.png"), two = dir.file("frame_0002.png");
    const std::string before = dir.read("frame_0001.png");
    struct Case {
        const char* name;
        std::string arguments;
        std::string err;
    } const cases[] = {
        {"output name forgotten", "make " + one + " " + two, "extension of an input format"},
        {"output named as an input",
         "make " + dir.file("x.fli") + " " + one + " " + dir.file("x.fli"),
         "the output is also an input"},
        {"the same name written another way",
         "make " + dir.path() + "/./folder/../x.fli " + dir.file("x.fli"),
         "the output is also an input"},
        {"an input that links to the output",
         "make " + dir.file("old.fli") + " " + one + " " + dir.file("in.png"),
         "the output is also an input"},
        {"a GIF name", "make " + dir.file("out.GIF") + " " + one, "extension of an input format"},
        {"a JPEG name", "make " + dir.file("out.jpg") + " " + one, "extension of an input format"},
        {"a device", "make /dev/null " + one, "/dev/null: a device"},
        {"a folder", "make " + dir.file("folder") + " " + one, "a folder"},
        {"a pipe", "make " + dir.file("pipe") + " " + one, "a pipe"},
        {"a link to an input", "make " + dir.file("link.fli") + " " + one,
         "the output is also an input"},
        {"a link to a pipe", "make " + dir.file("to-pipe.fli") + " " + one, "a pipe"},
        {"a link to a device", "make " + dir.file("to-device.fli") + " " + one, "a device"},
    };
    for (const Case& c : cases) {
        ToolRun r = fli(dir, c.arguments);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_TRUE(has(r.err, c.err)) << c.name << ": " << r.err;
        EXPECT_EQ(dir.read("frame_0001.png"), before) << c.name;
        EXPECT_EQ(dir.read("old.fli"), "an older file") << c.name;
    }
    // A finished file renamed over one of these names would have replaced the device or the pipe
    // by a regular file.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
    EXPECT_TRUE(std::filesystem::is_fifo(dir.file("pipe")));
    EXPECT_EQ(names(dir.path()),
              (std::vector<std::string>{"err.txt", "folder", "frame_0001.png", "frame_0002.png",
                                        "in.png", "link.fli", "old.fli", "out.txt", "pipe",
                                        "to-device.fli", "to-pipe.fli"}));
}

TEST(FliOutput, AFailureOnTheWayLeavesTheOldFileAndNoTemporaryFile)
{
    test::TempDir dir;
    std::vector<std::string> inputs = noise_inputs(dir, 4);
    ASSERT_EQ(fli(dir, "make " + dir.file("out.fli") + " " + dir.file("b.png")).status, 0);
    const std::string old = dir.read("out.fli");
    // An indexed PNG whose header is whole and whose data is cut.
    std::string whole = dir.read("a.png");
    dir.write("cut.png", whole.substr(0, whole.size() / 2));

    struct Case {
        const char* name;
        std::vector<std::string> args;
        // 0 sets no limit. With 100000 one frame of noise fits and the second crosses the limit,
        // hence frame 2 in the expected message.
        rlim_t fsize;
        std::string err;
    } const cases[] = {
        {"a cut image", {"make", "out.fli", "a.png", "b.png", "cut.png"}, 0, "cut.png: "},
        {"a file-size limit",
         {"make", "out.fli", "a.png", "b.png", "a.png", "b.png"},
         100000,
         "out.fli: frame 2: the file-size limit is reached (File too large); out.fli is left as "
         "it was"},
    };
    for (const Case& c : cases) {
        int raw = wait_for(start(dir, c.args, c.fsize));
        // Passing a file-size limit raises SIGXFSZ, whose default action kills the process, so a
        // normal exit with 1 also shows that the tool got past the signal to report the error.
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << c.name << ": " << raw;
        EXPECT_TRUE(has(dir.read("err.txt"), c.err)) << c.name << ": " << dir.read("err.txt");
        EXPECT_EQ(dir.read("out.fli"), old) << c.name;
        // out.txt stems from the fli call that made the old file, since start sends standard
        // output to /dev/null.
        EXPECT_EQ(names(dir.path()), (std::vector<std::string>{"a.png", "b.png", "cut.png",
                                                               "err.txt", "out.fli", "out.txt"}))
            << c.name << ": no temporary file";
    }
    // A new name that cannot be finished is not made at all.
    int raw = wait_for(start(dir, {"make", "new.fli", "a.png", "cut.png"}));
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1);
    EXPECT_TRUE(has(dir.read("err.txt"), "no file is made")) << dir.read("err.txt");
    EXPECT_FALSE(std::filesystem::exists(dir.file("new.fli")));
}

// Writes the same input through a link with a target and through one without, then compares what
// lies behind them. A writer that renamed its result over the link itself would leave a regular
// file there and the old target unchanged.
TEST(FliOutput, ALinkAsOutputIsWrittenThroughAndStays)
{
    test::TempDir dir;
    noise_inputs(dir, 1);
    std::filesystem::create_directory(dir.file("kept"));
    dir.write("kept/target.fli", "an older file, replaced");
    ::chmod(dir.file("kept/target.fli").c_str(), 0640);
    std::filesystem::create_symlink("kept/target.fli", dir.file("link.fli"));
    std::filesystem::create_symlink("kept/new.fli", dir.file("dangling.fli"));
    for (const char* out : {"link.fli", "dangling.fli"}) {
        SCOPED_TRACE(out);
        ToolRun r = fli(dir, "make " + dir.file(out) + " " + dir.file("a.png"));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::filesystem::is_symlink(dir.file(out))) << "the link stays";
        EXPECT_EQ(fli(dir, "check " + dir.file(out)).status, 0);
    }
    // The files the links lead to are the new ones, in their own folder,
    // with the permissions of the file replaced (a new file's for the one
    // made).
    EXPECT_EQ(dir.read("kept/target.fli"), dir.read("kept/new.fli"));
    EXPECT_EQ(names(dir.file("kept")), (std::vector<std::string>{"new.fli", "target.fli"}));
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("kept/target.fli").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A file replaced keeps its permissions.
    ASSERT_EQ(fli(dir, "make " + dir.file("kept/target.fli") + " " + dir.file("a.png")).status, 0);
    ASSERT_EQ(::stat(dir.file("kept/target.fli").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // fli frames writes through a link at a picture's name too (a name that
    // it writes over only with --overwrite).
    ASSERT_EQ(fli(dir, "make " + dir.file("one.fli") + " " + dir.file("a.png")).status, 0);
    std::filesystem::create_directory(dir.file("frames"));
    dir.write("kept/picture.png", "an older picture");
    std::filesystem::create_symlink("../kept/picture.png", dir.file("frames/frame_0001.png"));
    ToolRun frames =
        fli(dir, "frames --overwrite " + dir.file("one.fli") + " " + dir.file("frames"));
    ASSERT_EQ(frames.status, 0) << frames.err;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("frames/frame_0001.png")));
    // The old content was plain text, which is no picture, so a successful read shows that the new
    // one arrived behind the link.
    test::Indexed p;
    EXPECT_TRUE(test::read_frame(dir.file("kept/picture.png"), p));
}

// Each case prepares a folder, runs frames on it and checks that the input is byte for byte the
// same. The input is either a copy of the animation under a picture's name inside the folder, or
// anim.fli outside it.
TEST(FliOutput, FramesNeverWritesOverItsInput)
{
    test::TempDir dir;
    noise_inputs(dir, 2);
    ASSERT_EQ(
        fli(dir, "make " + dir.file("anim.fli") + " " + dir.file("a.png") + " " + dir.file("b.png"))
            .status,
        0);
    const std::string anim = dir.read("anim.fli");
    // A two-frame file gives frame_0001.png to frame_0003.png (the ring frame).
    struct Case {
        const char* name;
        std::function<void(const std::string& d)> lay; // puts the input in `d`
        std::string input;                             // in `d`, or "" for anim.fli
        std::string options;
        int status;
        std::string err;
    } const cases[] = {
        {"the input is the first picture's name",
         [&](const std::string& d) { dir.write(d + "/frame_0001.png", anim); }, "frame_0001.png",
         "", 2, "frame_0001.png: the output is also an input"},
        {"the input is the last picture's name (the ring frame)",
         [&](const std::string& d) { dir.write(d + "/frame_0003.png", anim); }, "frame_0003.png",
         "", 2, "frame_0003.png: the output is also an input"},
        {"a picture's name is a hard link to the input",
         [&](const std::string& d) {
             ::link(dir.file("anim.fli").c_str(), dir.file(d + "/frame_0002.png").c_str());
         },
         "", "", 2, "frame_0002.png: the output is also an input"},
        {"a picture's name is a symbolic link to the input",
         [&](const std::string& d) {
             std::filesystem::create_symlink(dir.file("anim.fli"), dir.file(d + "/frame_0002.png"));
         },
         "", "", 2, "frame_0002.png: the output is also an input"},
        {"a picture's name is a pipe",
         [&](const std::string& d) { ::mkfifo(dir.file(d + "/frame_0002.png").c_str(), 0600); }, "",
         "", 2, "frame_0002.png: a pipe; the output must be a regular file"},
        // A picture's name that is not written still holds a frame for the
        // folder: refused, and not removed by --overwrite either.
        {"the input's name is not one written (--first 2)",
         [&](const std::string& d) { dir.write(d + "/frame_0001.png", anim); }, "frame_0001.png",
         "--first 2 ", 2, "the folder already holds 1 frame picture (frame_0001.png ...)"},
        {"the input's name is one --overwrite would remove",
         [&](const std::string& d) { dir.write(d + "/frame_0001.png", anim); }, "frame_0001.png",
         "--first 2 --overwrite ", 2, "frame_0001.png: the output is also an input"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, d0, d1 and so on, since a picture left by one case would change
        // what the next one meets.
        const std::string d = "d" + std::to_string(n++);
        std::filesystem::create_directory(dir.file(d));
        c.lay(d);
        const std::vector<std::string> before = names(dir.file(d));
        const std::string input =
            c.input.empty() ? dir.file("anim.fli") : dir.file(d + "/" + c.input);
        ToolRun r = fli(dir, "frames " + c.options + input + " " + dir.file(d));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(has(r.err, c.err)) << r.err;
        EXPECT_EQ(dir.read("anim.fli"), anim) << "the input as it was";
        if (!c.input.empty()) {
            EXPECT_EQ(dir.read(d + "/" + c.input), anim) << "the input as it was";
        }
        if (c.status == 2) {
            EXPECT_EQ(names(dir.file(d)), before) << "nothing written";
        } else {
            EXPECT_EQ(
                names(dir.file(d)),
                (std::vector<std::string>{"frame_0001.png", "frame_0002.png", "frame_0003.png"}));
        }
    }
}

// Needs a folder this user cannot write in: a read-only mount where mounting works, else a folder
// of mode 0555. The expected reason depends on which one is used: the mount gives "Read-only file
// system", the mode gives "Permission denied".
TEST(FliOutput, AReadOnlyFolderHasItsOwnMessage)
{
    test::TempDir dir;
    noise_inputs(dir, 1);
    // Root writes in any folder whatever its permissions; a read-only
    // file system stops everyone.
    SmallDisk read_only(dir, "ro", "size=64k,ro");
    std::string folder = dir.file("locked");
    if (read_only.ok()) {
        folder = read_only.path();
    } else {
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), 0555);
    }
    // A root user without the right to mount gets the 0555 folder and can still write in it, so
    // the test would prove nothing there.
    if (::access(folder.c_str(), W_OK) == 0) {
        GTEST_SKIP() << "this user writes in every folder and cannot mount a read-only one";
    }
    ToolRun locked = fli(dir, "make " + folder + "/out.fli " + dir.file("a.png"));
    EXPECT_EQ(locked.status, 1);
    EXPECT_TRUE(has(locked.err, "cannot write in the folder " + folder + " (")) << locked.err;
    EXPECT_TRUE(has(locked.err, read_only.ok() ? "Read-only file system" : "Permission denied"))
        << locked.err;
}

TEST(FliOutput, AFullDiskHasItsOwnMessageAndLosesNoFile)
{
    test::TempDir dir;
    noise_inputs(dir, 1);
    // 160k is 163,840 bytes. tmpfs hands out whole pages, so with pages of 4 KiB the 100,000 bytes
    // below take 25 of them, 102,400 bytes, and leave 61,440 for the new file.
    SmallDisk disk(dir, "disk", "size=160k");
    if (!disk.ok()) {
        GTEST_SKIP() << "a full disk needs a small tmpfs, which only root can mount";
    }
    // 100 KB of old file, then frames of noise that do not fit beside it.
    std::string old(100000, 'x');
    {
        std::ofstream(disk.file("out.fli"), std::ios::binary) << old;
    }
    ToolRun full = fli(dir, "make " + disk.file("out.fli") + " " + dir.file("a.png") + " " +
                                dir.file("b.png"));
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(has(full.err, "the disk is full (No space left on device); " +
                                  disk.file("out.fli") + " is left as it was"))
        << full.err;
    EXPECT_EQ(names(disk.path()), std::vector<std::string>{"out.fli"});
    std::ifstream in(disk.file("out.fli"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old);

    // fli frames on the full disk: words, and no picture cut short. Two
    // pictures of noise fit, the third does not.
    std::filesystem::remove(disk.file("out.fli"));
    // The animation lies outside the small disk, which is now empty again. Its two frames and the
    // ring frame make three pictures; at about 65 KB each, two take some 130,000 bytes and three
    // some 195,000, more than the 163,840 there are.
    ASSERT_EQ(fli(dir, "make " + dir.file("noise.fli") + " " + dir.file("a.png") + " " +
                           dir.file("b.png"))
                  .status,
              0);
    ToolRun frames = fli(dir, "frames " + dir.file("noise.fli") + " " + disk.file("frames"));
    EXPECT_EQ(frames.status, 1);
    EXPECT_TRUE(has(frames.err, "the disk is full (No space left on device)")) << frames.err;
    EXPECT_FALSE(has(frames.err, "libpng")) << frames.err;
    for (const std::string& name : names(disk.file("frames"))) {
        test::Indexed p;
        EXPECT_TRUE(test::read_frame(disk.file("frames/" + name), p)) << name << " is whole";
    }
}

TEST(FliOutput, FramesOnAFileSizeLimitLeavesNoPictureCutShort)
{
    test::TempDir dir;
    noise_inputs(dir, 1);
    // The flat picture comes first so that one picture is finished before the limit strikes: it
    // stays well under 30,000 bytes and the noise after it does not. The finished picture is kept,
    // the second is removed, and the ring frame's is not begun.
    ASSERT_TRUE(test::write_indexed(dir.file("flat.png"), test::Indexed{}));
    ASSERT_EQ(fli(dir, "make " + dir.file("out.fli") + " " + dir.file("flat.png") + " " +
                           dir.file("a.png"))
                  .status,
              0);
    // A flat picture is a few hundred bytes, one of noise about 65 KB.
    int raw = wait_for(start(dir, {"frames", "out.fli", "frames"}, 30000));
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    EXPECT_TRUE(has(dir.read("err.txt"), "frames/frame_0002.png: the file-size limit is reached"))
        << dir.read("err.txt");
    EXPECT_EQ(names(dir.file("frames")), std::vector<std::string>{"frame_0001.png"});
}

// Interrupts make with three signals in turn in the same folder, so that a file left after one
// would show in the lists after the later ones as well.
TEST(FliOutput, AnInterruptedMakeLeavesTheOldFileAndNoTemporaryFile)
{
    test::TempDir dir;
    std::vector<std::string> inputs = noise_inputs(dir, 2000);
    ASSERT_EQ(fli(dir, "make " + dir.file("out.fli") + " " + dir.file("a.png")).status, 0);
    const std::string old = dir.read("out.fli");
    std::vector<std::string> args{"make", "out.fli"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
        pid_t pid = start(dir, args);
        // Signalled once the temporary file is there and growing.
        EXPECT_FALSE(growing_file(dir, ".out.fli.", 128).empty()) << "signal " << number;
        ::kill(pid, number);
        int raw = wait_for(pid);
        // The process must die by the signal itself, so that its parent can see the interruption,
        // and yet leave no temporary file. The default action alone would kill it before it could
        // remove the file, and a plain exit after the removal would fail here.
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == number)
            << "signal " << number << ": " << raw;
        EXPECT_EQ(dir.read("out.fli"), old) << "signal " << number;
        EXPECT_EQ(names(dir.path()),
                  (std::vector<std::string>{"a.png", "b.png", "err.txt", "out.fli", "out.txt"}))
            << "signal " << number;
    }
}

// Leaves two temporary files, one of a dead writer and one of a stopped writer, and runs clean
// over both. The order matters: the first must be dead and reaped before clean runs, while the
// second must still exist.
TEST(FliOutput, CleanRemovesWhatKilledWritersLeftAndNothingElse)
{
    test::TempDir dir;
    std::vector<std::string> inputs = noise_inputs(dir, 2000);
    ASSERT_EQ(fli(dir, "make " + dir.file("out.fli") + " " + dir.file("a.png")).status, 0);
    const std::string old = dir.read("out.fli");
    std::vector<std::string> args{"make", "out.fli"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    // SIGKILL leaves the temporary file: nothing can remove it then.
    pid_t killed = start(dir, args);
    const std::string left = growing_file(dir, ".out.fli.tandemix-", 128);
    ASSERT_FALSE(left.empty());
    // The name carries the writer's process number: for process 1234 it starts with
    // .out.fli.tandemix-1234-. rfind with position 0 looks at the start alone.
    EXPECT_EQ(left.rfind(".out.fli.tandemix-" + std::to_string(killed) + "-", 0), 0u) << left;
    ::kill(killed, SIGKILL);
    // Until it is waited for, a killed child remains as a zombie whose process number still
    // exists; clean is to find that process gone.
    wait_for(killed);
    ASSERT_TRUE(std::filesystem::exists(dir.file(left)));

    // A writer that runs keeps its own; other names are never touched.
    pid_t running = start(dir, args);
    // The file of the killed writer has the same prefix and is still there, so it must be left out
    // or it would be returned at once. A size of 0 accepts the new file from its first byte.
    const std::string live = growing_file(dir, ".out.fli.tandemix-", 0, left);
    ASSERT_FALSE(live.empty());
    // Stopped, so that it cannot finish meanwhile: it still runs.
    ::kill(running, SIGSTOP);
    dir.write(".notes.txt.Ab3dE9", "not ours");
    ToolRun clean = fli(dir, "clean " + dir.path());
    ::kill(running, SIGKILL);
    // SIGKILL ends a stopped process too, so this wait returns; it also reaps the writer, whose
    // file the second clean must then remove.
    wait_for(running);
    EXPECT_EQ(clean.status, 0) << clean.err;
    // The whole output is compared, so the count of 1 shows that the running writer's file was
    // passed over.
    EXPECT_EQ(clean.out, "removed " + dir.file(left) + " (process " + std::to_string(killed) +
                             " is gone)\n" + dir.path() + ": 1 stale temporary file removed\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file(left)));
    EXPECT_TRUE(std::filesystem::exists(dir.file(live))) << "a running writer's file is kept";
    EXPECT_EQ(dir.read(".notes.txt.Ab3dE9"), "not ours");
    EXPECT_EQ(dir.read("out.fli"), old);

    // Now the second is gone too; a folder that cannot be read is named.
    ToolRun again = fli(dir, "clean " + dir.path() + " " + dir.file("missing"));
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(has(again.out, "removed " + dir.file(live))) << again.out;
    EXPECT_TRUE(has(again.err, dir.file("missing") + ": No such file or directory")) << again.err;
}

TEST(FliOutput, TheFrameLimitIsCheckedBeforeTheFirstFrame)
{
    test::TempDir dir;
    // One more than the 65,535 frames that fit, with a.png and b.png named over and over.
    std::vector<std::string> inputs = noise_inputs(dir, 65536);
    dir.write("out.fli", "old");
    std::vector<std::string> args{"make", "out.fli"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    // Names of five characters take six bytes each with the terminator, 393,216 bytes together,
    // plus 524,288 for the pointers on a 64-bit host: that stays within the usual 2 MiB Linux
    // allows for arguments.
    int raw = wait_for(start(dir, args));
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << raw;
    EXPECT_TRUE(
        has(dir.read("err.txt"), "65536 frames to write; an FLI file holds 65535 frames at most"))
        << dir.read("err.txt");
    EXPECT_EQ(dir.read("out.fli"), "old");
    // No out.txt here: this test runs the tool through start alone.
    EXPECT_EQ(names(dir.path()),
              (std::vector<std::string>{"a.png", "b.png", "err.txt", "out.fli"}));
}

TEST(FliOutput, FilesPastTwoGibibytesAreReadOnOrRefusedInWords)
{
    test::TempDir dir;
    noise_inputs(dir, 1);
    ASSERT_EQ(fli(dir, "make " + dir.file("big.fli") + " " + dir.file("a.png")).status, 0);
    // A hole of zeros after the ring frame: the third record is no frame, and
    // past what the player reads (status 3, as fli check says of it).
    std::filesystem::resize_file(dir.file("big.fli"), (std::uintmax_t{1} << 31) + 4096);
    // The file now has 2,147,487,744 bytes, past the largest signed 32-bit position of
    // 2,147,483,647, and frames must still read it. Growing it leaves a hole, which takes no room
    // on file systems with sparse files.
    ToolRun read_on = fli(dir, "frames " + dir.file("big.fli") + " " + dir.file("frames"));
    EXPECT_EQ(read_on.status, 3);
    EXPECT_TRUE(has(read_on.err, "frame 3 (after the ring frame: the player reads no further): "
                                 "File internally damaged"))
        << read_on.err;
    // Despite status 3 the pictures read before the damage stay: the one frame and the ring frame.
    EXPECT_EQ(names(dir.file("frames")),
              (std::vector<std::string>{"frame_0001.png", "frame_0002.png"}));

    // The last byte of a file of this size sits at 4,294,967,295, the highest unsigned 32-bit
    // position, and the end itself is one beyond it.
    std::filesystem::resize_file(dir.file("big.fli"), std::uintmax_t{1} << 32);
    ToolRun refused = fli(dir, "frames " + dir.file("big.fli") + " " + dir.file("frames4"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(has(refused.err, "4294967296 bytes; DOS file positions end at 4 GiB"))
        << refused.err;
    // The size is refused before the output folder is created.
    EXPECT_FALSE(std::filesystem::exists(dir.file("frames4")));
}

} // namespace
} // namespace tandemix
