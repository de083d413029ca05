// SPDX-License-Identifier: MIT
#include "walk/fli_walk.h"

#include "anim/reader.h"
#include "output/file_kind.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/screen.h"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace tandemix::fli {

// Walks an FLI file with the player's own reader and gathers what is wrong with it. walk_file adds
// a FrameInfo for each record and calls anim_read_frame with an observer; seen_header and
// seen_chunk fill that FrameInfo during the call, and note_read then words the result. They share
// one Watch per record, which holds what the FrameInfo has no field for. Once the loop ends,
// note_records and note_played compare the gathered records with the header's count. unread_text
// covers the files that were turned away before the walk.
const char* chunk_name(std::uint16_t type)
{
    switch (type) {
    case FLI_COLOR: return "COLOR";
    case FLI_LC: return "LC";
    case FLI_BLACK: return "BLACK";
    case FLI_BRUN: return "BRUN";
    case FLI_COPY: return "COPY";
    default: return "other";
    }
}

// seen_chunk reports a kind that is not listed here as passed over, so this list and the names in
// chunk_name have to stay in step.
bool chunk_known(std::uint16_t type)
{
    return type == FLI_COLOR || type == FLI_LC || type == FLI_BLACK || type == FLI_BRUN ||
           type == FLI_COPY;
}

std::string grouped(std::uint64_t value)
{
    std::string digits = std::to_string(value);
    // Commas go in from the right, so an insertion never shifts a position still to be visited:
    // 1234567 becomes "1234,567", then "1,234,567". The loop ends at 3 or less, which keeps
    // "123456" from getting a leading comma.
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, ",");
    }
    return digits;
}

std::string counted(std::uint64_t count, const std::string& word)
{
    return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

std::string too_large_text(std::int64_t bytes)
{
    return std::to_string(bytes) +
           " bytes; DOS file positions end at 4 GiB, so the file cannot be read whole";
}

std::string once_through_problem(std::uint16_t frames)
{
    // The cast wraps counts from 32,768 up to negative values: 65535 becomes -1. A count of 0
    // reads the same either way, so its text leaves out the signed value.
    const auto as_signed = static_cast<std::int16_t>(frames);
    if (as_signed > 0) {
        return "";
    }
    std::string text =
        "the animation-only run shows nothing: the frame count is " + std::to_string(frames);
    return as_signed == 0 ? text
                          : text + ", which the player takes as " + std::to_string(as_signed);
}

std::string frame_size_problem(std::uint32_t size)
{
    // This test has to come first: the subtraction below is unsigned, and a size under the 16-byte
    // header, such as 10, would wrap to a huge body.
    if (!anim_frame_size_fits(size)) {
        return "frame size " + grouped(size) + " is outside any frame's " +
               grouped(FLI_FRAME_HEADER_BYTES) + " to " +
               grouped(FLI_FRAME_HEADER_BYTES + ANIM_BODY_LIMIT) + " bytes: the file is damaged";
    }
    // MEM_ALLOC_LIMIT is itself already too large, hence the >= here and the limit less one in the
    // message.
    if (size - FLI_FRAME_HEADER_BYTES >= MEM_ALLOC_LIMIT) {
        return "its body of " + grouped(size - FLI_FRAME_HEADER_BYTES) +
               " bytes is larger than the far heap's largest block, " +
               grouped(MEM_ALLOC_LIMIT - 1);
    }
    return "";
}

namespace {

// The one size a COPY chunk should have: its header and the whole image.
constexpr std::uint32_t COPY_CHUNK_BYTES = FLI_CHUNK_HEADER_BYTES + ANIM_IMAGE_BYTES;

std::string stop_text(DecodeStop stop)
{
    // DECODE_COMPLETE falls to the empty default; seen_chunk asks for a text only after ruling it
    // out.
    switch (stop) {
    case DECODE_SHORT_DATA: return "its data runs past the frame's body";
    case DECODE_PAST_IMAGE: return "a packet runs past the image";
    case DECODE_PAST_PALETTE: return "a packet sets entries past 255";
    default: return "";
    }
}

std::string hex_word(std::uint16_t value)
{
    // Room for "0x", four digits and the terminating null, 7 bytes in all; a 16-bit value cannot
    // need more digits.
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// What the observer sees of one frame record as the reader reads it.
struct Watch {
    // Refers to an element of FileInfo::frames, so it holds only until the next record is added;
    // walk_file makes a new Watch for each one.
    FrameInfo& frame;
    // A missing header and a cut body both come back as RC_SHORT_READ; this flag is how note_read
    // tells them apart.
    bool header_read = false; // all 16 bytes of the FrameHeader came
    std::uint16_t magic = 0;
    // Set by every seen_chunk call, whatever its step, so false after a good read means that the
    // decoder reported nothing at all.
    bool walked = false; // the decoder walked the body
};

// Copies the fields out at once because note_read needs them even when the read then fails: the
// magic for RC_DAMAGED, the size for RC_NO_MEMORY.
void seen_header(void* context, const FrameHeader& header)
{
    Watch& watch = *static_cast<Watch*>(context);
    watch.header_read = true;
    watch.magic = header.magic;
    watch.frame.size = header.size;
    watch.frame.chunks_field = header.chunks;
}

// Turns one step of the decoder into a ChunkInfo, problem lines or both. `context` is the Watch
// whose address walk_file put in the observer. The found, last and undersized steps concern a
// chunk and list it; the other two describe the body as a whole and add only a problem.
void seen_chunk(void* context, const FrameChunk& chunk, DecodeStop stop)
{
    Watch& watch = *static_cast<Watch*>(context);
    FrameInfo& frame = watch.frame;
    watch.walked = true;
    const ChunkHeader& head = chunk.header;
    // Named only for a problem: most chunks have none.
    auto where = [&] {
        // The index counts from 0, the report from 1.
        return "chunk " + std::to_string(chunk.place.index + 1) + " (" + chunk_name(head.type) +
               ")";
    };
    // The decoder's offset starts at the body, ChunkInfo's at the record: the first chunk, at 0 in
    // the body, is listed at 16.
    ChunkInfo info{FLI_FRAME_HEADER_BYTES + chunk.place.offset, head.size, head.type, stop};
    switch (chunk.step) {
    case CHUNK_FOUND:
    case CHUNK_LAST:
        frame.chunks.push_back(info);
        // Size and kind exclude each other here, but the checks after them are independent, so one
        // chunk can add several lines.
        if (head.type == FLI_COPY && head.size != COPY_CHUNK_BYTES) {
            frame.problems.push_back(where() + ": size " + std::to_string(head.size) + ", not " +
                                     std::to_string(COPY_CHUNK_BYTES));
        } else if (!chunk_known(head.type)) {
            frame.problems.push_back(where() + ": kind " + std::to_string(head.type) +
                                     " passed over");
        }
        if (stop != DECODE_COMPLETE) {
            frame.problems.push_back(where() + ": " + stop_text(stop) + "; the chunk stops there");
        }
        // head.size is the field as stored, chunk.size what the reader goes by: a field of 65,552
        // (0x10010) counts as 16.
        if (head.size != chunk.size) {
            frame.problems.push_back(where() + ": size " + std::to_string(head.size) +
                                     " has bits above 16, which the reader ignores");
        }
        if (chunk.step == CHUNK_LAST) {
            frame.problems.push_back(where() + ": size " + std::to_string(chunk.size) +
                                     " runs past the frame's body");
        }
        break;
    // The chunk is listed so that its place and size can be seen, but its kind and its data are
    // not judged.
    case CHUNK_UNDERSIZED:
        frame.chunks.push_back(info);
        frame.problems.push_back(where() + ": size " + std::to_string(head.size) +
                                 " is below its " + std::to_string(FLI_CHUNK_HEADER_BYTES) +
                                 "-byte header; the frame ends there");
        break;
    // The index of the chunk that found no room equals the number of chunks before it: with 5
    // counted and the fourth missing, the line says 5 counted, 3 held.
    case CHUNK_NO_ROOM:
        frame.problems.push_back("chunks " + std::to_string(frame.chunks_field) + " counted, " +
                                 std::to_string(chunk.place.index) + " held");
        break;
    case CHUNK_END:
        if (chunk.rest > 0) {
            frame.problems.push_back(counted(chunk.rest, "byte") + " of the body " +
                                     (chunk.rest == 1 ? "follows" : "follow") + " its last chunk");
        }
        break;
    }
}

// What a read that ended as it did says about its record.
void note_read(Watch& watch, std::int64_t bytes_left)
{
    FrameInfo& frame = watch.frame;
    switch (frame.read) {
    case RC_OK:
        // The count is signed, so a negative one without a body is passed over just as 0 is.
        if (!watch.walked && frame.chunks_field > 0) {
            frame.problems.push_back("chunks " + std::to_string(frame.chunks_field) +
                                     " counted, no body");
        }
        break;
    // The cases go by how far the read came. bytes_left is measured from the record's start: 10
    // left is a stump of a header, while 0 means that the walk asked for a record beyond the
    // file's end, as Reach::as_played can.
    case RC_SHORT_READ:
        if (watch.header_read) {
            frame.problems.push_back("body cut short by the file's end");
        } else if (bytes_left > 0) {
            frame.problems.push_back(counted(static_cast<std::uint64_t>(bytes_left), "byte") +
                                     " at the end: too few for a frame header");
        } else {
            frame.problems.push_back("the file ends before this record");
        }
        break;
    case RC_DAMAGED:
        frame.problems.push_back("frame magic " + hex_word(watch.magic) + ", not " +
                                 hex_word(FLI_FRAME_MAGIC));
        break;
    // An empty answer from frame_size_problem means that the size itself is acceptable and the
    // heap simply had no room for it at that moment.
    case RC_NO_MEMORY: {
        std::string damage = frame_size_problem(frame.size);
        frame.problems.push_back(!damage.empty()
                                     ? damage
                                     : "no memory for its body of " +
                                           grouped(frame.size - FLI_FRAME_HEADER_BYTES) + " bytes");
        break;
    }
    default: break;
    }
}

// Needs only the header and the host's length, so walk_file calls it before the first record is
// read and these problems stand first.
void note_header(FileInfo& file)
{
    const AnimHeader& h = file.header;
    // An unfinished file's header keeps the size it was created with.
    if (h.flags == FLI_FINISHED && h.size != file.file_bytes) {
        file.problems.push_back("header size " + std::to_string(h.size) + ", file " +
                                std::to_string(file.file_bytes) + " bytes");
    }
    if (h.width != FLI_WIDTH || h.height != FLI_HEIGHT || h.depth != FLI_DEPTH) {
        file.problems.push_back(
            "header gives " + std::to_string(h.width) + " x " + std::to_string(h.height) + " x " +
            std::to_string(h.depth) + "; frames are read as " + std::to_string(FLI_WIDTH) + " x " +
            std::to_string(FLI_HEIGHT) + " x " + std::to_string(FLI_DEPTH) + " all the same");
    }
    if (h.flags != FLI_FINISHED) {
        file.problems.push_back("flags " + std::to_string(h.flags) + ": not a finished file");
    }
    if (h.frames == 0) {
        file.problems.push_back("frames 0: with a voice the player holds the first frame");
    }
    // A count of 0 gets two lines, the one above for a run with a voice and this one for the run
    // without.
    if (std::string nothing = once_through_problem(h.frames); !nothing.empty()) {
        file.problems.push_back(nothing);
    }
}

// Compares the records found with count N plus the ring frame. For N = 5, five records lack the
// ring frame, three are too few, six are right and eight leave two that are never played. After a
// failed read it says nothing, as the records beyond the failure are unknown. Surplus records show
// only with Reach::file_end, since the other reach stops at N + 1.
void note_records(FileInfo& file)
{
    const AnimHeader& h = file.header;
    std::size_t records = file.frames.size();
    bool complete = records == 0 || file.frames.back().read == RC_OK;
    if (!complete || h.frames == 0) {
        return;
    }
    if (records == h.frames) {
        file.problems.push_back("no ring frame: the player stops after frame " +
                                std::to_string(h.frames) + " with a short read");
    } else if (records < static_cast<std::size_t>(h.frames) + 1) {
        file.problems.push_back(counted(records, "frame record") + " for frames " +
                                std::to_string(h.frames) + " and the ring frame");
    } else if (records > static_cast<std::size_t>(h.frames) + 1) {
        file.problems.push_back(counted(records - h.frames - 1, "frame record") +
                                " after the ring frame, never played");
    }
}

// The player's first pass over the records walked: the first failure among
// them, or the file's end where the records stop before the pass does.
void note_played(FileInfo& file)
{
    const std::size_t played = file.header.frames == 0 ? 1u : file.header.frames + 1u;
    // A walk to the file's end may hold more records than the pass. With a count of 2 the pass is
    // 3 records, so a failure at record 5 leaves `played` at RC_OK.
    const std::size_t records = std::min(played, file.frames.size());
    for (std::size_t i = 0; i < records; ++i) {
        if (file.frames[i].read != RC_OK) {
            file.played = file.frames[i].read;
            file.played_fails_at = i + 1;
            return;
        }
    }
    // Reached when the records are good but too few: a count of 2 with two records fails at record
    // 3, the ring frame.
    if (records < played) {
        file.played = RC_SHORT_READ;
        file.played_fails_at = records + 1;
    }
}

// The file's length from the host: DOS's seek answers in 32 bits, signed in
// sys_seek. -1 when the host cannot tell.
std::int64_t host_length(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// The header of a file that anim_open refused, read again through DOS, for
// an FLC header's fields. False when it is not one.
bool read_flc_header(FarPtr name, FileInfo& file)
{
    std::int16_t handle = sys_open(name, 0);
    if (handle == 0) {
        return false;
    }
    LocalRecord<AnimHeader> header;
    std::int32_t got = sys_transfer(handle, header.far(), FLI_HEADER_BYTES, SYS_READ);
    // Closed before the result is looked at, so that both returns below leave no handle open.
    sys_close(handle);
    // Size, magic, frames, width, height and depth: the first 14 bytes.
    if (got < 14 || header->magic != FLC_FILE_MAGIC) {
        return false;
    }
    file.header = *header;
    return true;
}

} // namespace

// Each early return gives back what is held by then: the far name, the handle, the scratch screen.
// A file of unusable length returns with `open` still RC_OK and only `refused` set, so a caller
// has to test both before using the frames.
FileInfo walk_file(const std::string& path, Reach reach)
{
    FileInfo file;
    // What is no regular file is not opened (a pipe would wait for a writer).
    if (std::string refusal = input_refusal(path); !refusal.empty()) {
        file.open = RC_NOT_FOUND;
        file.refused = std::move(refusal);
        return file;
    }
    LocalRecord<AnimHeader> header;
    FarPtr name = mem_alloc_text(path);
    if (ptr_is_null(name)) {
        file.open = RC_NO_MEMORY;
        return file;
    }
    ResultCode opened = anim_open(name, header.far());
    // The second look opens the file by the same far name, so it has to come before mem_free.
    if (opened == RC_BAD_TYPE && read_flc_header(name, file)) {
        file.flc = true;
        file.file_bytes = host_length(path);
    }
    mem_free(name);
    // anim_open gives one number for two things: below 0 it is a result code, otherwise the open
    // handle, which this function must close.
    if (opened < 0) {
        file.open = opened;
        if (opened == RC_NOT_FOUND) {
            file.refused = open_refusal(path); // the host's words where it said why
        } else if (opened == RC_BAD_TYPE && !file.flc) {
            file.refused = not_animation_text(path); // a voice, a picture: what it is
        }
        return file;
    }
    std::int16_t handle = opened;
    file.header = *header;
    file.file_bytes = host_length(path);
    // The limit also keeps record positions within the 32 bits of FrameInfo::offset.
    if (file.file_bytes < 0 || file.file_bytes > DOS_FILE_LIMIT) {
        sys_close(handle);
        file.refused = file.file_bytes < 0 ? "the host cannot tell the file's length"
                                           : too_large_text(file.file_bytes);
        return file;
    }
    FarPtr screen = scr_alloc_frame();
    if (ptr_is_null(screen)) {
        sys_close(handle);
        file.open = RC_NO_MEMORY;
        return file;
    }
    // All records decode onto this one screen, because a frame may change only parts of the
    // picture before it; clearing it gives the first frame a known start.
    scr_clear(screen);
    note_header(file);

    // The player's first pass: frame 1, frames 2 to N and the ring frame.
    std::size_t played = file.header.frames == 0 ? 1u : file.header.frames + 1u;
    if (reach == Reach::as_played) {
        // A record takes 16 bytes at least, whatever the header claims.
        file.frames.reserve(std::min<std::size_t>(
            played, static_cast<std::size_t>(file.file_bytes) / FLI_FRAME_HEADER_BYTES + 1));
    }
    // anim_open leaves the file at the first record, and after RC_OK it
    // stands at the next one, `size` bytes on: the walk keeps the place
    // itself, on the host's 64-bit scale, rather than asking DOS.
    std::int64_t at = FLI_HEADER_BYTES;
    // The step runs only after a read that gave RC_OK, so `frames` is not empty and the size is
    // one that the reader accepted.
    for (;; at += file.frames.back().size) {
        // file_end stops by position, before a read at the very end. as_played stops by count
        // alone and lets the reader run into the end, so that a missing record is listed as a
        // failure.
        if (reach == Reach::file_end ? at >= file.file_bytes : file.frames.size() >= played) {
            break;
        }
        FrameInfo& frame = file.frames.emplace_back();
        frame.offset = static_cast<std::uint32_t>(at);
        Watch watch{frame};
        const FrameObserver observer{&watch, seen_header, seen_chunk};
        frame.read = anim_read_frame(handle, screen, 0, &observer);
        // Comes before the break, or the failing record would carry no problem line.
        note_read(watch, file.file_bytes - at);
        if (frame.read != RC_OK) {
            break;
        }
    }
    scr_free(screen);
    sys_close(handle);
    // Both work on the gathered records alone, so the screen and the handle can go first.
    note_records(file);
    note_played(file);
    return file;
}

std::string unread_text(const FileInfo& file)
{
    // The refusal is more exact than the library's message for the code, so it wins where there is
    // one.
    if (!file.refused.empty()) {
        return file.refused;
    }
    std::string text(far_text(anim_result_text(file.open)));
    if (file.flc) {
        const AnimHeader& h = file.header;
        text += ": an FLC file (magic " + hex_word(FLC_FILE_MAGIC) + "), " +
                std::to_string(h.width) + " x " + std::to_string(h.height) + ", depth " +
                std::to_string(h.depth) + ", " + counted(h.frames, "frame") + ", " +
                grouped(static_cast<std::uint64_t>(std::max<std::int64_t>(file.file_bytes, 0))) +
                " bytes; this reader takes FLI files (magic " + hex_word(FLI_FILE_MAGIC) + ") only";
    }
    return text;
}

} // namespace tandemix::fli
