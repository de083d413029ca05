// SPDX-License-Identifier: MIT
// What DOS opens of the host's files, and host calls that wait: only regular
// files open, so that a FIFO without a writer cannot hold the program in
// open(2); an end signal ends a read or write that waits on a pipe at once.
#include "platform/dos/dos.h"
#include "platform/machine/shutdown.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tandemix::platform {
namespace {

// Ends the test binary (and so fails) if a call that must not wait does.
class Deadline {
public:
    Deadline() { alarm(10); }
    ~Deadline() { alarm(0); }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
};

Registers on_path(test::TestMachine& t, std::uint8_t function, const std::string& path,
                  std::uint8_t al)
{
    FarPtr text = t.text(path);
    Registers r;
    r.set_ah(function);
    r.set_al(al);
    r.ds = text.segment;
    r.dx = text.offset;
    t.machine().interrupt(0x21, r);
    return r;
}

Registers transfer(platform::Machine& machine, std::uint8_t function, std::uint16_t handle,
                   FarPtr buffer, std::uint16_t count)
{
    Registers r;
    r.set_ah(function);
    r.bx = handle;
    r.cx = count;
    r.ds = buffer.segment;
    r.dx = buffer.offset;
    machine.interrupt(0x21, r);
    return r;
}

// A Unix socket bound at `path`; its descriptor, to close.
int bound_socket(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "no socket at " << path;
    }
    return fd;
}

TEST(DosHostFiles, OnlyRegularFilesOpenAndNothingWaitsForAFifosOtherEnd)
{
    test::TestMachine t;
    test::TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
    int socket = bound_socket(dir.file("socket"));
    dir.write("file", "abc");
    struct Case {
        const char* name;
        std::string path;
        bool opens;
    } cases[] = {
        {"a FIFO without a writer or reader", dir.file("fifo"), false},
        {"a Unix socket", dir.file("socket"), false},
        {"a character device", "/dev/null", false},
        {"a folder", dir.file("folder"), false},
        {"a regular file", dir.file("file"), true},
    };
    Deadline deadline;
    for (const Case& c : cases) {
        // Open for reading, writing, both (3Dh AL 0-2), and create (3Ch).
        for (auto [function, al] : {std::pair{0x3D, 0}, {0x3D, 1}, {0x3D, 2}, {0x3C, 0}}) {
            if (c.opens && function == 0x3C) {
                continue; // would empty the file the others open
            }
            Registers r = on_path(t, static_cast<std::uint8_t>(function), c.path,
                                  static_cast<std::uint8_t>(al));
            std::string what = std::string(c.name) + ", function " + std::to_string(function) +
                               " AL " + std::to_string(al);
            ASSERT_EQ(r.carry(), !c.opens) << what;
            if (!c.opens) {
                EXPECT_EQ(r.ax, static_cast<std::uint16_t>(DosError::access_denied)) << what;
                EXPECT_EQ(t.dos().open_files(), 0) << what;
                continue;
            }
            // The handle waits in reads and writes as a file handle does.
            int flags = ::fcntl(t.dos().host_fd(r.ax), F_GETFL);
            EXPECT_EQ(flags & O_NONBLOCK, 0) << what;
            Registers closed;
            closed.set_ah(0x3E);
            closed.bx = r.ax;
            t.machine().interrupt(0x21, closed);
        }
    }
    // A created file's handle does not keep O_NONBLOCK either.
    Registers made = on_path(t, 0x3C, dir.file("new"), 0);
    ASSERT_FALSE(made.carry());
    EXPECT_EQ(::fcntl(t.dos().host_fd(made.ax), F_GETFL) & O_NONBLOCK, 0);
    ::close(socket);
}

// Whether process `pid` is asleep in the kernel (in a waiting host call).
bool asleep(pid_t pid)
{
    std::string path = "/proc/" + std::to_string(pid) + "/stat";
    int fd = ::open(path.c_str(), O_RDONLY);
    char stat[512] = {};
    ssize_t got = fd < 0 ? -1 : ::read(fd, stat, sizeof stat - 1);
    if (fd >= 0) {
        ::close(fd);
    }
    // "pid (name) S ...": the state follows the name's closing parenthesis.
    std::string text(stat, got > 0 ? static_cast<std::size_t>(got) : 0);
    std::size_t close = text.rfind(") ");
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

TEST(DosHostFiles, AnEndSignalEndsAReadOrWriteThatWaitsOnAPipe)
{
    struct Case {
        const char* name;
        int signal_number;
        bool write; // a write to a full pipe as standard output, else a read of an empty one
    } cases[] = {
        {"SIGTERM in a read", SIGTERM, false},
        {"SIGHUP in a read", SIGHUP, false},
        {"SIGTERM in a write", SIGTERM, true},
        {"SIGHUP in a write", SIGHUP, true},
    };
    for (const Case& c : cases) {
        int pipe_ends[2];
        ASSERT_EQ(::pipe(pipe_ends), 0);
        if (c.write) {
            // Full: the child's write waits for a reader that never reads.
            ::fcntl(pipe_ends[1], F_SETFL, O_NONBLOCK);
            char fill[4096] = {};
            while (::write(pipe_ends[1], fill, sizeof fill) > 0) {
            }
            ::fcntl(pipe_ends[1], F_SETFL, 0);
        }
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(pipe_ends[c.write ? 1 : 0], c.write ? STDOUT_FILENO : STDIN_FILENO);
            test::TestMachine t;
            t.machine().shutdown().hold_signals(SignalHold::end);
            FarPtr buffer = t.block(4096);
            transfer(t.machine(), c.write ? 0x40 : 0x3F, c.write ? 1 : 0, buffer, 4096);
            std::_Exit(0); // the call came back without the signal ending the program
        }
        for (int i = 0; i < 500 && !asleep(child); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20)); // well inside the call
        auto sent = std::chrono::steady_clock::now();
        ::kill(child, c.signal_number);
        int status = 0;
        pid_t ended = 0;
        // A call the signal does not end waits for ever: 30 s tells the two
        // apart on any load.
        while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() - sent < std::chrono::seconds(30)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (ended == 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ADD_FAILURE() << c.name << ": the call went on waiting after the signal";
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << c.name;
            EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal_number) << c.name;
        }
        ::close(pipe_ends[0]);
        ::close(pipe_ends[1]);
    }
}

} // namespace
} // namespace tandemix::platform
