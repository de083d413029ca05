// SPDX-License-Identifier: MIT
// fli frames [--no-ring] [--first N] [--last N] FILE DIR: frame records as PNGs.
//
// The file is read twice through the reader: once to count the records that
// read, so that every name is padded to the same width and the names sort in
// frame order, and once to write them. A file's end comes from the host, as
// DOS positions are 32-bit: files of 4 GiB or more are refused.
#include "anim/fli.h"
#include "anim/reader.h"
#include "anim_flc/flc.h"
#include "output/file_kind.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/screen.h"
#include "tools/fli/command.h"
#include "tools/fli/output_rules.h"
#include "tools/fli/png.h"
#include "tools/fli/tool_machine.h"
#include "walk/flc_walk.h"
#include "walk/fli_walk.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace tandemix::fli {

namespace {

constexpr const char* USAGE = "[--no-ring] [--first N] [--last N] FILE DIR";
constexpr std::size_t NAME_DIGITS = 4;

struct Options {
    std::string path, dir;
    std::uint64_t max_memory = 0;
    bool ring = true;
    long first = 1;
    long last = 0; // 0: to the end
};

// No failure when the arguments make sense, else what is wrong with them.
ToolFailure parse(const std::vector<std::string>& args, Options& options)
{
    std::vector<std::string> names;
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options_end || a.empty() || a[0] != '-' || a == "-") {
            names.push_back(a);
        } else if (a == "--") {
            options_end = true;
        } else if (a == "--no-ring") {
            options.ring = false;
        } else if (a == "--first" || a == "--last") {
            std::string value = i + 1 < args.size() ? args[++i] : "";
            char* end = nullptr;
            errno = 0;
            long n = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || errno != 0 || n < 1 || n > 65536) {
                return ToolFailure(ToolError::frames_frame_value, a, value);
            }
            (a == "--first" ? options.first : options.last) = n;
        } else {
            return ToolFailure(ToolError::unknown_option, a);
        }
    }
    if (names.size() != 2) {
        return ToolFailure(ToolError::frames_arguments);
    }
    if (options.last != 0 && options.last < options.first) {
        return ToolFailure(ToolError::last_before_first);
    }
    options.path = names[0];
    options.dir = names[1];
    return {};
}

// The `size` of the last FrameHeader that anim_read_frame read.
void seen_size(void* context, const FrameHeader& header)
{
    *static_cast<std::uint32_t*>(context) = header.size;
}

int fail(const std::string& text)
{
    std::fprintf(stderr, "fli frames: %s\n", text.c_str());
    return 1;
}

// The reader's position, on the 32-bit scale of DOS; -1 when it fails.
std::int64_t position(std::int16_t handle, std::int64_t end)
{
    std::int32_t at = sys_tell(handle);
    if (at == -1 && end != DOS_FILE_LIMIT) {
        return -1;
    }
    return static_cast<std::int64_t>(static_cast<std::uint32_t>(at));
}

// "frame_0007.png" for frame 7 with names of `digits` digits.
std::string frame_name(long number, std::size_t digits)
{
    std::string digits_of = std::to_string(number);
    return "frame_" + std::string(digits_of.size() < digits ? digits - digits_of.size() : 0, '0') +
           digits_of + ".png";
}

// Frame `number` of a file of `frames` frames, for a failure's line: "frame 4
// (the ring frame)", or "frame 5 (after the ring frame: the player reads no
// further)" for a record past the player's pass, whose failure is status 3.
std::string frame_where(long number, std::uint16_t frames)
{
    std::string where = "frame " + std::to_string(number);
    if (frames != 0 && number == frames + 1L) {
        return where + " (the ring frame)";
    }
    if (number > (frames == 0 ? 1 : frames + 1L)) {
        return where +
               (frames == 0 ? " (after frame 1, which a count of 0 plays alone"
                            : " (after the ring frame") +
               std::string(": the player reads no further)");
    }
    return where;
}

// The status of a read that failed at record `number`: 1 within the records
// the player reads (frames 1 to N and the ring frame; frame 1 alone for a
// count of 0), 3 after them, as fli check has it.
int failed_status(long number, std::uint16_t frames)
{
    return number > (frames == 0 ? 1 : frames + 1L) ? 3 : 1;
}

// The names that the writing pass gives: frames `first` to `last` of the
// `records` that read.
std::vector<std::string> written_names(const Options& options, long records, long last,
                                       std::size_t digits)
{
    std::vector<std::string> names;
    for (long number = options.first; number <= std::min(last, records); ++number) {
        names.push_back((std::filesystem::path(options.dir) / frame_name(number, digits)).string());
    }
    return names;
}

// A picture's name that would replace the input, or something other than a
// file: refused before anything is written, as make refuses its OUT.
int refused(const ToolFailure& failure)
{
    std::fprintf(stderr, "fli frames: %s\n", failure.text().c_str());
    return 2;
}

// Makes DIR; no failure, or why not, naming it by its nearest part that
// exists, as for the folder of make's OUT.
ToolFailure make_folder(const std::string& dir)
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (!error) {
        return {};
    }
    std::filesystem::path part = dir;
    while (!part.empty() && !std::filesystem::exists(part)) {
        part = part.parent_path();
    }
    return ToolFailure(
        ToolError::folder_unmade, dir,
        output_text(folder_problem(part.empty() ? "." : part.string(), error.value())));
}

// An FLC file through anim_flc/: every record up to the file's end or the first
// failure, each picture of the file's own size with its 8-bit palette.
int run_flc(const Options& options)
{
    const std::string& path = options.path;
    const std::string& dir = options.dir;
    flc::File file;
    file.memory_limit = options.max_memory;
    flc::Result opened = flc::open(path, file);
    if (opened != flc::Result::OK) {
        FlcFileInfo unread;
        unread.open = opened;
        return fail(path + ": " + flc_unread_text(path, unread));
    }
    // The picture's memory is taken by the first frame record, within the limit.
    flc::Image image;
    // The records that read, counted first for the width of the names.
    long records = 0;
    while (flc::read_frame(file, image) == flc::Result::OK) {
        ++records;
    }
    flc::rewind(file);
    flc::start_image(file, image);
    const flc::Header& h = file.header;
    std::size_t digits = std::max(NAME_DIGITS, std::to_string(records).size());
    long last = options.last == 0 ? 65536 : options.last;
    bool ring_left_out = false;
    if (!options.ring && h.flags == FLC_FINISHED && h.frames > 0 && last > h.frames) {
        last = h.frames;
        ring_left_out = records > h.frames;
    }
    if (ToolFailure f = refuse_outputs(written_names(options, records, last, digits), path)) {
        return refused(f);
    }
    if (ToolFailure f = make_folder(dir)) {
        return fail(f.text());
    }
    int status = 0;
    long number = 0;
    long written = 0;
    while (number < last) {
        flc::Result r = flc::read_frame(file, image);
        // The records may end after frame N (no ring frame), not before.
        if (r == flc::Result::END && number >= std::max<long>(h.frames, 1)) {
            break;
        }
        if (r == flc::Result::NO_MEMORY) {
            std::fprintf(stderr, "fli frames: %s: %s\n", path.c_str(),
                         max_memory_text(h.width, h.height, options.max_memory).c_str());
            status = 1;
            break;
        }
        if (r != flc::Result::OK) {
            std::fprintf(stderr, "fli frames: %s: %s: %s\n", path.c_str(),
                         frame_where(number + 1, h.frames).c_str(), flc::result_text(r));
            status = failed_status(number + 1, h.frames);
            break;
        }
        ++number;
        if (number < options.first) {
            continue;
        }
        bool ring = h.flags == FLC_FINISHED && h.frames > 0 && number == h.frames + 1;
        ToolFailure written_png = write_png_image(
            (std::filesystem::path(dir) / frame_name(number, digits)).string(), image.width,
            image.height, image.pixels.data(), image.palette.data(), ring);
        if (written_png) {
            std::fprintf(stderr, "fli frames: %s\n", written_png.text().c_str());
            status = 1;
            break;
        }
        ++written;
    }
    std::printf("%s: %ld %s written to %s%s\n", path.c_str(), written,
                written == 1 ? "frame" : "frames", dir.c_str(),
                ring_left_out ? " (the ring frame left out)" : "");
    return status;
}

int run(const std::vector<std::string>& args)
{
    if (wants_help(args)) {
        std::printf("usage: fli frames %s\n\nDecodes every frame record of FILE up to its end, "
                    "the ring frame included,\nand writes each picture to DIR as "
                    "frame_0001.png, frame_0002.png, ...: 320 x 200\nindexed PNGs whose palette "
                    "holds the 6-bit colours v as (v << 2) | (v >> 4).\nThe picture starts "
                    "black with an all-black palette. Names are padded to the\nwidth of the "
                    "number of records (at least 4 digits), and each picture is\nwritten whole "
                    "before it takes its name.\nFLC files (magic 0xAF12) give pictures of "
                    "their own size with their 8-bit\npalettes.\n\n"
                    "  --no-ring   leave out the ring frame of a finished file\n"
                    "  --first N   start at frame N (the frames before are decoded, not written)\n"
                    "  --last N    stop after frame N\n%s\n"
                    "Every frame read before a failure is written; the failure is named with\n"
                    "the library's message. Exit status 0 when every record reads (up to the\n"
                    "file's end or --last); 1 when one that the player reads does not (frames 1\n"
                    "to N and the ring frame, frame 1 alone for a count of 0), the file's end\n"
                    "before them included; 3 when a record after them does not, a file that\n"
                    "fli check says plays.\n",
                    USAGE, MAX_MEMORY_HELP);
        return 0;
    }
    Options options;
    std::vector<std::string> rest = args;
    options.max_memory = default_max_memory();
    ToolFailure option = take_max_memory(rest, options.max_memory);
    if (ToolFailure f = option ? option : parse(rest, options)) {
        std::fprintf(stderr, "fli frames: %s (fli frames --help)\n", f.text().c_str());
        return 2;
    }
    if (ToolFailure f = refuse_input(options.path)) {
        return fail(f.text());
    }
    if (is_flc_file(options.path)) {
        return run_flc(options);
    }
    const std::string& path = options.path;
    const std::string& dir = options.dir;
    ToolMachine machine;
    LocalRecord<AnimHeader> header;
    FarPtr path_text = machine.text(path);
    ResultCode handle = ptr_is_null(path_text) ? RC_NO_MEMORY : anim_open(path_text, header.far());
    if (handle < 0) {
        std::string why = handle == RC_NOT_FOUND ? open_refusal(path) : "";
        return fail(path + ": " + (why.empty() ? message(handle) : why));
    }
    ToolFailure problem;
    std::int64_t end = host_file_size(path, problem);
    if (end < 0 || end > DOS_FILE_LIMIT) {
        sys_close(handle);
        return fail(end < 0 ? problem.text() : path + ": " + too_large_text(end));
    }
    FarPtr screen = scr_alloc_frame();
    if (ptr_is_null(screen)) {
        sys_close(handle);
        return fail(message(RC_NO_MEMORY));
    }
    const Screen s = *far_record<Screen>(screen);
    // The records that read, counted first for the width of the names.
    long records = 0;
    for (std::int64_t at = FLI_HEADER_BYTES; at >= 0 && at < end; at = position(handle, end)) {
        if (anim_read_frame(handle, screen, 0) != RC_OK)
            break;
        ++records;
    }
    sys_seek(handle, FLI_HEADER_BYTES, 0);
    std::size_t digits = std::max(NAME_DIGITS, std::to_string(records).size());
    long last = options.last == 0 ? 65536 : options.last;
    bool ring_left_out = false;
    if (!options.ring && header->flags == FLI_FINISHED && header->frames > 0 &&
        last > header->frames) {
        last = header->frames;
        ring_left_out = records > header->frames;
    }
    if (ToolFailure f = refuse_outputs(written_names(options, records, last, digits), path)) {
        scr_free(screen);
        sys_close(handle);
        return refused(f);
    }

    if (ToolFailure f = make_folder(dir)) {
        scr_free(screen);
        sys_close(handle);
        return fail(f.text());
    }
    scr_clear(screen);
    mem_zero(s.palette, PALETTE_BYTES);
    int status = 0;
    long number = 0;
    long written = 0;
    while (number < last) {
        std::int64_t at = position(handle, end);
        if (at < 0) {
            std::fprintf(stderr, "fli frames: %s: %s: %s\n", path.c_str(),
                         frame_where(number + 1, header->frames).c_str(),
                         message(RC_SEEK_FAILED).c_str());
            status = failed_status(number + 1, header->frames);
            break;
        }
        if (at >= end && number >= (header->frames == 0 ? 1 : header->frames + 1L)) {
            break;
        }
        if (at >= end) {
            // The file ends before the ring frame: the player's read fails there.
            std::fprintf(stderr, "fli frames: %s: %s: %s\n", path.c_str(),
                         frame_where(number + 1, header->frames).c_str(),
                         message(RC_SHORT_READ).c_str());
            status = 1;
            break;
        }
        std::uint32_t size = 0;
        const FrameObserver observer{&size, seen_size, nullptr};
        ResultCode r = anim_read_frame(handle, screen, 0, &observer);
        if (r != RC_OK) {
            std::fprintf(stderr, "fli frames: %s: %s: %s\n", path.c_str(),
                         frame_where(number + 1, header->frames).c_str(), message(r).c_str());
            // The library's result for a size no body can have says nothing of
            // the damage; fli info and check name it in the same words.
            std::string damage = r == RC_NO_MEMORY ? frame_size_problem(size) : "";
            if (!damage.empty()) {
                std::fprintf(stderr, "fli frames: %s: frame %ld: %s\n", path.c_str(), number + 1,
                             damage.c_str());
            }
            status = failed_status(number + 1, header->frames);
            break;
        }
        ++number;
        if (number < options.first) {
            continue;
        }
        std::string name = frame_name(number, digits);
        bool ring =
            header->flags == FLI_FINISHED && header->frames > 0 && number == header->frames + 1;
        ToolFailure written_png = write_png((std::filesystem::path(dir) / name).string(),
                                            far_bytes(s.pixels, SCREEN_PIXELS),
                                            far_bytes(s.palette, PALETTE_BYTES), ring);
        if (written_png) {
            std::fprintf(stderr, "fli frames: %s\n", written_png.text().c_str());
            status = 1;
            break;
        }
        ++written;
    }
    scr_free(screen);
    sys_close(handle);
    std::printf("%s: %ld %s written to %s%s\n", path.c_str(), written,
                written == 1 ? "frame" : "frames", dir.c_str(),
                ring_left_out ? " (the ring frame left out)" : "");
    return status;
}

const FliCommandRegistration registration{
    {"frames", USAGE, "every frame, ring frame included, as indexed PNG files in DIR", run}};

} // namespace

} // namespace tandemix::fli
