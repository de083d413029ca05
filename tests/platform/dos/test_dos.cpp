// SPDX-License-Identifier: MIT
// The DOS stand-in at the register level, on real files in a temporary folder.
#include "platform/dos/dos.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace tandemix::platform {
namespace {

// Runs int 21h services against real files in a temporary folder and checks the carry flag, AX and
// what is then on disk. A test puts files in place through dir, calls a service through one of the
// helpers, and reads the files back through dir or the filesystem library. The helpers all end in
// call(), which loads AH, lets the caller fill in the other registers and raises the interrupt on
// the fixture's machine. Failures show as carry set with a DOS error code in AX, so AX means a
// result only while carry is clear.
class DosTest : public ::testing::Test {
protected:
    // Calls int 21h with AH = function and the registers that `setup` sets.
    template <class Setup> Registers call(std::uint8_t function, Setup setup)
    {
        // AH is set before `setup` runs, so a lambda may set AL or any other register without
        // losing the function number.
        Registers r;
        r.set_ah(function);
        setup(r);
        t.machine().interrupt(0x21, r);
        return r;
    }
    Registers call(std::uint8_t function)
    {
        return call(function, [](Registers&) {});
    }
    // For services that take a path at DS:DX. AL holds the access mode for open (3Dh) and stays 0
    // for the others used here.
    Registers on_path(std::uint8_t function, const std::string& path, std::uint8_t al = 0)
    {
        FarPtr p = t.text(path);
        return call(function, [&](Registers& r) {
            r.set_al(al);
            r.ds = p.segment;
            r.dx = p.offset;
        });
    }
    // Read (3Fh) and write (40h) take the same registers, so one helper serves both; AX returns
    // the number of bytes moved.
    Registers transfer(std::uint8_t function, std::uint16_t handle, FarPtr buffer,
                       std::uint16_t count)
    {
        return call(function, [&](Registers& r) {
            r.bx = handle;
            r.cx = count;
            r.ds = buffer.segment;
            r.dx = buffer.offset;
        });
    }

    // GoogleTest builds a new fixture for each test, so handle numbers, the transfer area and
    // injected faults do not carry over from one test to the next.
    test::TestMachine t;
    test::TempDir dir;
};

TEST_F(DosTest, FailuresSetCarryWithTheirErrorCode)
{
    dir.write("file", "x");
    std::filesystem::create_directory(dir.file("sub"));
    std::filesystem::create_directory(dir.file("full"));
    dir.write("full/inner", "y");
    // A missing last name gives 2, but a missing folder before it gives 3. Services whose path is
    // itself a folder (3Ah, 3Bh) give 3 for a missing last name as well. Code 5 is access denied,
    // 12 a bad access code and 18 no more files.
    struct Case {
        const char* name;
        std::uint8_t function;
        std::string path;
        std::uint8_t al;
        std::uint16_t error;
    } cases[] = {
        {"open missing file", 0x3D, dir.file("missing"), 0, 2},
        {"open in missing folder", 0x3D, dir.file("nowhere/file"), 0, 3},
        {"open a folder", 0x3D, dir.file("sub"), 0, 5},
        {"open with a bad access code", 0x3D, dir.file("file"), 3, 12},
        {"open on drive D", 0x3D, "D:\\FILE", 0, 3},
        {"create in missing folder", 0x3C, dir.file("nowhere/new"), 0, 3},
        {"delete missing file", 0x41, dir.file("missing"), 0, 2},
        {"delete a folder", 0x41, dir.file("sub"), 0, 5},
        {"make existing folder", 0x39, dir.file("sub"), 0, 5},
        {"make folder in missing folder", 0x39, dir.file("nowhere/sub"), 0, 3},
        {"remove folder that is not empty", 0x3A, dir.file("full"), 0, 5},
        {"remove missing folder", 0x3A, dir.file("missing"), 0, 3},
        {"change to missing folder", 0x3B, dir.file("missing"), 0, 3},
        {"find in missing folder", 0x4E, dir.file("nowhere/*"), 0, 3},
        {"find with no match", 0x4E, dir.file("*.none"), 0, 18},
    };
    // Each call must fail and so change nothing, which lets the rows share one set of files in any
    // order.
    for (const Case& c : cases) {
        Registers r = on_path(c.function, c.path, c.al);
        EXPECT_TRUE(r.carry()) << c.name;
        EXPECT_EQ(r.ax, c.error) << c.name;
    }
}

TEST_F(DosTest, HandlesStartAtFiveAndTwentyAtMostAreOpen)
{
    dir.write("file", "abc");
    std::vector<std::uint16_t> opened;
    // Handles 0 to 4 are taken from the start, so 15 opens fill the table of 20 with 5 to 19, and
    // the next fails with 4, too many open files.
    for (int i = 0; i < 15; ++i) {
        Registers r = on_path(0x3D, dir.file("file"));
        ASSERT_FALSE(r.carry()) << i;
        opened.push_back(r.ax);
    }
    EXPECT_EQ(opened.front(), 5);
    EXPECT_EQ(opened.back(), 19);
    Registers full = on_path(0x3D, dir.file("file"));
    EXPECT_TRUE(full.carry());
    EXPECT_EQ(full.ax, 4);
    // Closing one makes its number the next handle given out.
    call(0x3E, [](Registers& r) { r.bx = 9; });
    EXPECT_EQ(on_path(0x3D, dir.file("file")).ax, 9);
    // A closed or never-opened handle is invalid.
    for (std::uint16_t bad : {std::uint16_t{20}, std::uint16_t{0xFFFF}}) {
        // 20 is the first number past the table and FFFFh the largest possible, so the range must
        // be checked before the table is used. Error 6 is an invalid handle.
        Registers r = call(0x3E, [&](Registers& regs) { regs.bx = bad; });
        EXPECT_TRUE(r.carry());
        EXPECT_EQ(r.ax, 6);
    }
}

TEST_F(DosTest, AccessModesAreHonoured)
{
    dir.write("file", "abcdef");
    FarPtr buffer = t.block(16);
    // Two handles on one file, each with its own access mode and position: AL 0 reads, AL 1
    // writes.
    std::uint16_t reading = on_path(0x3D, dir.file("file"), 0).ax;
    std::uint16_t writing = on_path(0x3D, dir.file("file"), 1).ax;
    Registers r = transfer(0x40, reading, buffer, 2);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 5);
    r = transfer(0x3F, writing, buffer, 2);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 5);
    // Asking for 16 bytes of a 6-byte file returns 6 without carry. That the text starts at "a"
    // also shows that the refused write did not move this handle's position.
    r = transfer(0x3F, reading, buffer, 16);
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(r.ax, 6);
    EXPECT_EQ(std::memcmp(far_bytes(buffer, 6), "abcdef", 6), 0);
    // At the end of the file a read moves 0 bytes without an error.
    r = transfer(0x3F, reading, buffer, 16);
    EXPECT_FALSE(r.carry());
    EXPECT_EQ(r.ax, 0);
}

TEST_F(DosTest, SeekBeyondTheEndThenWriteAndTruncateWithZeroBytes)
{
    std::uint16_t h = on_path(0x3C, dir.file("new")).ax;
    FarPtr buffer = t.text("XY");
    // CX:DX is a signed 32-bit offset and AL its origin: 0 is the start, 1 the current position.
    // The new position comes back in DX:AX, here 1 and 4 for 65540.
    Registers r = call(0x42, [&](Registers& regs) {
        regs.set_al(0);
        regs.bx = h;
        regs.cx = 0x0001; // 65,540 from the start
        regs.dx = 0x0004;
    });
    ASSERT_FALSE(r.carry());
    EXPECT_EQ(r.dx, 1);
    EXPECT_EQ(r.ax, 4);
    EXPECT_EQ(transfer(0x40, h, buffer, 2).ax, 2);
    // The seek alone does not lengthen the file; the two bytes written at 65540 do, to 65542.
    EXPECT_EQ(std::filesystem::file_size(dir.file("new")), 65542u);
    // Back 2 from the current position, then a write of 0 bytes cuts there.
    r = call(0x42, [&](Registers& regs) {
        regs.set_al(1);
        regs.bx = h;
        regs.cx = 0xFFFF;
        regs.dx = 0xFFFE;
    });
    EXPECT_EQ(r.ax, 4);
    EXPECT_EQ(transfer(0x40, h, buffer, 0).ax, 0);
    EXPECT_EQ(std::filesystem::file_size(dir.file("new")), 65540u);
    // Before the start of the file is a seek error.
    r = call(0x42, [&](Registers& regs) {
        regs.set_al(0);
        regs.bx = h;
        regs.cx = 0xFFFF;
        regs.dx = 0xFFFF;
    });
    EXPECT_TRUE(r.carry());
    // Creating an existing file cuts it to length 0.
    call(0x3E, [&](Registers& regs) { regs.bx = h; });
    EXPECT_FALSE(on_path(0x3C, dir.file("new")).carry());
    EXPECT_EQ(std::filesystem::file_size(dir.file("new")), 0u);
}

TEST_F(DosTest, RenameNeverReplacesAFile)
{
    dir.write("a", "1");
    dir.write("b", "2");
    // Rename takes two paths: the old name at DS:DX and the new one at ES:DI.
    auto rename = [&](const std::string& from, const std::string& to) {
        FarPtr f = t.text(from);
        FarPtr n = t.text(to);
        return call(0x56, [&](Registers& r) {
            r.ds = f.segment;
            r.dx = f.offset;
            r.es = n.segment;
            r.di = n.offset;
        });
    };
    Registers r = rename(dir.file("a"), dir.file("b"));
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 5);
    EXPECT_EQ(dir.read("b"), "2");
    EXPECT_EQ(rename(dir.file("missing"), dir.file("c")).ax, 2);
    // This works only if the refused rename above left "a" in place with its contents.
    EXPECT_FALSE(rename(dir.file("a"), dir.file("c")).carry());
    EXPECT_EQ(dir.read("c"), "1");
}

// With exclusive creates (a host program's own name, just chosen), a create
// makes a new file or fails: it never empties a file nor writes through a
// link that someone put at the name.
TEST_F(DosTest, ExclusiveCreatesMakeANewFileOrFail)
{
    dir.write("kept", "what was there");
    std::filesystem::create_symlink(dir.file("kept"), dir.file("link"));
    t.machine().dos().set_exclusive_creates(true);
    // The link must be refused as a name already in use, without being followed; the check on
    // "kept" after the loop shows that neither create reached the file.
    for (const char* name : {"kept", "link"}) {
        Registers r = on_path(0x3C, dir.file(name));
        EXPECT_TRUE(r.carry()) << name;
        EXPECT_EQ(r.ax, 5) << name;
    }
    EXPECT_EQ(dir.read("kept"), "what was there");
    Registers made = on_path(0x3C, dir.file("new"));
    ASSERT_FALSE(made.carry());
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("new")));
    // With the setting off, a create through the link follows it and empties "kept", the file it
    // points to.
    t.machine().dos().set_exclusive_creates(false);
    EXPECT_FALSE(on_path(0x3C, dir.file("link")).carry()) << "a DOS create empties what is there";
    EXPECT_EQ(dir.read("kept"), "");
}

TEST_F(DosTest, FindFirstAndNextFollowWildcardsAndAttributes)
{
    dir.write("one.fli", "1");
    dir.write("two.fli", "22");
    dir.write("two.voc", "333");
    dir.write(".hidden", "");
    dir.write("a-name-longer-than-twelve", "");
    std::filesystem::create_directory(dir.file("sub.fli"));
    // Collects each name a search finds. CX holds the attributes: files with a special attribute
    // are found only when its bit is set, and ordinary files are found in either case.
    auto names = [&](const std::string& pattern, std::uint16_t attributes) {
        std::vector<std::string> found;
        FarPtr p = t.text(dir.file(pattern));
        Registers r = call(0x4E, [&](Registers& regs) {
            regs.cx = attributes;
            regs.ds = p.segment;
            regs.dx = p.offset;
        });
        // 2Fh gives the transfer area in ES:BX. Asking once is enough, as each find writes its
        // entry to the same place.
        Registers dta = call(0x2F);
        while (!r.carry()) {
            // The name is at offset 30 of the entry, in 13 bytes: up to 12 characters and a
            // closing zero. ptr_make takes the offset first, then the segment.
            found.emplace_back(
                far_text(ptr_make(static_cast<std::uint16_t>(dta.bx + 30), dta.es), 13));
            r = call(0x4F);
        }
        EXPECT_EQ(r.ax, 18);
        return found;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(names("*.fli", 0), (Names{"one.fli", "two.fli"}));
    // Bit 10h adds folders to the files and does not select folders alone.
    EXPECT_EQ(names("*.fli", 0x10), (Names{"one.fli", "sub.fli", "two.fli"}));
    EXPECT_EQ(names("t?o.*", 0), (Names{"two.fli", "two.voc"}));
    // Bit 02h adds the dot file, which counts as hidden. The 25-character name is not listed,
    // since it cannot fit the entry's name field.
    EXPECT_EQ(names("*.*", 0x02), (Names{".hidden", "one.fli", "two.fli", "two.voc"}));
    // The entry's size and attribute bytes.
    FarPtr p = t.text(dir.file("two.voc"));
    call(0x4E, [&](Registers& regs) {
        regs.ds = p.segment;
        regs.dx = p.offset;
    });
    Registers dta = call(0x2F);
    const std::uint8_t* entry = far_bytes(ptr_make(dta.bx, dta.es), 43);
    // Offset 26 is the low byte of the size, 3 for "333"; offset 21 is the attribute byte, where
    // 20h is the archive bit of an ordinary file.
    EXPECT_EQ(entry[26], 3);
    EXPECT_EQ(entry[21], 0x20);
}

TEST_F(DosTest, SearchStateLivesInTheDiskTransferArea)
{
    dir.write("a1", "");
    dir.write("a2", "");
    dir.write("b1", "");
    dir.write("b2", "");
    FarPtr first = t.block(64);
    FarPtr second = t.block(64);
    auto set_dta = [&](FarPtr dta) {
        call(0x1A, [&](Registers& r) {
            r.ds = dta.segment;
            r.dx = dta.offset;
        });
    };
    auto name = [&](FarPtr dta) { return std::string(far_text(ptr_add(dta, 30), 13)); };
    // Starts both searches before either goes on. If the state were kept in one place, the second
    // 4Eh would overwrite the first search and the next 4Fh would give "b2" in place of "a2".
    set_dta(first);
    on_path(0x4E, dir.file("a*"));
    set_dta(second);
    on_path(0x4E, dir.file("b*"));
    set_dta(first);
    EXPECT_FALSE(call(0x4F).carry());
    EXPECT_EQ(name(first), "a2");
    set_dta(second);
    EXPECT_FALSE(call(0x4F).carry());
    EXPECT_EQ(name(second), "b2");
    EXPECT_TRUE(call(0x4F).carry());
}

TEST_F(DosTest, CurrentDirectoryHasNoDriveNorLeadingBackslash)
{
    // Kept so that the process's own current folder can be put back before any check that may
    // leave the test early; later tests must not run inside this temporary folder.
    std::string before = std::filesystem::current_path().string();
    ASSERT_FALSE(on_path(0x3B, dir.path()).carry());
    FarPtr buffer = t.block(64);
    Registers r = call(0x47, [&](Registers& regs) {
        regs.set_dl(0);
        regs.ds = buffer.segment;
        regs.si = buffer.offset;
    });
    std::string got(far_text(buffer, 64));
    std::filesystem::current_path(before);
    if (dir.path().size() > 64) {
        GTEST_SKIP() << "temporary folder's path is too long for DOS";
    }
    ASSERT_FALSE(r.carry());
    // canonical() resolves links on the way to the temporary folder, as the reported path does.
    // Dropping the first slash and turning the others round makes /tmp/x into tmp\x.
    std::string expected = std::filesystem::canonical(dir.path()).string().substr(1);
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(got, expected);
    // The two services number drives differently: 19h counts from A = 0, so C is 2, while 47h
    // takes 0 for the current drive and 1 for A.
    EXPECT_EQ(call(0x19).al(), 2);                                             // C:
    EXPECT_TRUE(call(0x47, [&](Registers& regs) { regs.set_dl(1); }).carry()); // A:
}

TEST_F(DosTest, MemoryRunsOutWithTheLargestBlockReported)
{
    // 30000h bytes are 3000h paragraphs, and what lies below DOS_FIRST_SEGMENT is not for
    // programs. This leaves less than the 1000h paragraphs asked for first.
    test::TestMachine small(MachineConfig{.conventional_bytes = 0x30000});
    auto alloc = [&](std::uint16_t paragraphs) {
        Registers r;
        r.set_ah(0x48);
        r.bx = paragraphs;
        small.machine().interrupt(0x21, r);
        return r;
    };
    std::uint16_t available = static_cast<std::uint16_t>(0x3000 - DOS_FIRST_SEGMENT);
    Registers too_much = alloc(0x1000);
    EXPECT_TRUE(too_much.carry());
    EXPECT_EQ(too_much.ax, 8);
    EXPECT_EQ(too_much.bx, available);
    // The refused request must have taken nothing: the size reported in BX can be had in full,
    // from the first segment on.
    Registers all = alloc(available);
    ASSERT_FALSE(all.carry());
    EXPECT_EQ(all.ax, DOS_FIRST_SEGMENT);
    Registers r;
    r.set_ah(0x49);
    // No block was given out at this segment, so freeing it must fail with 9, an invalid block.
    r.es = 0x1234;
    small.machine().interrupt(0x21, r);
    EXPECT_TRUE(r.carry());
    EXPECT_EQ(r.ax, 9);
}

TEST_F(DosTest, FaultHookShortensOrFailsAChosenCallAndCallsAreRecorded)
{
    dir.write("file", std::string(100, 'z'));
    FarPtr buffer = t.block(100);
    // Opened before recording starts, so that calls() holds just the four reads below.
    std::uint16_t h = on_path(0x3D, dir.file("file")).ax;
    t.dos().record_calls(true);
    // Faults for a function are used up in the order they were added. The first lets one read pass
    // and cuts the next to 7 bytes; only then does the second, with skip 0, fail the third read.
    // The fourth read is normal again.
    t.dos().inject({.function = 0x3F, .skip = 1, .kind = DosFault::Kind::short_count, .bytes = 7});
    t.dos().inject({.function = 0x3F, .skip = 0, .kind = DosFault::Kind::fail, .error = 30});
    EXPECT_EQ(transfer(0x3F, h, buffer, 10).ax, 10);
    EXPECT_EQ(transfer(0x3F, h, buffer, 10).ax, 7);
    Registers failed = transfer(0x3F, h, buffer, 10);
    EXPECT_TRUE(failed.carry());
    EXPECT_EQ(failed.ax, 30);
    EXPECT_EQ(transfer(0x3F, h, buffer, 10).ax, 10);
    ASSERT_EQ(t.dos().calls().size(), 4u);
    // A record keeps the registers both as passed and as returned: 10 bytes asked for, 7 moved.
    EXPECT_EQ(t.dos().calls()[1].in.cx, 10);
    EXPECT_EQ(t.dos().calls()[1].out.ax, 7);
}

} // namespace
} // namespace tandemix::platform
