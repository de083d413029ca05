// SPDX-License-Identifier: MIT
// Every frame as an independent decoder (ffmpeg) sees it: the reference
// decodes in tests/anim/data/ (made by make_reference.sh) against the reader's
// frames, ring frame included, on a memory screen that starts black.
#include "anim/reader.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "tests/anim/anim_fixture.h"
#include "tests/anim/interop_samples.h"
#include "tests/support/frame_hash.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tandemix {
namespace {

// One frame as two hash strings, of its pixel indices and of its palette. The reference files and
// the reader's output both end up in this form, so compare() can match them by position.
struct Reference {
    std::string indices, palette;
};

std::vector<Reference> load_reference(const std::string& name)
{
    std::ifstream in(std::string(TANDEMIX_SOURCE_DIR) + "/tests/anim/data/" + name + ".ref");
    std::vector<Reference> frames;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        int number = 0;
        Reference r;
        // The frame number is read only to get past it; the order of the lines decides which frame
        // a hash belongs to.
        fields >> number >> r.indices >> r.palette;
        frames.push_back(r);
    }
    // A missing file also ends here, with an empty list, which compare() reports.
    return frames;
}

// Reads every record of the file onto a memory screen; the frames' hashes.
std::vector<Reference> decode_all(test::AnimFixture& f, FarPtr path, std::string& failure)
{
    std::vector<Reference> frames;
    LocalRecord<AnimHeader> header;
    ResultCode handle = anim_open(path, header.far());
    if (handle < 0) {
        failure = "open failed";
        return frames;
    }
    // Seeking to the end yields the file length. The loop runs to that position and not to a frame
    // count, which is how the ring frame gets read too.
    std::int32_t end = sys_seek(handle, 0, 2);
    sys_seek(handle, 128, 0);
    // Cleared once, before the first frame only: later frames may change just part of the picture
    // and build on what is there.
    f.fill(0, 0);
    while (sys_tell(handle) < end) {
        ResultCode r = anim_read_frame(handle, f.screen(), 0);
        if (r != RC_OK) {
            failure = "frame " + std::to_string(frames.size() + 1) + " gave " + std::to_string(r);
            // Leaves the loop without returning, so that the handle is still closed.
            break;
        }
        std::string pal = test::palette_8bit(f.palette());
        frames.push_back(
            {test::fnv1a64_hex(f.pixels(), 64000),
             test::fnv1a64_hex(reinterpret_cast<const std::uint8_t*>(pal.data()), 768)});
    }
    sys_close(handle);
    return frames;
}

void compare(const std::string& name, test::AnimFixture& f, FarPtr path)
{
    std::vector<Reference> expected = load_reference(name);
    ASSERT_FALSE(expected.empty()) << name << ": no reference decode in tests/anim/data";
    std::string failure;
    std::vector<Reference> got = decode_all(f, path, failure);
    // Does not stop the test, so the reason is printed before the frame count below fails.
    EXPECT_EQ(failure, "") << name;
    // Must stop on a mismatch, since the loop indexes both lists with one counter.
    ASSERT_EQ(got.size(), expected.size()) << name << ": frames decoded";
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].indices, expected[i].indices) << name << " frame " << i + 1 << ": indices";
        EXPECT_EQ(got[i].palette, expected[i].palette) << name << " frame " << i + 1 << ": palette";
    }
}

TEST(Interop, BuiltSamplesDecodeAsFfmpegDecodesThem)
{
    for (const test::InteropSample& sample : test::interop_samples()) {
        // A new fixture for each sample keeps one file's state out of the next.
        test::AnimFixture f;
        compare(sample.name, f, f.file(sample.name + ".fli", sample.bytes));
    }
}

TEST(Interop, SharedSamplesDecodeAsFfmpegDecodesThem)
{
    std::string shared = test::shared_dir();
    if (shared.empty()) {
        GTEST_SKIP() << "no shared sample folder (../shared/fli) in this clone";
    }
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(shared + "/fli")) {
        if (entry.path().extension() != ".fli")
            continue;
        test::AnimFixture f;
        // The stem picks the reference: a.fli needs a.ref, and a shared file without one fails.
        compare(entry.path().stem().string(), f, f.t().text(entry.path().string()));
        ++files;
    }
    // A folder without any .fli file must not pass as a success.
    EXPECT_GT(files, 0);
}

} // namespace
} // namespace tandemix
