// SPDX-License-Identifier: MIT
#include "platform/dos/dos.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tandemix {
namespace {

using platform::DosFault;

// Exercises the file, directory and search services against real files in a fresh host directory.
// The fixture pairs a machine with that directory: path() puts a host path into DOS memory for a
// call, and pieces() reads back from the machine's call log how a transfer was divided. Tests also
// inject DOS faults to reach failures that the host would not produce by itself.
class DosServices : public ::testing::Test {
protected:
    // Each call takes a new block of DOS memory, which the fixture does not give back during the
    // test.
    FarPtr path(const std::string& name) { return t.text(dir.file(name)); }
    // The CX of every recorded read or write call.
    std::vector<std::uint16_t> pieces() const
    {
        std::vector<std::uint16_t> sizes;
        for (const auto& c : t_calls()) {
            if (c.in.ah() == SYS_READ || c.in.ah() == SYS_WRITE) {
                sizes.push_back(c.in.cx);
            }
        }
        return sizes;
    }
    const std::vector<platform::DosCall>& t_calls() const
    {
        // dos() is not a const method, so the cast lets pieces() stay const; the machine itself is
        // not a const object.
        return const_cast<test::TestMachine&>(t).dos().calls();
    }

    test::TestMachine t;
    test::TempDir dir;
};

// 65,536 bytes go as 49,152 + 16,384. Zero and negative counts must make no DOS call at all, hence
// their empty lists.
TEST_F(DosServices, TransferSplitsIntoPiecesOfAtMost49152Bytes)
{
    dir.write("big", std::string(70000, 'q'));
    FarPtr buffer = t.block(65536);
    struct Case {
        const char* name;
        std::int32_t count;
        std::int32_t moved;
        std::vector<std::uint16_t> pieces;
    } cases[] = {
        {"65,536 bytes", 65536, 65536, {49152, 16384}},
        {"exactly one piece", 49152, 49152, {49152}},
        {"zero", 0, 0, {}},
        {"negative", -5, 0, {}},
    };
    for (const Case& c : cases) {
        // Opening the file anew for each case starts each read at offset 0. The 70,000 bytes
        // outlast the largest request, so end of file plays no part.
        std::int16_t h = sys_open(path("big"), 0);
        ASSERT_GT(h, 0);
        t.dos().clear_calls();
        t.dos().record_calls(true);
        EXPECT_EQ(sys_transfer(h, buffer, c.count, SYS_READ), c.moved) << c.name;
        t.dos().record_calls(false);
        EXPECT_EQ(pieces(), c.pieces) << c.name;
        sys_close(h);
    }
}

TEST_F(DosServices, TransferStopsAtEndOfFileOrFailureInTheSecondPiece)
{
    dir.write("short", std::string(50000, 'r'));
    FarPtr buffer = t.block(65536);
    std::int16_t h = sys_open(path("short"), 0);
    // The second piece asks for 16,384 bytes and gets the remaining 848, which ends the transfer.
    EXPECT_EQ(sys_transfer(h, buffer, 65536, SYS_READ), 50000);
    // The second piece starts at the normalised pointer 49152 bytes on.
    EXPECT_EQ(far_bytes(ptr_make(0, static_cast<std::uint16_t>(buffer.segment + 0xC00)), 1)[0],
              'r');
    // Back to the start, since the last transfer left the handle at end of file.
    sys_seek(h, 0, 0);
    // skip = 1 lets the first read through and fails the second, so the bytes already moved are
    // still reported.
    t.dos().inject({.function = 0x3F, .skip = 1, .kind = DosFault::Kind::fail, .error = 5});
    EXPECT_EQ(sys_transfer(h, buffer, 65536, SYS_READ), 49152);
    sys_close(h);

    std::int16_t out = sys_create(path("out"));
    t.dos().inject(
        {.function = 0x40, .skip = 0, .kind = DosFault::Kind::short_count, .bytes = 100});
    EXPECT_EQ(sys_transfer(out, buffer, 1000, SYS_WRITE), 100); // a full disk
    sys_close(out);
    EXPECT_EQ(std::filesystem::file_size(dir.file("out")), 100u);
}

TEST_F(DosServices, EveryServiceReportsFailureByItsPlainValue)
{
    FarPtr missing = path("missing");
    EXPECT_EQ(sys_open(missing, 0), 0);
    EXPECT_EQ(sys_exists(missing), 0);
    // The failed open and the existence test must leave no handle behind.
    EXPECT_EQ(t.dos().open_files(), 0);
    EXPECT_EQ(sys_create(path("nowhere/new")), 0);
    EXPECT_EQ(sys_delete(missing), 0);
    EXPECT_EQ(sys_rename(missing, path("other")), 0);
    EXPECT_EQ(sys_rmdir(missing), 0);
    EXPECT_EQ(sys_mkdir(path("nowhere/sub")), 0);
    EXPECT_EQ(sys_find_first(path("*.none"), 0), 0);
    EXPECT_EQ(sys_find_next(), 0);
    for (std::int16_t bad :
         {std::int16_t{0}, std::int16_t{7}, std::int16_t{-1}, std::int16_t{300}}) {
        // Handle 0 is one of DOS's standard handles, so 13, which this test never opens, takes its
        // place. Failure is -1 here because 0 is a valid file position.
        EXPECT_EQ(sys_seek(bad == 0 ? std::int16_t{13} : bad, 0, 0), -1) << bad;
        EXPECT_EQ(sys_tell(bad == 0 ? std::int16_t{13} : bad), -1) << bad;
    }
    EXPECT_EQ(sys_transfer(12, t.block(16), 10, SYS_READ), 0);
    sys_close(12); // reports nothing
}

TEST_F(DosServices, FilesDirectoriesAndSearchOnTheHost)
{
    EXPECT_EQ(sys_mkdir(path("sub")), 1);
    std::int16_t h = sys_create(path("sub/a.fli"));
    // DOS keeps handles 0 to 4 for its standard devices, so a new file gets 5 or higher.
    ASSERT_GE(h, 5);
    FarPtr data = t.text("hello");
    EXPECT_EQ(sys_transfer(h, data, 5, SYS_WRITE), 5);
    EXPECT_EQ(sys_tell(h), 5);
    // Origin 2 is the end of the file: 5 - 2 = 3.
    EXPECT_EQ(sys_seek(h, -2, 2), 3);
    sys_close(h);
    EXPECT_EQ(sys_exists(path("sub/a.fli")), 1);
    EXPECT_EQ(t.dos().open_files(), 0);
    EXPECT_EQ(sys_rename(path("sub/a.fli"), path("sub/b.fli")), 1);
    EXPECT_EQ(sys_find_first(path("sub/*.fli"), 0), 1);
    FarPtr dta = sys_get_dta();
    // DOS puts the found name at offset 30 of the transfer area, as up to 12 characters of 8.3
    // name and a NUL.
    EXPECT_EQ(far_text(ptr_add(dta, 30), 13), "b.fli");
    EXPECT_EQ(sys_find_next(), 0);
    EXPECT_EQ(sys_rmdir(path("sub")), 0); // not empty
    EXPECT_EQ(sys_delete(path("sub/b.fli")), 1);
    EXPECT_EQ(sys_rmdir(path("sub")), 1);
}

TEST_F(DosServices, CurrentAndChangedDirectoryWithDrivePrefixes)
{
    // Changing the DOS directory also moves the test process, so the old directory is put back
    // before any check that can leave the test early and before the fixture removes its folder.
    std::string before = std::filesystem::current_path().string();
    // Drives count from A: as 0, so 2 is C:.
    EXPECT_EQ(sys_current_drive(), 2);
    EXPECT_EQ(sys_change_dir(t.text("")), 1);
    EXPECT_EQ(sys_change_dir(t.text("c:")), 1);
    EXPECT_EQ(sys_change_dir(t.text("A:\\")), 0); // no drive A: to select
    EXPECT_EQ(sys_current_drive(), 2);
    EXPECT_EQ(sys_change_dir(t.text("C:" + dir.path())), 1);
    // "C:", a path of up to 64 characters and a NUL make 67 bytes.
    FarPtr where = t.block(67);
    std::int16_t got = sys_current_dir(where);
    std::string text(far_text(where, 67));
    EXPECT_EQ(sys_change_dir(path("missing")), 0);
    std::filesystem::current_path(before);
    // The canonical path is used because the temporary directory may be reached through a symbolic
    // link.
    if (std::filesystem::canonical(dir.path()).string().size() > 64) {
        EXPECT_EQ(got, 0); // too long for DOS's 64-byte answer
        return;
    }
    ASSERT_EQ(got, 1);
    std::string expected = "C:" + std::filesystem::canonical(dir.path()).string();
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(text, expected);
}

} // namespace
} // namespace tandemix
