// SPDX-License-Identifier: MIT
// One truth about a file: `fli check` and `fli info` report the same
// problems from the same walk, check's status says whether the player plays
// the file (0 no problem, 3 plays but breaks the format, 1 cannot be played),
// every command takes --help and --version and refuses unknown options, and
// the project's version is the same everywhere it is written.
#include "tests/support/fli_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/voc_builder.h"
#include "tests/tools/fli_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace tandemix {
namespace {

using test::Bytes;
using test::FliPacket;

using test::fli;
using test::has;
using test::lines_of;
using test::ToolRun;

// Most tests here write a built file, run one or more fli commands on it and compare what they say
// with each other or with a table. FliFile stays open to changes until bytes() is called, so a
// case usually starts from good() and spoils one thing. info_problems and check_problems strip the
// layout of their command, which leaves two lists that can be compared directly. The last tests
// turn to the options and to the version as the programs, manual pages and pkg-config files give
// it.
test::FliFile good()
{
    test::FliFile f;
    f.add(test::fli_frame({test::fli_color({{0, {{1, 2, 3}}}}), test::fli_black()}));
    f.add(test::fli_marker(1)).add(test::fli_marker(0));
    // Returned as a builder, not as bytes, so that a test can still change header fields, drop the
    // ring frame or add records.
    return f;
}

// A first frame whose BRUN chunk lacks the last byte of its data: the
// decoder stops the chunk there, and the player plays on.
Bytes brun_one_byte_short()
{
    test::FliImage image = test::fli_image(3);
    // Every seventh pixel takes its position modulo 251, so 0, 7, 14 and so on, which gives the
    // BRUN packets differing values to carry.
    for (std::size_t i = 0; i < image.size(); i += 7)
        image[i] = static_cast<std::uint8_t>(i % 251);
    Bytes chunk = test::fli_brun_image(image);
    // The 6 bytes of the chunk's header and the last byte of its data are cut away. fli_chunk then
    // wraps the rest as kind 15 again, so the packets ask for one byte more than there is.
    Bytes data(chunk.begin() + 6, chunk.end() - 1);
    return test::fli_frame({test::fli_color({{0, {{1, 2, 3}}}}), test::fli_chunk(15, data)});
}

// The problem lines of `fli info`: those under "problems:", indented by 4.
std::vector<std::string> info_problems(const std::string& out)
{
    std::vector<std::string> found;
    // Other sections of the report may indent their lines by 4 too, so nothing is collected before
    // the heading has been seen.
    bool listing = false;
    for (const std::string& line : lines_of(out)) {
        // The prefix also matches "problems: none"; no indented lines follow it then, and the list
        // stays empty.
        if (line.rfind("  problems:", 0) == 0) {
            listing = true;
        } else if (listing && line.rfind("    ", 0) == 0) {
            found.push_back(line.substr(4));
        }
    }
    return found;
}

// The problem lines of `fli check`: those indented by 2 under its verdict.
std::vector<std::string> check_problems(const std::string& text)
{
    std::vector<std::string> found;
    for (const std::string& line : lines_of(text)) {
        // The verdict starts with the file's name and so is not taken. The text must come from a
        // run on one file, as problems of several would be mixed.
        if (line.rfind("  ", 0) == 0)
            found.push_back(line.substr(2));
    }
    return found;
}

TEST(FliTruth, CheckAndInfoReportTheSameProblemsAndCheckSaysWhetherItPlays)
{
    test::FliFile brun_short;
    brun_short.add(brun_one_byte_short()).add(test::fli_marker(1)).add(test::fli_marker(0));
    test::FliFile wrong_size = good();
    // The header now claims 1000 bytes. The expected text stops after "file ", so the case does
    // not depend on the real length.
    wrong_size.size = 1000;
    test::FliFile unfinished = good();
    unfinished.flags = 0;
    test::FliFile frames_zero;
    frames_zero.frames = 0;
    frames_zero.flags = 0;
    // 128 is the length of the FLI header alone, as if no frame had been added to the size yet,
    // though one record follows.
    frames_zero.size = 128;
    frames_zero.add(test::fli_marker(1));
    test::FliFile other_kind;
    other_kind.add(test::fli_frame({test::fli_black(), test::fli_chunk(14, {1, 2})}));
    other_kind.add(test::fli_marker(0));
    test::FliFile after_ring = good();
    // The count is held at 2, so the third record is the ring frame and the added fourth one lies
    // beyond it.
    after_ring.frames = 2;
    after_ring.add(test::fli_marker(2));
    test::FliFile damaged;
    // The bad magic sits between two sound records, so the failure has to carry the number 2.
    damaged.add(test::fli_marker(1))
        .add(test::fli_frame({}, {.chunks = {}, .size = {}, .magic = 0x1234}));
    damaged.add(test::fli_marker(0));
    test::FliFile no_ring = good();
    // The three records now all count as frames, so the one found missing is frame 4.
    no_ring.ring = false;
    test::FliFile huge_frame;
    // The second record states a size far above the 65,551 bytes that the expected message gives
    // as the limit. The player's words for it are "Out of memory"; the problem line names the
    // damage.
    huge_frame.add(test::fli_marker(1)).add(test::fli_frame({}, {.chunks = {}, .size = 16711935}));
    huge_frame.add(test::fli_marker(0));
    // One frame checks the singular in the verdict: "1 frame", not "1 frames".
    test::FliFile one_frame;
    one_frame.add(test::fli_marker(1)).add(test::fli_marker(0));

    struct Case {
        const char* name;
        std::string bytes;
        int status;          // of fli check
        std::string verdict; // in check's first line
        std::string problem; // in both commands' problems ("" for none)
    } cases[] = {
        {"a good file", good().bytes(), 0, "ok, 2 frames and the ring frame", ""},
        {"one frame", one_frame.bytes(), 0, "ok, 1 frame and the ring frame", ""},
        {"BRUN one byte past its frame", brun_short.bytes(), 3, "plays, 2 frames",
         "frame 1: chunk 2 (BRUN): its data runs past the frame's body; the chunk stops there"},
        {"a finished header's size wrong", wrong_size.bytes(), 3, "plays, 2 frames",
         "header size 1000, file "},
        {"flags 0", unfinished.bytes(), 3, "plays, 2 frames", "flags 0: not a finished file"},
        {"frames 0, flags 0, size 128", frames_zero.bytes(), 3,
         "plays, 0 frames (frame 1 alone is played)",
         "frames 0: with a voice the player holds the first frame"},
        {"a kind the decoder passes over", other_kind.bytes(), 3, "plays, 1 frame",
         "frame 1: chunk 2 (other): kind 14 passed over"},
        {"a record after the ring frame", after_ring.bytes(), 3, "plays, 2 frames",
         "1 frame record after the ring frame, never played"},
        {"5 bytes after the ring frame", good().bytes() + "abcde", 3, "plays, 2 frames",
         "frame 4: 5 bytes at the end: too few for a frame header"},
        {"a damaged second frame", damaged.bytes(), 1, "frame 2: File internally damaged",
         "frame 2: frame magic 0x1234, not 0xF1FA"},
        {"no ring frame", no_ring.bytes(), 1, "frame 4 (the ring frame): File too short",
         "no ring frame: the player stops after frame 3 with a short read"},
        {"a frame size of 16,711,935", huge_frame.bytes(), 1, "frame 2: Out of memory",
         "frame 2: frame size 16,711,935 is outside any frame's 16 to 65,551 bytes: the file is "
         "damaged"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        // The same name is written anew for each case, and both commands then read the very same
        // bytes.
        dir.write("a.fli", c.bytes);
        ToolRun check = fli(dir, "check " + dir.file("a.fli"));
        ToolRun info = fli(dir, "info " + dir.file("a.fli"));
        EXPECT_EQ(check.status, c.status) << c.name << ": " << check.out << check.err;
        EXPECT_EQ(info.status, 0) << c.name;
        // Status 1 sends the verdict and its problems to standard error, 0 and 3 to standard
        // output. The other stream must stay empty.
        const std::string& told = c.status == 1 ? check.err : check.out;
        EXPECT_EQ(c.status == 1 ? check.out : check.err, "") << c.name;
        EXPECT_TRUE(has(lines_of(told).at(0), c.verdict)) << c.name << ": " << told;
        std::vector<std::string> listed = check_problems(told);
        // Whole lists are compared, so a problem that is missing, worded otherwise, repeated or
        // out of order in one command fails.
        EXPECT_EQ(listed, info_problems(info.out)) << c.name << ":\n" << told << info.out;
        // Holds in both directions: a file meant to be good may list nothing, and a spoiled one
        // must list something.
        EXPECT_EQ(listed.empty(), c.problem.empty()) << c.name << ": " << told;
        if (!c.problem.empty()) {
            bool found = false;
            for (const std::string& line : listed)
                found = found || has(line, c.problem);
            EXPECT_TRUE(found) << c.name << ": " << c.problem << "\n" << told;
            // The count in the first line must agree with the lines below it, such as "; 1
            // problem:" for one and "; 2 problems:" for two.
            EXPECT_TRUE(
                has(lines_of(told).at(0), "; " + std::to_string(listed.size()) +
                                              (listed.size() == 1 ? " problem:" : " problems:")))
                << c.name << ": " << told;
        }
        // No line of either report may end in a space, table rows included.
        for (const std::string& text : {check.out, check.err, info.out}) {
            for (const std::string& line : lines_of(text))
                EXPECT_TRUE(line.empty() || line.back() != ' ') << c.name << ": '" << line << "'";
        }
    }
}

TEST(FliTruth, CheckOfSeveralFilesEndsWithTheWorstStatus)
{
    test::FliFile flags_zero = good();
    flags_zero.flags = 0;
    test::FliFile no_ring = good();
    no_ring.ring = false;
    test::TempDir dir;
    dir.write("good.fli", good().bytes());
    dir.write("plays.fli", flags_zero.bytes());
    dir.write("fails.fli", no_ring.bytes());
    // The worst status is not the highest number: 1 outranks 3, and 3 outranks 0. A plain maximum
    // would give 3 for the third case, where 1 is expected.
    struct Case {
        std::string files;
        int status;
    } cases[] = {
        {"good.fli good.fli", 0},
        {"good.fli plays.fli good.fli", 3},
        {"plays.fli fails.fli plays.fli", 1},
        {"fails.fli good.fli", 1},
    };
    for (const Case& c : cases) {
        std::string names;
        // The table holds bare names; each gets its path in the temporary folder and a space in
        // front, so the result can follow "check" directly.
        std::istringstream in(c.files);
        for (std::string name; in >> name;)
            names += " " + dir.file(name);
        EXPECT_EQ(fli(dir, "check" + names).status, c.status) << c.files;
    }
}

TEST(FliTruth, SharedSamplesAreOkInCheckAndWithoutProblemsInInfo)
{
    std::string shared = test::shared_dir();
    if (shared.empty()) {
        GTEST_SKIP() << "no shared sample folder (../shared/fli) in this clone";
    }
    test::TempDir dir;
    // Counted so that a folder without any .fli file fails at the end instead of passing with
    // nothing checked.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(shared + "/fli")) {
        if (entry.path().extension() != ".fli")
            continue;
        ++files;
        const std::string path = entry.path().string();
        ToolRun check = fli(dir, "check " + path);
        // The summary leaves out the frame table but keeps the two lines looked for below.
        ToolRun info = fli(dir, "info --summary " + path);
        EXPECT_EQ(check.status, 0) << path << ": " << check.out << check.err;
        EXPECT_TRUE(has(check.out, path + ": ok, ")) << check.out;
        EXPECT_EQ(info.status, 0) << path;
        EXPECT_TRUE(has(info.out, "  ring frame: present\n")) << info.out;
        EXPECT_TRUE(has(info.out, "  problems: none\n")) << info.out;
    }
    EXPECT_GT(files, 0u) << shared;
}

TEST(FliTruth, FilesThatDoNotOpenGiveOneLineFromBothCommands)
{
    // FLC files are read through anim_flc/ (test_fli_flc.cpp); one of a depth
    // that it does not take is refused in one line.
    test::FliFile flc = good();
    // This magic marks an FLC file. The size is an ordinary one, which leaves depth 4 as the
    // ground for refusal.
    flc.magic = 0xAF12;
    flc.width = 640;
    flc.height = 480;
    flc.depth = 4;
    // Where the bytes hold zeros, the string is built with an explicit length, 16 for the RIFF
    // start and 8 for the PNG signature. Without it the RIFF text would end at its first zero.
    struct Case {
        const char* name;
        std::string bytes; // none: a folder of that name
        std::string text;
    } cases[] = {
        {"an FLC file of depth 4", flc.bytes(),
         "Not an FLC or FLI file: an FLC file of 640 x 480, depth 4; only depths 0, 8, 15, 16 "
         "and 24 are read"},
        {"not an animation", "hello", "Not correct type of file"},
        // Other kinds of media, named by their first bytes.
        {"a voice", test::VocBuilder().sound(156, 0, test::Bytes(32, 128)).terminator().str(),
         "a Creative Voice File, not an animation"},
        {"a WAVE file", std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(28, '\0'),
         "a WAVE file, not an animation"},
        {"a PNG image", std::string("\x89PNG\r\n\x1A\n", 8) + std::string(200, '\0'),
         "a PNG image, not an animation"},
        {"a GIF image", "GIF89a" + std::string(200, '\0'), "a GIF image, not an animation"},
        // As the player says it (front/explain.cpp), in the host's words.
        {"a folder", "", "Is a directory"},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        // The name may be a file or a folder left by the case before. It has to go first, since a
        // folder cannot be written as a file, nor a folder made where a file stands.
        std::filesystem::remove_all(dir.file("a.flc"));
        if (c.bytes.empty()) {
            std::filesystem::create_directory(dir.file("a.flc"));
        } else {
            dir.write("a.flc", c.bytes);
        }
        // Both commands must print the same single line, with only their own name differing in the
        // prefix.
        for (const char* command : {"check", "info"}) {
            ToolRun r = fli(dir, std::string(command) + " " + dir.file("a.flc"));
            EXPECT_EQ(r.status, 1) << c.name << ", " << command;
            EXPECT_EQ(r.out, "") << c.name << ", " << command;
            // Compared whole, so a second line or a verdict added after the message would fail.
            EXPECT_EQ(r.err, "fli " + std::string(command) + ": " + dir.file("a.flc") + ": " +
                                 c.text + "\n")
                << c.name << ", " << command;
        }
    }
}

TEST(FliTruth, InfoSummaryIsTheFullReportWithoutTheFrameTable)
{
    test::FliFile f = good();
    for (std::uint8_t v = 2; v < 40; ++v)
        f.records.insert(f.records.end() - 1, test::fli_marker(v));
    f.frames = {};
    test::TempDir dir;
    dir.write("a.fli", f.bytes());
    ToolRun full = fli(dir, "info " + dir.file("a.fli"));
    ToolRun summary = fli(dir, "info --summary " + dir.file("a.fli"));
    ASSERT_EQ(full.status, 0);
    ASSERT_EQ(summary.status, 0) << summary.err;
    // The expected summary is derived from the full report, so a change to a shared line needs no
    // change here.
    std::vector<std::string> expected;
    // A row is spaces, a number, perhaps an r for the ring frame, and a space. The heading is
    // matched with the space after "frame", so a line starting with "frames" is kept.
    for (const std::string& line : lines_of(full.out)) {
        // The table: its heading and one line a record, which begins with the number.
        if (line.rfind("  frame ", 0) == 0 || std::regex_match(line, std::regex(" +[0-9]+r? .*")))
            continue;
        expected.push_back(line);
        // The summary has one line of its own, the number of records, which stands right after the
        // speed.
        if (line.rfind("  speed ", 0) == 0)
            expected.push_back("  41 frame records");
    }
    EXPECT_EQ(lines_of(summary.out), expected) << summary.out;
    EXPECT_TRUE(has(summary.out, "chunks: COLOR 1 (")) << summary.out;
    EXPECT_TRUE(has(summary.out, " LC 40 (")) << summary.out;
    EXPECT_TRUE(has(summary.out, " BLACK 1 (6 bytes)")) << summary.out;
    // The length must not grow with the records: 41 of them still give fewer than ten lines.
    EXPECT_LT(lines_of(summary.out).size(), 10u);
}

TEST(FliTruth, FilesPastTwoGibibytesAreWalkedOnTheHostsLengthOrRefused)
{
    test::TempDir dir;
    struct Case {
        const char* name;
        // The first size is past what a signed 32-bit length holds, the second is still within an
        // unsigned one, and the third, 4 GiB, is the first that is not.
        std::uintmax_t bytes;
        int check_status;
        std::string info_text; // in info's output, or its error when refused
    } cases[] = {
        {"2 GiB and 4 KiB", (std::uintmax_t{1} << 31) + 4096, 3, "(file 2147487744 bytes)"},
        {"16 bytes below 4 GiB", (std::uintmax_t{1} << 32) - 16, 3, "(file 4294967280 bytes)"},
        {"4 GiB", std::uintmax_t{1} << 32, 1,
         "4294967296 bytes; DOS file positions end at 4 GiB, so the file cannot be read whole"},
    };
    for (const Case& c : cases) {
        // A hole of zeros after the ring frame: the fourth record is no frame.
        dir.write("big.fli", good().bytes());
        // Growing the file fills it with zeros, which most file systems store as a hole, so little
        // disk space is used.
        std::filesystem::resize_file(dir.file("big.fli"), c.bytes);
        ToolRun info = fli(dir, "info " + dir.file("big.fli"));
        ToolRun check = fli(dir, "check " + dir.file("big.fli"));
        EXPECT_EQ(check.status, c.check_status) << c.name << ": " << check.out << check.err;
        // A refused file gets status 1 from info as well, and both commands must give its length
        // and the reason.
        if (c.check_status == 1) {
            EXPECT_EQ(info.status, 1) << c.name;
            EXPECT_TRUE(has(info.err, c.info_text)) << c.name << ": " << info.err;
            EXPECT_TRUE(has(check.err, c.info_text)) << c.name << ": " << check.err;
            continue;
        }
        EXPECT_EQ(info.status, 0) << c.name << ": " << info.err;
        EXPECT_TRUE(has(info.out, c.info_text)) << c.name << ": " << info.out;
        EXPECT_TRUE(has(info.out, "ring frame: present")) << c.name << ": " << info.out;
        // The zeros are met after the ring frame, so they count as a problem and the file still
        // plays, hence status 3.
        EXPECT_TRUE(has(info.out, "frame 4: frame magic 0x0000, not 0xF1FA")) << c.name;
        EXPECT_TRUE(has(check.out, "plays, 2 frames and the ring frame")) << c.name;
    }
}

TEST(FliTruth, FramesNamesTheDamageBehindOutOfMemory)
{
    test::FliFile f;
    f.add(test::fli_marker(1))
        .add(test::fli_frame({}, {.chunks = {}, .size = 16711935}))
        .add(test::fli_marker(0));
    test::TempDir dir;
    dir.write("a.fli", f.bytes());
    ToolRun r = fli(dir, "frames " + dir.file("a.fli") + " " + dir.file("out"));
    EXPECT_EQ(r.status, 1);
    // Two separate lines are wanted: the failure in the player's words, then the cause that the
    // walk found for the same frame.
    EXPECT_TRUE(has(r.err, "frame 2: Out of memory\n")) << r.err;
    EXPECT_TRUE(has(r.err, "frame 2: frame size 16,711,935 is outside any frame's 16 to 65,551 "
                           "bytes: the file is damaged"))
        << r.err;
}

TEST(FliTruth, EveryCommandTakesHelpAndVersionAndRefusesUnknownOptions)
{
    test::TempDir dir;
    dir.write("a.fli", good().bytes());
    const std::string file = dir.file("a.fli");
    const std::string version = std::string("fli ") + TANDEMIX_VERSION + "\n";
    struct Case {
        const char* command;
        // Valid operands, so that in the run with --bogus the option is the only thing to refuse.
        std::string operands; // a line the command would take
    } cases[] = {
        {"info", file},
        {"check", file},
        {"frames", file + " " + dir.file("out")},
        {"make", dir.file("new.fli") + " " + dir.file("a.png")},
        {"render", file + " " + dir.file("out.gif")},
    };
    for (const Case& c : cases) {
        const std::string command = c.command;
        ToolRun help = fli(dir, command + " --help");
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_TRUE(has(help.out, "usage: fli " + command)) << command << ": " << help.out;
        // Both ways of asking for help must print the same text, byte for byte.
        ToolRun help_command = fli(dir, "help " + command);
        EXPECT_EQ(help_command.status, 0) << command;
        EXPECT_EQ(help_command.out, help.out) << command;
        ToolRun v = fli(dir, command + " --version");
        EXPECT_EQ(v.status, 0) << command;
        EXPECT_EQ(v.out, version) << command;
        ToolRun bogus = fli(dir, command + " --bogus " + c.operands);
        // Status 2 stands for wrong usage, as opposed to 1 for a file that fails, and nothing may
        // reach standard output.
        EXPECT_EQ(bogus.status, 2) << command << ": " << bogus.err;
        EXPECT_TRUE(has(bogus.err, "unknown option --bogus")) << command << ": " << bogus.err;
        EXPECT_EQ(bogus.out, "") << command;
    }
    ToolRun v = fli(dir, "--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, version);
    ToolRun help = fli(dir, "help");
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(has(help.out, "fli help COMMAND")) << help.out;
    ToolRun unknown = fli(dir, "help dance");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(has(unknown.err, "unknown command 'dance'")) << unknown.err;
    // After "--" a name is a name, whatever it looks like.
    ToolRun named = fli(dir, "check -- --version");
    EXPECT_EQ(named.status, 1);
    EXPECT_TRUE(has(named.err, "--version: Can't find file")) << named.err;
}

std::string read_file(const std::string& path)
{
    // A file that does not open gives an empty text, in which the callers' searches find nothing
    // and so fail.
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(FliTruth, ProgramsManualPagesAndPkgConfigGiveOneVersion)
{
    const std::string version = TANDEMIX_VERSION;
    // The format is checked first, as every comparison below uses this string.
    ASSERT_TRUE(std::regex_match(version, std::regex("[0-9]+\\.[0-9]+\\.[0-9]+"))) << version;
    for (const char* page : {"man/fli.1", "man/tandemix.1"}) {
        // Kept in a variable because the match holds positions inside the text, not copies.
        std::string text = read_file(std::string(TANDEMIX_SOURCE_DIR) + "/" + page);
        std::smatch m;
        // Finds the title line of the page at the start of the text or after a line break, and
        // takes the version from behind the word Tandemix in its last quoted field.
        ASSERT_TRUE(std::regex_search(text, m,
                                      std::regex("(?:^|\n)\\.TH \\S+ 1 \"[^\"]*\" \"Tandemix "
                                                 "([^\"]*)\"")))
            << page;
        EXPECT_EQ(m[1].str(), version) << page;
    }
    for (const char* module : {"tandemix.pc", "tandemix-host.pc"}) {
        // These files are read from the build folder, while the manual pages come from the source
        // folder.
        std::string text = read_file(std::string(TANDEMIX_BINARY_DIR) + "/" + module);
        std::smatch m;
        // The line break in front ties the match to the start of a line, so the word inside a
        // description does not count.
        ASSERT_TRUE(std::regex_search(text, m, std::regex("\nVersion: (\\S+)"))) << module;
        EXPECT_EQ(m[1].str(), version) << module;
    }
    test::TempDir dir;
    EXPECT_EQ(fli(dir, "--version").out, "fli " + version + "\n");
    // The fli helper runs only the tool, so the player goes through the shell with its output sent
    // to a file. A status of 0 is required before that file is read.
    std::string player = std::string(TANDEMIX_PLAYER) + " --version >" + dir.file("v.txt");
    ASSERT_EQ(std::system(player.c_str()), 0);
    EXPECT_EQ(dir.read("v.txt"), "tandemix " + version + "\n");
}

} // namespace
} // namespace tandemix
