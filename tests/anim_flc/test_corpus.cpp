// SPDX-License-Identifier: MIT
// The corpus kept in tests/anim_flc/corpus/: the generator still makes the
// same bytes, the library still reads them to the checksums kept beside
// them, and the folder holds nothing else.
#include "tests/anim_flc/corpus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace tandemix {
namespace {

std::string corpus_folder()
{
    return std::string(TANDEMIX_SOURCE_DIR) + "/tests/anim_flc/corpus/";
}

std::string read_all(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FlcCorpus, KeptFilesAreTheGeneratorsAndReadToTheirChecksums)
{
    const std::string folder = corpus_folder();
    std::set<std::string> expected = {"make_corpus.cpp", "index.txt"};
    std::string index;
    for (const test::CorpusFile& f : test::corpus_files()) {
        SCOPED_TRACE(f.name);
        expected.insert(f.name);
        expected.insert(f.name + ".framemd5");
        const std::string kept = read_all(folder + f.name);
        EXPECT_TRUE(kept == std::string(f.bytes.begin(), f.bytes.end()))
            << "the generator makes other bytes: run make_flc_corpus (tests/README.md)";
        const std::string sums = read_all(folder + f.name + ".framemd5");
        EXPECT_EQ(test::corpus_checksums(test::FlcBytes(kept.begin(), kept.end())), sums);
        index += f.name + "\t" + (f.ffmpeg.empty() ? "-" : f.ffmpeg) + "\t" + f.about + "\n";
    }
    EXPECT_EQ(read_all(folder + "index.txt"), index);
    std::set<std::string> present;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        present.insert(entry.path().filename().string());
    }
    EXPECT_EQ(present, expected);
}

} // namespace
} // namespace tandemix
