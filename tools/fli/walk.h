// The walk of `fli info` and `fli check` over a file's records: the library's
// reader reads every frame (anim_open, anim_read_frame) onto a scratch
// screen, and an observer notes what it reads and how each chunk decodes, so
// that the tool reports what the player itself does with the file. It needs
// a current machine and leaves no block or handle behind.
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
    // a scratch screen); only RC_OK fills the rest.
    ResultCode open = RC_OK;
    AnimHeader header{};
    std::int32_t file_bytes = 0;
    std::vector<FrameInfo> frames;     // every record read, the first failure last
    std::vector<std::string> problems; // of the file as a whole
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

} // namespace tandemix::fli
