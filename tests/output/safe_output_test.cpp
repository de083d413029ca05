// SPDX-License-Identifier: MIT
// SafeOutput on its own, for what the tool's and the API's tests reach only
// in part: the permissions the new file gets under each rule and form, an
// unfinished output leaving its target as it was, and the writers' exclusive
// creates failing on a link planted at the temporary name.
#include "output/safe_output.h"
#include "tests/support/temp_dir.h"

#include "anim_flc/flc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tandemix {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names(const test::TempDir& dir)
{
    std::vector<std::string> all;
    for (const auto& e : fs::directory_iterator(dir.path()))
        all.push_back(e.path().filename().string());
    std::sort(all.begin(), all.end());
    return all;
}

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
    int flags = made ? O_WRONLY | O_TRUNC : O_WRONLY | O_CREAT | O_EXCL;
    int fd = ::open(output.temp().c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return ::close(fd) == 0 && whole;
}

// A known umask for each test: a new file is 0644.
class SafeOutputTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = ::umask(022); }
    void TearDown() override { ::umask(saved_); }

private:
    mode_t saved_ = 0;
};

enum class Target { NONE, REGULAR, LINK, DANGLING_LINK };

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
        {"a link lending its file's permissions", Target::LINK, {}, 0600},
        {"a link, the file made here", Target::LINK, {.make_file = true}, 0600},
        {"a link replaced as a new file", Target::LINK, {.mode_through_links = false}, 0644},
        {"a dangling link", Target::DANGLING_LINK, {}, 0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string out = dir.file("out.fli");
        std::vector<std::string> after = {"out.fli"};
        if (c.target == Target::REGULAR) {
            dir.write("out.fli", "old");
            ::chmod(out.c_str(), 0604);
        } else if (c.target == Target::LINK || c.target == Target::DANGLING_LINK) {
            if (c.target == Target::LINK) {
                dir.write("kept.fli", "old");
                ::chmod(dir.file("kept.fli").c_str(), 0600);
                after.insert(after.begin(), "kept.fli");
            }
            fs::create_symlink("kept.fli", out);
        }
        SafeOutput output(out, c.rules);
        ASSERT_FALSE(output.problem()) << output_text(output.problem());
        ASSERT_TRUE(write_temp(output, c.rules.make_file, "new"));
        ASSERT_FALSE(output.commit());
        EXPECT_TRUE(S_ISREG(mode_of(out)));
        EXPECT_EQ(mode_of(out) & 07777, c.mode);
        EXPECT_EQ(dir.read("out.fli"), "new");
        if (c.target == Target::LINK) {
            EXPECT_EQ(dir.read("kept.fli"), "old");
            EXPECT_EQ(mode_of(dir.file("kept.fli")) & 07777, 0600u);
        }
        EXPECT_EQ(names(dir), after) << "no temporary file";
    }
}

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
            SafeOutput output(dir.file("out.fli"), {.make_file = c.make_file});
            ASSERT_FALSE(output.problem()) << output_text(output.problem());
            // Made here: there and empty; else the name is free for the
            // writer's exclusive create.
            EXPECT_EQ(fs::exists(output.temp()), c.make_file);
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

TEST_F(SafeOutputTest, ALinkPlantedAtTheTemporaryNameIsNotWrittenThrough)
{
    struct Writer {
        const char* name;
        bool (*create)(const std::string& path); // true when it made a file there
    } const writers[] = {
        {"fopen's \"x\" (PNG pictures)",
         [](const std::string& path) {
             std::FILE* f = std::fopen(path.c_str(), "wbx");
             return f != nullptr && std::fclose(f) == 0;
         }},
        {"flc::create, exclusive (FLC files)",
         [](const std::string& path) {
             flc::Writer writer;
             flc::Result r = flc::create(path, writer, 4, 4, 10, true);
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
        EXPECT_EQ(names(dir), (std::vector<std::string>{"out.fli", "victim"}));
    }
}

} // namespace
} // namespace tandemix
