// SPDX-License-Identifier: MIT
#include "web/flc_show.h"

#include <array>
#include <cstdio>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace tandemix::web {

namespace {

// Reads files through stdio, either just far enough to test for the FLC magic or whole, for
// flc::open_bytes to parse. Both functions hold the stream in a FileHandle, which closes it on
// every return and does nothing when fopen failed. The bytes are moved on to the parser, so no
// stream stays open behind a flc::File.
struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, CloseFile>;

} // namespace

bool is_flc_file(const char* path)
{
    FileHandle in(std::fopen(path, "rb"));
    std::array<std::uint8_t, 6> head{};
    if (!in || std::fread(head.data(), 1, head.size(), in.get()) != head.size()) {
        return false;
    }
    // Low byte first: 12h then AFh gives AF12h.
    return (head[4] | head[5] << 8) == flc::FLC_MAGIC;
}

flc::Result open_flc(const char* path, flc::File& file)
{
    FileHandle in(std::fopen(path, "rb"));
    if (!in) {
        return flc::Result::NOT_FOUND;
    }
    // One allocation of a regular file's size, then reads to its end (a file
    // that grows meanwhile is read whole too).
    std::vector<std::uint8_t> bytes;
    struct stat st {};
    if (::fstat(::fileno(in.get()), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(st.st_size));
    }
    std::array<std::uint8_t, 65536> block{};
    std::size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), in.get())) > 0) {
        bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
    }
    // fread returns 0 at the end and on an error alike; without this test a partly read file would
    // be parsed as whole.
    if (std::ferror(in.get()) != 0) {
        return flc::Result::NOT_FOUND;
    }
    return flc::open_bytes(std::move(bytes), file);
}

} // namespace tandemix::web
