// SPDX-License-Identifier: MIT
// fli info [--summary] FILE...: header fields, frame records, chunk
// statistics, problems.
#include "tools/fli/command.h"
#include "tools/fli/tool_machine.h"
#include "walk/flc_walk.h"
#include "walk/fli_walk.h"

#include <cstdio>
#include <map>

namespace tandemix::fli {

namespace {

// Walks each file named on the command line and prints its header, its frame records with their
// chunks, totals by chunk kind and the problems found. run reads the options, then is_flc_variant
// sends a file either through walk_flc to print_flc or through walk_file to print_file. On the
// second way walk_flc reads the file as well, for the variant lines alone. Both printers add up
// chunk counts and bytes while they go through the records, so the totals are the same with
// --summary. A file that cannot be read gets a line on standard error, and the next one follows.
constexpr const char* USAGE = "[--summary] FILE...";

// One speed step: 65/256 of a BIOS tick of 65,536 / 1,193,182 seconds.
constexpr double STEP_MS = 65.0 / 256.0 * 65536.0 / 1193182.0 * 1000.0;

// "BRUN", or "kind 14" for one the decoder passes over.
std::string kind_text(std::uint16_t type)
{
    return chunk_known(type) ? chunk_name(type) : "kind " + std::to_string(type);
}

void print_variant(const std::vector<std::string>& lines);

// `read`: the host-side reader's walk of the same file, for its variant lines.
void print_file(const std::string& path, const FileInfo& f, const FlcFileInfo& read, bool summary)
{
    const AnimHeader& h = f.header;
    std::printf("%s\n", path.c_str());
    std::printf("  size %u (file %lld bytes), frames %u, %u x %u, depth %u, flags %u\n", h.size,
                static_cast<long long>(f.file_bytes), h.frames, h.width, h.height, h.depth,
                h.flags);
    // A speed of 5 shows as 5 * 13.946 = 69.7 ms; 0 or less shows as 0.0.
    std::printf("  speed %d (%.1f ms a frame)\n", h.speed, h.speed > 0 ? h.speed * STEP_MS : 0.0);
    if (!summary) {
        std::printf("  frame     offset   size  chunks\n");
    }
    // Both maps get the same keys, and std::map keeps them in rising order of the kind's number,
    // which is the order of the totals line.
    std::map<std::uint16_t, std::uint64_t> kinds;
    std::map<std::uint16_t, std::uint64_t> kind_bytes;
    for (std::size_t i = 0; i < f.frames.size(); ++i) {
        const FrameInfo& fr = f.frames[i];
        // i counts from 0, so the record at index h.frames is the first after the counted ones:
        // with 10 frames it is printed as 11r. A count of 0 marks none, or the first record would
        // pass for the ring.
        bool ring = h.frames != 0 && i == h.frames;
        if (!summary) {
            std::printf("  %5zu%s %9u %6u  %6d", i + 1, ring ? "r" : " ", fr.offset, fr.size,
                        fr.chunks_field);
        }
        for (const ChunkInfo& c : fr.chunks) {
            if (!summary) {
                // c is a reference into fr.chunks, so its address tells whether it is the first; a
                // copy would never match, and the wider gap after the count would be lost.
                std::printf("%s%s(%u)", &c == &fr.chunks.front() ? "  " : " ",
                            kind_text(c.type).c_str(), c.size);
            }
            ++kinds[c.type];
            kind_bytes[c.type] += c.size;
        }
        if (!summary) {
            std::printf("\n");
        }
    }
    if (summary) {
        std::printf("  %s\n", counted(f.frames.size(), "frame record").c_str());
    }
    // The mark in the list goes by position alone; here the record must also have been read. The
    // size test comes before the index, which could otherwise run past the end.
    bool ring = h.frames != 0 && f.frames.size() > h.frames && f.frames[h.frames].read == RC_OK;
    std::printf("  ring frame: %s\n", ring ? "present" : "absent");
    // When the host-side reader could not open the file, the variant lines are left out and the
    // rest is printed as usual.
    if (read.open == flc::Result::OK) {
        print_variant(variant_lines(read));
    }
    std::printf("  chunks:");
    if (kinds.empty())
        std::printf(" none");
    for (const auto& [type, count] : kinds) {
        std::printf(" %s %llu (%s)", kind_text(type).c_str(),
                    static_cast<unsigned long long>(count),
                    counted(kind_bytes[type], "byte").c_str());
    }
    std::printf("\n");
    std::vector<std::string> problems = problem_lines(f);
    if (problems.empty()) {
        std::printf("  problems: none\n");
    } else {
        std::printf("  problems: %zu\n", problems.size());
    }
    for (const std::string& p : problems)
        std::printf("    %s\n", p.c_str());
}

// The chunk totals and the problems, in the form of an FLI file's.
void print_totals(const std::map<std::uint16_t, std::uint64_t>& kinds,
                  std::map<std::uint16_t, std::uint64_t>& kind_bytes,
                  const std::vector<std::string>& problems)
{
    std::printf("  chunks:");
    if (kinds.empty())
        std::printf(" none");
    // operator[] may insert, so kind_bytes cannot be const here; print_flc fills it with the keys
    // of kinds, so nothing is added.
    for (const auto& [type, count] : kinds) {
        std::printf(" %s %llu (%s)", flc_kind_text(type).c_str(),
                    static_cast<unsigned long long>(count),
                    counted(kind_bytes[type], "byte").c_str());
    }
    std::printf("\n");
    if (problems.empty()) {
        std::printf("  problems: none\n");
    } else {
        std::printf("  problems: %zu\n", problems.size());
    }
    for (const std::string& p : problems)
        std::printf("    %s\n", p.c_str());
}

// What the host-side reader found beyond the textbook format: "variant:
// none", or "variant:" and a line each.
void print_variant(const std::vector<std::string>& lines)
{
    std::printf("  variant:%s\n", lines.empty() ? " none" : "");
    for (const std::string& line : lines) {
        std::printf("    %s\n", line.c_str());
    }
}

// An FLC file through anim_flc/: its header's fields, speed in milliseconds and
// frame offsets, and a line for every record as for FLI.
void print_flc(const std::string& path, const FlcFileInfo& f, bool summary)
{
    const flc::Header& h = f.header;
    std::printf("%s\n", path.c_str());
    std::printf("  FLC, size %u (file %lld bytes), frames %u, %u x %u, depth %u, flags %u\n",
                h.size, static_cast<long long>(f.file_bytes), h.frames, h.width, h.height, h.depth,
                h.flags);
    // Already in milliseconds, so STEP_MS is not applied.
    std::printf("  speed %u ms, frame 1 at %u, frame 2 at %u\n", h.speed, h.frame1, h.frame2);
    if (!summary) {
        std::printf("  frame     offset   size  chunks\n");
    }
    std::map<std::uint16_t, std::uint64_t> kinds;
    std::map<std::uint16_t, std::uint64_t> kind_bytes;
    std::size_t records = 0;
    for (std::size_t i = 0; i < f.frames.size(); ++i) {
        const FlcFrameInfo& fr = f.frames[i];
        // A record that was not read is neither listed nor counted, but i still moves on, so the
        // numbers shown are positions in f.frames. Of three records with the second unread, 1 and
        // 3 are listed and records ends as 2.
        if (fr.read != flc::Result::OK) {
            continue;
        }
        ++records;
        bool ring = h.frames != 0 && i == h.frames;
        if (!summary) {
            std::printf("  %5zu%s %9u %6u  %6u", i + 1, ring ? "r" : " ", fr.report.offset,
                        fr.report.size, fr.report.chunks);
        }
        for (const flc::ChunkReport& c : fr.report.chunk_list) {
            if (!summary) {
                std::printf("%s%s(%u)", &c == &fr.report.chunk_list.front() ? "  " : " ",
                            flc_kind_text(c.kind).c_str(), c.size);
            }
            ++kinds[c.kind];
            kind_bytes[c.kind] += c.size;
        }
        if (!summary) {
            std::printf("\n");
        }
    }
    if (summary) {
        std::printf("  %s\n", counted(records, "frame record").c_str());
    }
    // Taken from the walk's own finding, not worked out from the records as in print_file.
    std::printf("  ring frame: %s\n", f.ring ? "present" : "absent");
    print_variant(variant_lines(f));
    print_totals(kinds, kind_bytes, problem_lines(f));
}

int run(const std::vector<std::string>& args)
{
    // Comes before the arguments are checked, because "fli help info" calls run with --help alone,
    // without a file.
    if (wants_help(args)) {
        std::printf("usage: fli info %s\n\nPrints each file's header fields, the speed in "
                    "milliseconds, every frame record\n(offset, size, chunk count and chunks; "
                    "'r' marks the ring frame), whether the\nring frame is present, chunk "
                    "statistics and the problems found (the same\nproblems as fli check). FLC "
                    "files (magic 0xAF12 or 0xAF44) are read "
                    "through the FLC\nreader: their speed is in milliseconds, and the header's "
                    "frame 1 and frame 2\noffsets are shown. Under \"variant:\" come what the "
                    "host-side reader finds\nbeyond the textbook format (for FLI files too): deep "
                    "pixels and the guess taken\nwhere two readings fit, the header's bytes "
                    "88-127 in hex when not all 0,\nrecords beyond the count, sound (records, "
                    "rate, seconds), other records and\nchunk kinds passed over, the frames' own "
                    "delays and sizes, a postage stamp.\n\n"
                    "  --summary   the header, the number of records, chunk totals and the\n"
                    "              problems, without a line for every frame\n%s",
                    USAGE, MAX_MEMORY_HELP);
        return 0;
    }
    bool summary = false;
    std::vector<std::string> paths;
    std::vector<std::string> rest = args;
    std::uint64_t max_memory = default_max_memory();
    ToolFailure option = take_max_memory(rest, max_memory);
    // A failure from take_max_memory is reported first, and file_arguments is then not called.
    // Either one ends the command with 2 before a file is walked.
    if (ToolFailure f = option ? option : file_arguments(rest, {{"--summary", &summary}}, paths)) {
        std::fprintf(stderr, "fli info: %s (fli info --help)\n", f.text().c_str());
        return 2;
    }
    ToolMachine machine;
    // Once 1 it stays so: one unreadable file among three gives status 1, with the other two
    // printed.
    int status = 0;
    for (const std::string& path : paths) {
        if (is_flc_variant(path)) {
            FlcFileInfo f = walk_flc(path, Reach::file_end, max_memory);
            if (f.open != flc::Result::OK) {
                std::fprintf(stderr, "fli info: %s: %s\n", path.c_str(),
                             flc_unread_text(path, f).c_str());
                status = 1;
                continue;
            }
            // The file opened, but the walk ran out of memory while playing it; the message is
            // given the picture's size and the limit. Any other value of played lets the file be
            // printed.
            if (f.played == flc::Result::NO_MEMORY) {
                std::fprintf(stderr, "fli info: %s: %s\n", path.c_str(),
                             max_memory_text(f.header.width, f.header.height, max_memory).c_str());
                status = 1;
                continue;
            }
            print_flc(path, f, summary);
            continue;
        }
        FileInfo f = walk_file(path);
        if (f.open != RC_OK || !f.refused.empty()) {
            std::fprintf(stderr, "fli info: %s: %s\n", path.c_str(), unread_text(f).c_str());
            status = 1;
            continue;
        }
        // What the host-side reader makes of it beside the player's walk.
        print_file(path, f, walk_flc(path, Reach::file_end, max_memory), summary);
    }
    return status;
}

// main finds the command by the name "info" and calls run with the arguments after it; the usage
// and the summary are what fli's help lists.
const FliCommandRegistration registration{
    {"info", USAGE, "header, frame records, chunk statistics and problems of each file", run}};

} // namespace

} // namespace tandemix::fli
