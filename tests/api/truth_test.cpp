// SPDX-License-Identifier: MIT
// One truth about every file: `fli check` and `fli info`, the API's check()
// and info(), and the Python module's check() and info() give the same
// verdict (ok, plays, unplayable at the same frame, or not read at all, in the
// same words) and the same problems. The table is one folder, which each of
// the three reads whole: files made by the tests' builders (FLI, FLC, a voice
// and other kinds that are no animation), the FLC corpus of every variant and
// kind of damage (tests/anim_flc/corpus), the walk fuzz target's seeds, and
// the shared samples where this clone has them. Each also says of a file the
// same variant lines and, API and module, the same quirks.
#include "anim_flc/flc.h"
#include "tandemix/fli.hpp"
#include "tests/anim_flc/flc_builder.h"
#include "tests/fuzz/inputs.h"
#include "tests/support/fli_builder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/voc_builder.h"
#include "tests/tools/fli_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tandemix {
namespace {

namespace fs = std::filesystem;
using test::has;
using test::lines_of;

// What one of the three says of a file.
struct Said {
    std::string verdict; // "ok", "plays", "unplayable" or "unread"
    // ok and plays: the check's line without the name ("plays, FLC, 1 frame,
    // no ring frame; 3 problems"); unplayable: where the pass fails ("frame 4
    // (the ring frame)"); unread: the error's words.
    std::string line;
    std::vector<std::string> check_problems;
    std::vector<std::string> info_problems;
    std::vector<std::string> variant; // info's "variant:" lines
    std::vector<std::string> quirks;  // API and module only
};

test::FliFile good_fli()
{
    test::FliFile f;
    f.add(test::fli_frame({test::fli_color({{0, {{1, 2, 3}}}}), test::fli_black()}));
    f.add(test::fli_marker(1)).add(test::fli_marker(0));
    return f;
}

std::string text(const test::FlcBytes& bytes)
{
    return {bytes.begin(), bytes.end()};
}

// The built part of the table: name and bytes.
std::map<std::string, std::string> built_files()
{
    std::map<std::string, std::string> files;
    files["good.fli"] = good_fli().bytes();
    test::FliFile f = good_fli();
    f.size = 1000;
    files["header-size-wrong.fli"] = f.bytes();
    f = good_fli();
    f.flags = 0;
    files["unfinished.fli"] = f.bytes();
    f = good_fli();
    f.frames = 0;
    files["frames-0.fli"] = f.bytes();
    f = good_fli();
    f.ring = false;
    files["no-ring.fli"] = f.bytes();
    f = good_fli();
    f.frames = 2;
    f.add(test::fli_marker(2));
    files["after-ring.fli"] = f.bytes();
    files["tail.fli"] = good_fli().bytes() + "abcde";
    files["header-alone.fli"] = good_fli().bytes().substr(0, 128);
    f = test::FliFile();
    f.add(test::fli_marker(1))
        .add(test::fli_frame({}, {.chunks = {}, .size = {}, .magic = 0x1234}));
    f.add(test::fli_marker(0));
    files["damaged.fli"] = f.bytes();
    f = test::FliFile();
    f.add(test::fli_frame({test::fli_black(), test::fli_chunk(14, {1, 2})}));
    f.add(test::fli_marker(0));
    files["other-kind.fli"] = f.bytes();

    const std::vector<test::FlcBytes> flc = {test::flc_frame({test::flc_chunk(13, {})}),
                                             test::flc_marked_frame(1), test::flc_marked_frame(2),
                                             test::flc_marked_frame(3)};
    files["good.flc"] = text(test::flc_file(8, 6, flc, 3));
    files["no-ring.flc"] = text(test::flc_file(8, 6, {flc[0], flc[1], flc[2]}, 3));
    files["cut.flc"] = text(test::flc_file(8, 6, {flc[0], flc[1]}, 3));
    files["after-ring.flc"] = text(test::flc_file(8, 6, flc, 2));
    files["tail.flc"] = text(test::flc_file(8, 6, flc, 3)) + "abc";
    test::FlcBytes short_last = test::flc_file(8, 6, {flc[0], flc[1], flc[2]}, 3);
    short_last.pop_back(); // the last record runs past the file's end
    files["named-fli.fli"] = text(short_last);
    files["damaged.flc"] = text(test::flc_file(8, 6, {flc[0], test::flc_damaged(flc[1])}, 1));
    test::FlcBytes deep = test::flc_file(8, 6, flc, 3);
    deep[12] = 16;
    files["depth-16.flc"] = text(deep);

    files["voice.fli"] = test::VocBuilder().sound(156, 0, test::Bytes(64, 128)).terminator().str();
    files["wave.fli"] = std::string("RIFF\x24\0\0\0WAVEfmt ", 16) + std::string(28, '\0');
    files["picture.fli"] = std::string("\x89PNG\r\n\x1A\n", 8) + std::string(120, '\0');
    files["words.fli"] = "hello";
    return files;
}

// A Python program that says what the module says of every file named on
// its standard input, in the lines that said_by_module() reads.
constexpr const char* MODULE_SCRIPT = R"(import sys
import tandemix

for path in sys.stdin.read().splitlines():
    print("= " + path)
    try:
        found = tandemix.info(path)
        print("info")
        for p in found["problems"]:
            print("ip " + p)
        for v in found["variant"]:
            print("iv " + v)
        for q in found["quirks"]:
            print("iq " + q)
    except tandemix.FliError as error:
        print("unread " + str(error))
        continue
    try:
        checked = tandemix.check(path)
        print("check %s %s" % (checked.verdict, checked))
        problems = checked.problems
    except tandemix.FliError as error:
        print("check unplayable " + str(error))
        problems = error.problems
    for p in problems:
        print("cp " + p)
)";

// Where an error's what() ("PATH: frame 3: File too short (...)") says the
// pass fails.
std::string failed_where(const std::string& what, const std::string& path)
{
    std::string rest = what.substr(std::min(what.size(), path.size() + 2));
    return rest.substr(0, rest.find(": "));
}

// The lines under `fli info`'s "  NAME:" (indented by 4), up to the next of 2.
std::vector<std::string> section(const std::string& text, const std::string& name)
{
    std::vector<std::string> found;
    bool in = false;
    for (const std::string& line : lines_of(text)) {
        if (line.rfind("    ", 0) == 0) {
            if (in) {
                found.push_back(line.substr(4));
            }
        } else {
            in = line.rfind("  " + name + ":", 0) == 0;
        }
    }
    return found;
}

std::vector<std::string> indented(const std::string& text, const std::string& indent)
{
    std::vector<std::string> found;
    for (const std::string& line : lines_of(text)) {
        if (line.rfind(indent, 0) == 0 && line.size() > indent.size() &&
            line[indent.size()] != ' ') {
            found.push_back(line.substr(indent.size()));
        }
    }
    return found;
}

Said said_by_tool(const test::TempDir& dir, const std::string& path)
{
    Said s;
    test::ToolRun info = test::fli(dir, "info " + path);
    test::ToolRun check = test::fli(dir, "check " + path);
    if (info.status != 0) {
        s.verdict = "unread";
        const std::string lead = "fli info: " + path + ": ";
        s.line = lines_of(info.err).empty() ? "" : lines_of(info.err)[0].substr(lead.size());
        EXPECT_EQ(check.status, 1) << path;
        EXPECT_EQ(check.err, "fli check: " + path + ": " + s.line + "\n") << path;
        return s;
    }
    s.info_problems = section(info.out, "problems");
    s.variant = section(info.out, "variant");
    s.check_problems = indented(check.status == 1 ? check.err : check.out, "  ");
    std::string first = lines_of(check.status == 1 ? check.err : check.out).at(0);
    if (!first.empty() && first.back() == ':') {
        first.pop_back();
    }
    if (check.status == 1) {
        s.verdict = "unplayable";
        s.line = failed_where(first, "fli check: " + path);
    } else {
        s.verdict = check.status == 0 ? "ok" : "plays";
        s.line = first.substr(path.size() + 2);
    }
    return s;
}

Said said_by_api(const std::string& path)
{
    Said s;
    try {
        const FliInfo found = info(path);
        s.info_problems = found.problems;
        s.variant = found.variant;
        s.quirks = found.quirks;
    } catch (const FliError& e) {
        s.verdict = "unread";
        s.line = e.what();
        return s;
    }
    try {
        FliCheck checked = check(path);
        s.verdict = checked.verdict == FliVerdict::ok ? "ok" : "plays";
        s.line = checked.summary();
        s.check_problems = checked.problems;
    } catch (const FliError& e) {
        s.verdict = "unplayable";
        s.line = failed_where(e.what(), path);
        s.check_problems = e.problems();
    }
    return s;
}

std::map<std::string, Said> said_by_module(const test::TempDir& dir,
                                           const std::vector<std::string>& paths)
{
    std::string names;
    for (const std::string& p : paths) {
        names += p + "\n";
    }
    dir.write("names.txt", names);
    dir.write("module.py", MODULE_SCRIPT);
    int status = -1;
    std::string out = test::shell(dir,
                                  std::string(TANDEMIX_MODULE_PYTHON) + " " +
                                      dir.file("module.py") + " <" + dir.file("names.txt"),
                                  &status);
    EXPECT_EQ(status, 0) << dir.read("shell.err");
    std::map<std::string, Said> said;
    Said* now = nullptr;
    std::string path;
    for (const std::string& line : lines_of(out)) {
        const std::string word = line.substr(0, line.find(' '));
        const std::string rest = line.substr(std::min(line.size(), word.size() + 1));
        if (word == "=") {
            path = rest;
            now = &said[path];
        } else if (now == nullptr) {
            ADD_FAILURE() << "a line before the first file: " << line;
        } else if (word == "unread") {
            now->verdict = "unread";
            now->line = rest;
        } else if (word == "ip") {
            now->info_problems.push_back(rest);
        } else if (word == "iv") {
            now->variant.push_back(rest);
        } else if (word == "iq") {
            now->quirks.push_back(rest);
        } else if (word == "cp") {
            now->check_problems.push_back(rest);
        } else if (word == "check") {
            now->verdict = rest.substr(0, rest.find(' '));
            const std::string told = rest.substr(now->verdict.size() + 1);
            now->line = now->verdict == "unplayable" ? failed_where(told, path) : told;
        }
    }
    return said;
}

TEST(OneTruth, ToolApiAndModuleGiveTheSameVerdictAndProblemsOfEveryFile)
{
    test::TempDir dir;
    const std::string table = dir.file("table");
    fs::create_directory(table);
    for (const auto& [name, bytes] : built_files()) {
        dir.write("table/" + name, bytes);
    }
    std::size_t seeds = 0;
    for (const fuzz::StoredInput& in : fuzz::stored_inputs(TANDEMIX_SOURCE_DIR, "fuzz_walk")) {
        dir.write("table/seed-" + fs::path(in.path).filename().string(),
                  std::string(in.bytes.begin(), in.bytes.end()));
        ++seeds;
    }
    EXPECT_GT(seeds, 0u);
    std::size_t corpus = 0;
    for (const fs::directory_entry& e :
         fs::directory_iterator(std::string(TANDEMIX_SOURCE_DIR) + "/tests/anim_flc/corpus")) {
        const std::string ext = e.path().extension().string();
        if (ext == ".flc" || ext == ".fli" || ext == ".dat") {
            fs::copy_file(e.path(), table + "/corpus-" + e.path().filename().string());
            ++corpus;
        }
    }
    EXPECT_GT(corpus, 0u);
    const std::string shared = test::shared_dir();
    if (shared.empty()) {
        std::printf("no shared sample folder (../shared): built files and seeds only\n");
    } else {
        for (const char* folder : {"fli", "flc"}) {
            for (const fs::directory_entry& e : fs::directory_iterator(shared + "/" + folder)) {
                if (e.path().extension() == ".fli" || e.path().extension() == ".flc") {
                    fs::create_symlink(e.path(), table + "/shared-" + folder + "-" +
                                                     e.path().filename().string());
                }
            }
        }
    }
    // The table: the folder's listing.
    std::vector<std::string> paths;
    for (const fs::directory_entry& e : fs::directory_iterator(table)) {
        paths.push_back(e.path().string());
    }
    std::sort(paths.begin(), paths.end());

    std::map<std::string, Said> module;
#ifdef TANDEMIX_MODULE_PYTHON
    module = said_by_module(dir, paths);
    EXPECT_EQ(module.size(), paths.size());
#else
    std::printf("the module's column is not run: this build has no Python module\n");
#endif
    std::map<std::string, int> verdicts;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const Said tool = said_by_tool(dir, path);
        const Said api = said_by_api(path);
        ++verdicts[tool.verdict];
        EXPECT_EQ(api.verdict, tool.verdict) << api.line << " / " << tool.line;
        if (tool.verdict == "unread") {
            // The API's words hold the tool's reason: "PATH: Not correct type
            // of file (a Creative Voice File, not an animation)". Where the
            // tool gives the reader's message before it ("Not an FLC or FLI
            // file: an FLC file of ..."), the API gives its FliCode's.
            const std::size_t colon = tool.line.find(": ");
            const std::string reason =
                colon == std::string::npos ? tool.line : tool.line.substr(colon + 2);
            EXPECT_TRUE(has(api.line, path + ": ")) << api.line;
            EXPECT_TRUE(has(api.line, reason)) << api.line << " / " << tool.line;
        } else {
            EXPECT_EQ(api.line, tool.line);
            EXPECT_EQ(tool.check_problems, tool.info_problems);
            EXPECT_EQ(api.check_problems, tool.check_problems);
            EXPECT_EQ(api.info_problems, tool.info_problems);
            EXPECT_EQ(api.variant, tool.variant);
        }
        if (module.count(path) != 0) {
            const Said& m = module[path];
            EXPECT_EQ(m.verdict, api.verdict) << m.line;
            EXPECT_EQ(m.line, api.line);
            EXPECT_EQ(m.check_problems, api.check_problems);
            EXPECT_EQ(m.info_problems, api.info_problems);
            EXPECT_EQ(m.variant, api.variant);
            EXPECT_EQ(m.quirks, api.quirks);
        }
    }
    // The table holds every kind of verdict.
    for (const char* kind : {"ok", "plays", "unplayable", "unread"}) {
        EXPECT_GT(verdicts[kind], 0) << kind;
    }
}

} // namespace
} // namespace tandemix
