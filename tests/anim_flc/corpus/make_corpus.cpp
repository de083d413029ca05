// SPDX-License-Identifier: MIT
// Writes the corpus into FOLDER (tests/anim_flc/corpus/ in the tree): each
// file, its NAME.framemd5 checksums as anim_flc/ reads it, and index.txt
// (name, whether ffmpeg is compared, what it holds). test_flc checks that the
// files kept are the ones this writes and that their checksums hold.
//   build/default/tests/anim_flc/make_flc_corpus tests/anim_flc/corpus
#include "tests/anim_flc/corpus.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_flc_corpus FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::string index;
    bool ok = true;
    const auto write = [&](const std::string& name, const char* data, std::size_t size) {
        std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(data, static_cast<std::streamsize>(size));
        ok = ok && static_cast<bool>(out);
    };
    for (const tandemix::test::CorpusFile& f : tandemix::test::corpus_files()) {
        write(f.name, reinterpret_cast<const char*>(f.bytes.data()), f.bytes.size());
        const std::string sums = tandemix::test::corpus_checksums(f.bytes);
        write(f.name + ".framemd5", sums.data(), sums.size());
        index += f.name + "\t" + (f.ffmpeg.empty() ? "-" : f.ffmpeg) + "\t" + f.about + "\n";
    }
    write("index.txt", index.data(), index.size());
    if (!ok) {
        std::fprintf(stderr, "make_flc_corpus: cannot write into %s\n", folder.c_str());
        return 1;
    }
    return 0;
}
