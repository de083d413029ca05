// SPDX-License-Identifier: MIT
// DOS reads through the read-ahead: positions, short counts, the fault hook,
// writes through other handles, against a plain model of the file.
#include "platform/dos/dos.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>

namespace tandemix::platform {
namespace {

// Makes each DOS call as a program would, by loading registers and raising interrupt 21h, so the
// tests see only what comes back in the registers and in memory. Reads and writes share one
// buffer, and each call overwrites what the last one left there.
class DosReadingTest : public ::testing::Test {
protected:
    static constexpr std::uint16_t BUFFER_BYTES = 0xFFF0;

    // Works on its own copy of the registers, so the caller's set is unchanged and the results are
    // in the returned one. AH is filled in here; AL stays free for the caller's argument.
    Registers call(std::uint8_t function, Registers r)
    {
        r.set_ah(function);
        t.machine().interrupt(0x21, r);
        return r;
    }
    Registers on_path(std::uint8_t function, const std::string& path, std::uint8_t al)
    {
        FarPtr p = t.text(path);
        Registers r;
        r.set_al(al);
        r.ds = p.segment;
        r.dx = p.offset;
        return call(function, r);
    }
    // Access 0 opens for reading and 2 for reading and writing. A failed open is recorded but does
    // not stop the test, and AX then holds no handle.
    std::uint16_t open(const std::string& path, std::uint8_t access)
    {
        Registers r = on_path(0x3D, path, access);
        EXPECT_FALSE(r.carry()) << path;
        return r.ax;
    }
    // Reads into the buffer's start; the bytes read are in `got`.
    Registers read(std::uint16_t handle, std::uint16_t count, std::string& got)
    {
        Registers r;
        r.bx = handle;
        r.cx = count;
        r.ds = buffer_.segment;
        r.dx = buffer_.offset;
        r = call(0x3F, r);
        const std::uint8_t* bytes = t.machine().memory().at(buffer_.segment, 0, BUFFER_BYTES);
        // With carry set, AX is an error code and not a count. Without this check a read failing
        // with error 29 would seem to deliver 29 bytes.
        got.assign(reinterpret_cast<const char*>(bytes), r.carry() ? 0 : r.ax);
        return r;
    }
    // `bytes` must fit in BUFFER_BYTES, and its size becomes the 16-bit count in CX. An empty
    // string makes a call with count 0, which has a meaning of its own.
    Registers write(std::uint16_t handle, const std::string& bytes)
    {
        std::memcpy(t.machine().memory().at(buffer_.segment, 0, BUFFER_BYTES), bytes.data(),
                    bytes.size());
        Registers r;
        r.bx = handle;
        r.cx = static_cast<std::uint16_t>(bytes.size());
        r.ds = buffer_.segment;
        r.dx = buffer_.offset;
        return call(0x40, r);
    }
    Registers seek(std::uint16_t handle, std::uint8_t origin, std::int32_t offset)
    {
        auto bits = static_cast<std::uint32_t>(offset);
        Registers r;
        r.set_al(origin);
        r.bx = handle;
        // The signed offset travels as two halves, the high one in CX. For -1000 the bits are
        // FFFFFC18h, giving CX = FFFFh and DX = FC18h.
        r.cx = static_cast<std::uint16_t>(bits >> 16);
        r.dx = static_cast<std::uint16_t>(bits & 0xFFFF);
        return call(0x42, r);
    }

    test::TestMachine t;
    test::TempDir dir;
    // Taken from `t`, so it has to be declared after it: members are initialised in order of
    // declaration.
    FarPtr buffer_ = t.block(BUFFER_BYTES);
};

// The same size and seed give the same bytes again, so a failing step can be repeated. The bytes
// include zeros, so the text must be handled by its length.
std::string pattern(std::size_t bytes, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::string text(bytes, '\0');
    for (char& c : text) {
        c = static_cast<char>(random() & 0xFF);
    }
    return text;
}

// Three handles on one file: two read-only, one read and write. Random reads,
// seeks from every origin (before the start and past the end too), writes,
// truncations, re-creation of the file, and faults on reads and writes; every
// answer is checked against a string that is the file and the handles'
// positions.
TEST_F(DosReadingTest, EveryHandleSeesTheFileAsItIs)
{
    struct Case {
        const char* name;
        std::uint32_t seed;
        std::size_t file_bytes;
        std::uint16_t most_read;
        // Applies only when the writer's turn comes up. A read-only handle with the same roll goes
        // on to read, so the real share of writes is about a third of this.
        int write_percent;
        int fault_percent;
    };
    const Case cases[] = {
        {"frames: small and large reads", 1, 300000, 49152, 5, 0},
        {"small reads, many seeks", 2, 150000, 300, 5, 0},
        {"writes between reads", 3, 100000, 20000, 30, 0},
        {"faults on reads and writes", 4, 140000, 30000, 15, 20},
        {"an empty file that grows", 5, 0, 5000, 40, 10},
    };
    for (const Case& c : cases) {
        std::string name = "file" + std::to_string(c.seed);
        std::string path = dir.file(name);
        std::string file = pattern(c.file_bytes, c.seed);
        dir.write(name, file);
        constexpr std::size_t writer = 2; // the read and write handle
        std::array<std::uint16_t, 3> handles = {open(path, 0), open(path, 0), open(path, 2)};
        std::array<std::int64_t, 3> position{};
        std::mt19937 random(c.seed);
        auto below = [&](std::int64_t n) {
            return std::uniform_int_distribution<std::int64_t>(0, n - 1)(random);
        };
        for (int step = 0; step < 1500; ++step) {
            std::string at = std::string(c.name) + ", step " + std::to_string(step);
            auto who = static_cast<std::size_t>(below(3));
            std::uint16_t h = handles[who];
            // A reference, so each change below moves the chosen handle's entry in `position` and
            // leaves the other two alone.
            std::int64_t& pos = position[who];
            auto size = static_cast<std::int64_t>(file.size());
            std::int64_t roll = below(100);
            // A fault on the next call of the kind about to be made.
            std::optional<DosFault> fault;
            if (below(100) < c.fault_percent) {
                // Only prepared here; the write and read branches inject it once they know the
                // function. A seek or a re-creation drops it, so no fault is left waiting for a
                // later step.
                fault = DosFault{.skip = 0,
                                 .kind = below(3) == 0 ? DosFault::Kind::fail
                                                       : DosFault::Kind::short_count,
                                 .bytes = static_cast<std::uint16_t>(below(2000)),
                                 .error = 29};
            }
            if (roll < c.write_percent && who == writer) {
                std::string bytes = pattern(static_cast<std::size_t>(below(3000)),
                                            static_cast<std::uint32_t>(step));
                if (fault) {
                    fault->function = 0x40;
                    t.dos().inject(*fault);
                }
                Registers r = write(h, bytes);
                // A failed call must leave both file and position alone, so the model skips its
                // update. This also holds for an empty write, which then does not truncate.
                if (fault && fault->kind == DosFault::Kind::fail) {
                    ASSERT_TRUE(r.carry()) << at;
                    ASSERT_EQ(r.ax, 29) << at;
                    continue;
                }
                ASSERT_FALSE(r.carry()) << at;
                std::size_t put =
                    fault ? std::min<std::size_t>(fault->bytes, bytes.size()) : bytes.size();
                ASSERT_EQ(r.ax, put) << at;
                auto p = static_cast<std::size_t>(pos);
                // Decided by the bytes asked for and not by `put`: a fault may cut a non-empty
                // write to 0 bytes, and the model does not truncate for that.
                if (bytes.empty()) {
                    file.resize(p); // a write of nothing truncates here
                } else {
                    // A write beyond the end fills the gap with zeros. With 100 bytes in the file,
                    // position 150 and 10 bytes put, the size becomes 160 and bytes 100 to 149 are
                    // zero.
                    file.resize(std::max(file.size(), p + put), '\0');
                    file.replace(p, put, bytes, 0, put);
                    pos += static_cast<std::int64_t>(put);
                }
            } else if (roll < c.write_percent + 2 && who == writer) {
                // Made again, and so emptied under the readers.
                ASSERT_FALSE(call(0x3E, Registers{.bx = h}).carry()) << at;
                Registers r = on_path(0x3C, path, 0);
                ASSERT_FALSE(r.carry()) << at;
                handles[writer] = r.ax;
                // Only the writer goes back to 0. The readers keep their positions, which may now
                // lie past the end, and their next reads must return 0 bytes until the file grows
                // again.
                pos = 0;
                file.clear();
            } else if (roll < 75) {
                auto count = static_cast<std::uint16_t>(below(c.most_read + 1));
                if (fault) {
                    fault->function = 0x3F;
                    t.dos().inject(*fault);
                }
                std::string got;
                Registers r = read(h, count, got);
                if (fault && fault->kind == DosFault::Kind::fail) {
                    ASSERT_TRUE(r.carry()) << at;
                    ASSERT_EQ(r.ax, 29) << at;
                    continue;
                }
                ASSERT_FALSE(r.carry()) << at;
                // A short count can only lower the request: a fault of 1500 bytes on a read of 50
                // still expects 50. With 10 bytes left before the end, `moved` is then 10.
                std::int64_t want = std::min<std::int64_t>(fault ? fault->bytes : count, count);
                std::int64_t left = std::max<std::int64_t>(size - pos, 0);
                std::int64_t moved = std::min(want, left);
                ASSERT_EQ(r.ax, moved) << at;
                // The position is capped at the size because `substr` throws when it starts beyond
                // the end, where a seek may well have left the handle.
                ASSERT_TRUE(got == file.substr(static_cast<std::size_t>(std::min(pos, size)),
                                               static_cast<std::size_t>(moved)))
                    << at << ": the bytes differ";
                pos += moved;
            } else {
                auto origin = static_cast<std::uint8_t>(below(3));
                std::int64_t base = origin == 0 ? 0 : origin == 1 ? pos : size;
                // Taking `base` off again spreads the target from -1000 to size + 2999 for every
                // origin. With 5000 bytes, origin 2 and a draw of 200, the offset is -5800 and the
                // target -800, which must be refused.
                auto offset = static_cast<std::int32_t>(below(size + 4000) - base - 1000);
                Registers r = seek(h, origin, offset);
                std::int64_t target = base + offset;
                if (target < 0) {
                    ASSERT_TRUE(r.carry()) << at;
                    ASSERT_EQ(r.ax, 25) << at;
                } else {
                    ASSERT_FALSE(r.carry()) << at;
                    // The new position comes back with its high half in DX: 300000 is DX = 4 and
                    // AX = 37856. A refused seek leaves `pos` where it was.
                    ASSERT_EQ((static_cast<std::int64_t>(r.dx) << 16) | r.ax, target) << at;
                    pos = target;
                }
            }
        }
        // All handles are closed before the file on disk is compared with the model.
        for (std::uint16_t h : handles) {
            ASSERT_FALSE(call(0x3E, Registers{.bx = h}).carry()) << c.name;
        }
        EXPECT_TRUE(dir.read(name) == file) << c.name << ": the file on disk differs";
    }
}

TEST_F(DosReadingTest, FramesCostAHostReadPerReadAhead)
{
    // Frames as the reader reads them: a 16-byte header, then the body.
    std::string file = pattern(1'000'000, 9);
    dir.write("frames", file);
    std::uint16_t h = open(dir.file("frames"), 0);
    std::mt19937 random(9);
    std::uint64_t before = t.dos().host_read_calls();
    std::size_t at = 0;
    std::string got;
    while (at < file.size()) {
        auto body = static_cast<std::uint16_t>(random() % 20000);
        // The body may be 0 bytes, and the last reads may be cut by the end of the file. `substr`
        // shortens the expected text in the same way, and `at` advances by what was really read.
        for (std::uint16_t count : {std::uint16_t{16}, body}) {
            read(h, count, got);
            ASSERT_TRUE(got == file.substr(at, count)) << "at " << at;
            at += got.size();
        }
    }
    std::uint64_t calls = t.dos().host_read_calls() - before;
    // One per 64 KiB, and the one that finds the end.
    EXPECT_LE(calls, file.size() / Dos::READ_AHEAD_BYTES + 2) << calls << " host reads";
}

TEST_F(DosReadingTest, StandardInputIsReadStraight)
{
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    // Keeps the real standard input, which has to be put back before the checks at the end, so
    // that a failed check cannot leave later tests reading from the pipe.
    int saved = ::dup(STDIN_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(::dup2(pipe_ends[0], STDIN_FILENO), STDIN_FILENO);
    ASSERT_EQ(::write(pipe_ends[1], "abcdef", 6), 6);
    std::string got;
    Registers r = read(0, 2, got);
    // What handle 0 did not ask for stays in the pipe.
    char rest[8] = {};
    ssize_t left = ::read(pipe_ends[0], rest, sizeof rest);
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(got, "ab");
    EXPECT_EQ(std::string(rest, static_cast<std::size_t>(std::max<ssize_t>(left, 0))), "cdef");
}

} // namespace
} // namespace tandemix::platform
