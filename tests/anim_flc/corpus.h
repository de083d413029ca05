// SPDX-License-Identifier: MIT
// The corpus of small files, one for each variant that anim_flc/ reads and
// each kind of damage that real files show, built by the tests' builder and
// kept in tests/anim_flc/corpus/ with their frame checksums
// (tests/anim_flc/corpus/make_corpus.cpp writes both).
#pragma once

#include "anim_flc/flc.h"
#include "tests/anim_flc/flc_builder.h"

#include <string>
#include <vector>

namespace tandemix::test {

struct CorpusFile {
    std::string name; // its file name in the corpus
    FlcBytes bytes;
    // ffmpeg's name of the file's own pixel format where ffmpeg decodes it
    // as anim_flc/ does (pal8, rgb555le, ...), or "" where it does not:
    // sizes above 4096, a record cut by the file's end, a size taken from frame 1.
    std::string ffmpeg;
    std::string about; // what it holds, for the corpus's README
};

std::vector<CorpusFile> corpus_files();

// The file opened with every variant taken (deep pixels, zero sides).
flc::Result open_every_variant(const FlcBytes& bytes, flc::File& file);

// The checksums of the file as anim_flc/ reads it, one line each: its
// quirks; per frame record read, its number, duration in microseconds, the
// MD5 of its picture as RGB (flc::rgb24) and of its sound ("-" without);
// the stamp's size and MD5 where frame 1 has one; how the walk ended.
std::string corpus_checksums(const FlcBytes& bytes);

} // namespace tandemix::test
