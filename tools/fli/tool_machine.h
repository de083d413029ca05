// What the fli subcommands share: a machine in real time without window or
// sound (files through the stand-in's DOS, as the player reaches them), names
// in DOS memory, the library's messages, and a walk over a file's records.
#pragma once

#include "anim/decode.h"
#include "anim/fli.h"
#include "platform/machine/machine.h"
#include "sys/far.h"
#include "sys/result.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandemix::fli {

class ToolMachine {
public:
    ToolMachine();
    ~ToolMachine();
    ToolMachine(const ToolMachine&) = delete;
    ToolMachine& operator=(const ToolMachine&) = delete;

    // A NUL-terminated copy of `text` in DOS memory, released with the machine.
    FarPtr text(const std::string& text);

private:
    std::unique_ptr<platform::Machine> machine_;
    std::unique_ptr<platform::Machine::Scope> scope_;
};

// The library's message for a result code.
std::string message(ResultCode code);

// "Short read..." style report for `args` asking for help: true when the
// arguments hold --help or -h.
bool wants_help(const std::vector<std::string>& args);

const char* chunk_name(std::uint16_t type);

// One chunk as the decoder finds it in a frame's body.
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
    ResultCode read = RC_OK; // what anim_read_frame gives for this record
};

struct FileInfo {
    ResultCode open = RC_OK; // RC_OK, RC_NOT_FOUND or RC_BAD_TYPE
    AnimHeader header{};
    std::int32_t file_bytes = 0;
    std::vector<FrameInfo> frames;     // every record up to the file's end or the first failure
    std::vector<std::string> problems; // of the file as a whole
};

// Reads the file named `path` record by record through the library's DOS
// services and applies every chunk to a scratch screen with the library's
// chunk decoders, noting what breaks the format's limits.
FileInfo walk_file(const std::string& path);

} // namespace tandemix::fli
