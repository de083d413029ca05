// SPDX-License-Identifier: MIT
// The walk of `fli info` and `fli check` over a file's records: the library's
// reader reads every frame (anim_open, anim_read_frame) onto a scratch
// screen, and an observer notes what it reads and how each chunk decodes, so
// that the tool reports what the player itself does with the file. Both
// commands report the problems of the same walk. It needs a current machine
// and leaves no block or handle behind.
#pragma once

#include "anim/decode.h"
#include "anim/fli.h"
#include "sys/result.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tandemix::fli {

// "COLOR", "LC", "BLACK", "BRUN", "COPY", or "other" for a kind the decoder
// passes over.
const char* chunk_name(std::uint16_t type);
// True for the kinds that the decoder applies.
bool chunk_known(std::uint16_t type);

// The magic word of the FLC format, which this reader does not take.
inline constexpr std::uint16_t FLC_FILE_MAGIC = 0xAF12;
// The longest file that DOS's 32-bit positions reach.
inline constexpr std::int64_t DOS_FILE_LIMIT = 0xFFFFFFFF;

// 65551 as "65,551".
std::string grouped(std::uint64_t value);
// "1 frame", "2 frames": `count` and `word`, with an s unless it is one.
std::string counted(std::uint64_t count, const std::string& word);

// Why a file of `bytes` (more than DOS_FILE_LIMIT) is not read.
std::string too_large_text(std::int64_t bytes);

// What the player's animation-only run makes of a header's frame count: its
// once-through test compares the count as a signed word, so a count of 0, or
// of 32,768 and more (below 0 as signed), shows nothing and ends at once. ""
// for a count of 1 to 32,767, else that in words: "the animation-only run
// shows nothing: the frame count is 40000, which the player takes as -25536".
std::string once_through_problem(std::uint16_t frames);

// What a frame `size` field that anim_read_frame refuses with RC_NO_MEMORY
// says about the file: damage (beyond any frame), a body larger than the far
// heap's largest block, or else "" (a frame the heap could hold).
std::string frame_size_problem(std::uint32_t size);

// One chunk as the decoder found it in a frame's body.
struct ChunkInfo {
    std::uint32_t offset = 0; // from the frame record's start
    std::uint32_t size = 0;   // the header's field
    std::uint16_t type = 0;
    DecodeStop stop = DECODE_COMPLETE; // how its data ended when applied
};

// One frame record: its header, its chunks in the decoder's order, and what
// is wrong with it.
struct FrameInfo {
    std::uint32_t offset = 0; // in the file
    std::uint32_t size = 0;
    std::int16_t chunks_field = 0;
    std::vector<ChunkInfo> chunks;
    std::vector<std::string> problems;
    ResultCode read = RC_OK; // what anim_read_frame gave for this record
};

struct FileInfo {
    // RC_OK, RC_NOT_FOUND, RC_BAD_TYPE, or RC_NO_MEMORY (no room for the name or
    // a scratch screen); only RC_OK fills the rest, and only when `refused` is "".
    ResultCode open = RC_OK;
    // Why the file is not walked, or "": it is no regular file ("a pipe, not
    // a regular file", `open` RC_NOT_FOUND, and it is not opened), the host
    // said why it did not open (RC_NOT_FOUND), it is another kind of media
    // ("a Creative Voice File, not an animation", RC_BAD_TYPE), or it opened
    // with a length past DOS_FILE_LIMIT.
    std::string refused;
    // An RC_BAD_TYPE file whose header holds FLC_FILE_MAGIC: `header` and
    // `file_bytes` are filled, its fields read as the FLC header has them.
    bool flc = false;
    AnimHeader header{};
    std::int64_t file_bytes = 0;       // the file's length, from the host
    std::vector<FrameInfo> frames;     // every record read, the first failure last
    std::vector<std::string> problems; // of the file as a whole
    // How the player's first pass (frames 1 to N and the ring frame, frame 1
    // alone for a header count of 0) ends: RC_OK, or the reader's failure at
    // record `played_fails_at` (counted from 1), which the file's end makes
    // RC_SHORT_READ when the records stop before the pass does.
    ResultCode played = RC_OK;
    std::size_t played_fails_at = 0;
};

// How far a walk reads.
enum class Reach {
    file_end,  // every record up to the file's end or the first failure (fli info)
    as_played, // the records that the player reads in its first pass: frames 1 to N and
               // the ring frame, frame 1 alone for a header count of 0; up to the first
               // failure, the file's end being one (fli check)
};

// Reads the file named `path` record by record through the library's reader,
// noting what breaks the format's limits. Only a file that opens is walked.
FileInfo walk_file(const std::string& path, Reach reach = Reach::file_end);

// Why a file that walk_file did not walk cannot be read, in words: the
// library's message, with what an FLC file is, or the refusal. Needs a
// current machine (the library's texts).
std::string unread_text(const FileInfo& file);

// Every problem of a walked file (FLI or FLC), one line each: the file's
// own, then each frame's as "frame N: ...".
template <class Info> std::vector<std::string> problem_lines(const Info& file)
{
    std::vector<std::string> lines = file.problems;
    for (std::size_t i = 0; i < file.frames.size(); ++i) {
        for (const std::string& p : file.frames[i].problems) {
            lines.push_back("frame " + std::to_string(i + 1) + ": " + p);
        }
    }
    return lines;
}

} // namespace tandemix::fli
