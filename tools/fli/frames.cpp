// SPDX-License-Identifier: MIT
// fli frames [--no-ring] [--first N] [--last N] [--overwrite] FILE DIR: frame
// records as PNGs.
//
// The file is read twice through the reader: once to count the records that
// read, so that every name is padded to the same width and the names sort in
// frame order, and once to write them. A file's end comes from the host, as
// DOS positions are 32-bit: files of 4 GiB or more are refused.
//
// Every picture records the file's speed (png.h), so that `fli make` rebuilds
// the animation at it. A folder that holds pictures of the names written here
// is refused before anything is written, unless --overwrite, which removes
// them all first: the frames of two animations never mix in one folder.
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
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace tandemix::fli {

namespace {

constexpr const char* USAGE =
    "[--no-ring] [--first N] [--last N] [--overwrite] FILE DIR | --stamp FILE OUT.png";
constexpr std::size_t NAME_DIGITS = 4;

struct Options {
    std::string path, dir;
    std::uint64_t max_memory = 0;
    bool ring = true;
    bool overwrite = false; // remove the pictures of frames' names that DIR holds
    bool stamp = false;     // write frame 1's postage stamp to `dir`, a picture's name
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
        } else if (a == "--overwrite") {
            options.overwrite = true;
        } else if (a == "--stamp") {
            options.stamp = true;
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
    if (options.stamp &&
        (!options.ring || options.overwrite || options.first != 1 || options.last != 0)) {
        return ToolFailure(ToolError::stamp_alone);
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

// Makes DIR and the folders it needs, one at a time from the nearest that
// exists; no failure, or the one that could not be made with the host's words.
ToolFailure make_folder(const std::string& dir)
{
    std::vector<std::filesystem::path> missing;
    std::error_code error;
    for (std::filesystem::path part = dir;
         !part.empty() && !std::filesystem::exists(part, error) && missing.size() < 4096;
         part = part.parent_path()) {
        missing.push_back(part);
        if (part == part.parent_path())
            break;
    }
    for (auto part = missing.rbegin(); part != missing.rend(); ++part) {
        if (::mkdir(part->c_str(), 0777) != 0 && errno != EEXIST) {
            const int why = errno;
            return *part == std::filesystem::path(dir)
                       ? ToolFailure(ToolError::folder_not_made, dir, std::strerror(why))
                       : ToolFailure(ToolError::folder_part_not_made, part->string(), dir,
                                     std::strerror(why));
        }
    }
    // DIR may exist as something other than a folder, or a part in its way.
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        return ToolFailure(ToolError::folder_not_made, dir, std::strerror(errno));
    }
    if (!S_ISDIR(st.st_mode)) {
        return ToolFailure(ToolError::folder_not_made, dir, std::strerror(ENOTDIR));
    }
    return {};
}

// True for a name that fli frames gives its pictures: "frame_", at least
// NAME_DIGITS digits, ".png".
bool frame_picture_name(const std::string& name)
{
    const std::string head = "frame_", tail = ".png";
    if (name.size() < head.size() + NAME_DIGITS + tail.size() || name.rfind(head, 0) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0) {
        return false;
    }
    return std::all_of(name.begin() + static_cast<long>(head.size()),
                       name.end() - static_cast<long>(tail.size()),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The entries of DIR (not through its links) that bear a picture's name and
// are no folder, sorted; none when DIR does not exist. No failure, or why
// the folder cannot be read.
ToolFailure frame_pictures(const std::string& dir, std::vector<std::filesystem::path>& found)
{
    std::error_code error;
    if (!std::filesystem::is_directory(dir, error)) {
        return {}; // made later, or refused there with the host's words
    }
    std::filesystem::directory_iterator entries(dir, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::path& entry = entries->path();
        std::error_code kind_error;
        if (frame_picture_name(entry.filename().string()) &&
            !std::filesystem::is_directory(std::filesystem::symlink_status(entry, kind_error))) {
            found.push_back(entry);
        }
    }
    if (error) {
        return ToolFailure(ToolError::folder_unlisted, dir, error.message());
    }
    std::sort(found.begin(), found.end());
    return {};
}

// The pictures that one run writes into DIR, and the folder's earlier ones
// that --overwrite takes away.
struct FolderPlan {
    std::vector<std::string> names; // the pictures to write, in order
    std::vector<bool> replaces;     // names[i] is the name of an earlier picture
    long removed = 0;               // earlier pictures removed
};

// Removes the picture at `path`; no failure, or the host's words.
ToolFailure remove_picture(const std::string& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        return ToolFailure(ToolError::frame_not_removed, path, std::strerror(errno));
    }
    return {};
}

// Readies DIR for the pictures `plan.names`, before any is written: refuses
// names that would replace the input or something other than a file, and a
// folder that already holds pictures of frames' names unless --overwrite,
// which removes those whose names this run does not write (the rest it
// writes over, through their links as every output); then makes the folder.
// 0 when DIR is ready, else the command's status with the reason shown.
int ready_folder(const Options& options, FolderPlan& plan)
{
    if (ToolFailure f = refuse_outputs(plan.names, options.path)) {
        return refused(f);
    }
    std::vector<std::filesystem::path> earlier;
    if (ToolFailure f = frame_pictures(options.dir, earlier)) {
        return fail(f.text());
    }
    if (!earlier.empty() && !options.overwrite) {
        return refused(ToolFailure(ToolError::frames_in_folder, options.dir,
                                   counted(earlier.size(), "frame picture"),
                                   earlier.front().filename().string()));
    }
    std::set<std::string> planned;
    for (const std::string& name : plan.names) {
        planned.insert(std::filesystem::path(name).filename().string());
    }
    std::set<std::string> stale, kept;
    for (const std::filesystem::path& picture : earlier) {
        const std::string name = picture.filename().string();
        (planned.count(name) != 0 ? kept : stale).insert(name);
    }
    // No earlier picture to remove may be the input itself (by a hard link too).
    struct stat in {};
    const bool input_known = ::stat(options.path.c_str(), &in) == 0;
    for (const std::string& name : stale) {
        const std::string path = (std::filesystem::path(options.dir) / name).string();
        struct stat st {};
        if (input_known && ::lstat(path.c_str(), &st) == 0 && st.st_dev == in.st_dev &&
            st.st_ino == in.st_ino) {
            return refused(ToolFailure(ToolError::output_is_input, path));
        }
    }
    for (const std::string& name : stale) {
        if (ToolFailure f = remove_picture((std::filesystem::path(options.dir) / name).string())) {
            return fail(f.text());
        }
        ++plan.removed;
    }
    for (const std::string& name : plan.names) {
        plan.replaces.push_back(kept.count(std::filesystem::path(name).filename().string()) != 0);
    }
    if (ToolFailure f = make_folder(options.dir)) {
        return fail(f.text());
    }
    return 0;
}

// After a run that wrote the first `written` of the plan's pictures: removes
// the earlier pictures at the names it did not reach (a run that stopped at a
// failure), so that no frame of the earlier animation stays. 0, or 1 with
// the reason shown.
int finish_folder(FolderPlan& plan, long written)
{
    for (auto i = static_cast<std::size_t>(std::max(written, 0L)); i < plan.names.size(); ++i) {
        if (!plan.replaces[i]) {
            continue;
        }
        if (ToolFailure f = remove_picture(plan.names[i])) {
            return fail(f.text());
        }
        ++plan.removed;
    }
    return 0;
}

// The last line: what was written where, and what went.
void written_line(const Options& options, long written, bool ring_left_out, long removed)
{
    std::string notes;
    if (ring_left_out)
        notes += "the ring frame left out";
    if (removed > 0) {
        notes += std::string(notes.empty() ? "" : "; ") +
                 counted(static_cast<std::uint64_t>(removed), "earlier picture") + " removed";
    }
    std::printf("%s: %ld %s written to %s%s\n", options.path.c_str(), written,
                written == 1 ? "frame" : "frames", options.dir.c_str(),
                notes.empty() ? "" : (" (" + notes + ")").c_str());
}

// An FLC file through anim_flc/: every record up to the file's end or the first
// failure, each picture of the file's own size with its 8-bit palette.
int run_flc(const Options& options)
{
    const std::string& path = options.path;
    const std::string& dir = options.dir;
    flc::File file;
    file.memory_limit = options.max_memory;
    file.accept.deep = true;
    file.accept.zero_sides = true;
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
    FolderPlan plan;
    plan.names = written_names(options, records, last, digits);
    if (int status = ready_folder(options, plan); status != 0) {
        return status;
    }
    FramesMarks marks;
    marks.flc_speed_ms = static_cast<long>(h.speed);
    int status = 0;
    long number = 0;
    long written = 0;
    std::vector<std::uint8_t> rgb;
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
        marks.ring = ring;
        const std::string name = (std::filesystem::path(dir) / frame_name(number, digits)).string();
        ToolFailure written_png;
        if (image.format == flc::Pixels::INDEXED) {
            written_png = write_png_image(name, image.width, image.height, image.pixels.data(),
                                          image.palette.data(), marks);
        } else {
            // Deep pixels as ffmpeg shows them: 8-bit RGB.
            rgb.resize(std::size_t{image.width} * image.height * 3);
            flc::rgb24(image, rgb.data());
            written_png = write_png_rgb(name, image.width, image.height, rgb.data(), marks);
        }
        if (written_png) {
            std::fprintf(stderr, "fli frames: %s\n", written_png.text().c_str());
            status = 1;
            break;
        }
        ++written;
    }
    status = std::max(status, finish_folder(plan, written));
    written_line(options, written, ring_left_out, plan.removed);
    return status;
}

// Frame 1's postage stamp as an indexed picture on its six-cube palette.
int run_stamp(const Options& options)
{
    const std::string& path = options.path;
    flc::File file;
    file.memory_limit = options.max_memory;
    file.accept.deep = true;
    file.accept.zero_sides = true;
    const flc::Result opened = flc::open(path, file);
    if (opened != flc::Result::OK) {
        FlcFileInfo unread;
        unread.open = opened;
        return fail(path + ": " + flc_unread_text(path, unread));
    }
    flc::Image thumb;
    const flc::Result r = flc::stamp(file, thumb);
    if (r == flc::Result::END) {
        return fail(ToolFailure(ToolError::no_stamp, path).text());
    }
    if (r != flc::Result::OK) {
        return fail(path + ": " + flc::result_text(r));
    }
    if (ToolFailure f = write_png_image(options.dir, thumb.width, thumb.height, thumb.pixels.data(),
                                        thumb.palette.data())) {
        return fail(f.text());
    }
    std::printf("%s: the postage stamp, %u x %u, written to %s\n", path.c_str(), thumb.width,
                thumb.height, options.dir.c_str());
    return 0;
}

// An FLI file whose records the player refuses but the host-side reader
// reads (frames of magic 0xF5FA): its frames are the reader's.
bool reader_only(const std::string& path)
{
    flc::File file;
    return flc::open(path, file) == flc::Result::OK && file.header.magic == flc::FLI_MAGIC &&
           (file.quirks & flc::FRAMES_F5FA) != 0;
}

int run(const std::vector<std::string>& args)
{
    if (wants_help(args)) {
        std::printf(
            "usage: fli frames %s\n\nDecodes every frame record of FILE up to its end, "
            "the ring frame included,\nand writes each picture to DIR as "
            "frame_0001.png, frame_0002.png, ...: 320 x 200\nindexed PNGs whose palette "
            "holds the 6-bit colours v as (v << 2) | (v >> 4).\nThe picture starts "
            "black with an all-black palette. Names are padded to the\nwidth of the "
            "number of records (at least 4 digits), and each picture is\nwritten whole "
            "before it takes its name.\nFLC files (magic 0xAF12 or 0xAF44) give pictures of "
            "their own size with their 8-bit\npalettes; those of 15, 16 or 24 bits a pixel "
            "give RGB pictures (5 and 6-bit\ncomponents widened as ffmpeg does). FLI files "
            "of frames of magic 0xF5FA, which\nthe player refuses, are read by the FLC "
            "reader too. Every picture records the "
            "file's speed as text (tandemix:fli-speed,\nor tandemix:flc-speed-ms in "
            "milliseconds), which fli make keeps.\n"
            "A DIR that holds pictures of these names (frame_ and 4 digits or more,\n"
            ".png) is refused before anything is written (status 2), so that the\n"
            "frames of two animations never mix.\n\n"
            "  --no-ring   leave out the ring frame of a finished file\n"
            "  --first N   start at frame N (the frames before are decoded, not written)\n"
            "  --last N    stop after frame N\n"
            "  --overwrite write over the pictures of these names in DIR and remove the\n"
            "              others of such names (no other file is touched)\n"
            "  --stamp     write frame 1's postage stamp (an FLC thumbnail) to OUT.png,\n"
            "              indexed on its six-cube palette; status 1 when there is none\n%s\n"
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
    if (options.stamp) {
        return run_stamp(options);
    }
    if (is_flc_variant(options.path) || reader_only(options.path)) {
        return run_flc(options);
    }
    const std::string& path = options.path;
    const std::string& dir = options.dir;
    ToolMachine machine;
    LocalRecord<AnimHeader> header;
    FarPtr path_text = machine.text(path);
    ResultCode handle = ptr_is_null(path_text) ? RC_NO_MEMORY : anim_open(path_text, header.far());
    if (handle < 0) {
        // What the file is, where its name or first bytes say more than the
        // library's code: a folder, a voice, a picture.
        std::string why = handle == RC_NOT_FOUND ? open_refusal(path) : not_animation_text(path);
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
    FolderPlan plan;
    plan.names = written_names(options, records, last, digits);
    if (int status = ready_folder(options, plan); status != 0) {
        scr_free(screen);
        sys_close(handle);
        return status;
    }
    FramesMarks marks;
    // A negative speed (a signed field) is one that make cannot write: none is recorded.
    marks.fli_speed = header->speed;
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
        marks.ring = ring;
        ToolFailure written_png = write_png((std::filesystem::path(dir) / name).string(),
                                            far_bytes(s.pixels, SCREEN_PIXELS),
                                            far_bytes(s.palette, PALETTE_BYTES), marks);
        if (written_png) {
            std::fprintf(stderr, "fli frames: %s\n", written_png.text().c_str());
            status = 1;
            break;
        }
        ++written;
    }
    scr_free(screen);
    sys_close(handle);
    status = std::max(status, finish_folder(plan, written));
    written_line(options, written, ring_left_out, plan.removed);
    return status;
}

const FliCommandRegistration registration{
    {"frames", USAGE, "every frame, ring frame included, as indexed PNG files in DIR", run}};

} // namespace

} // namespace tandemix::fli
