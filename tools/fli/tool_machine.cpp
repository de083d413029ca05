#include "tools/fli/tool_machine.h"

#include "platform/machine/clock.h"
#include "platform/dos/dos_memory.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/screen.h"

#include <cstring>

namespace tandemix::fli {

ToolMachine::ToolMachine()
    : machine_(std::make_unique<platform::Machine>(platform::MachineConfig{},
                                                   std::make_unique<platform::RealClock>())),
      scope_(std::make_unique<platform::Machine::Scope>(*machine_))
{
}

ToolMachine::~ToolMachine() = default;

FarPtr ToolMachine::text(const std::string& text)
{
    return mem_alloc_text(text);
}

std::string message(ResultCode code)
{
    return std::string(far_text(anim_result_text(code), 200));
}

bool wants_help(const std::vector<std::string>& args)
{
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h")
            return true;
    }
    return false;
}

const char* chunk_name(std::uint16_t type)
{
    switch (type) {
    case FLI_COLOR:
        return "COLOR";
    case FLI_LC:
        return "LC";
    case FLI_BLACK:
        return "BLACK";
    case FLI_BRUN:
        return "BRUN";
    case FLI_COPY:
        return "COPY";
    default:
        return "other";
    }
}

namespace {

std::string stop_text(DecodeStop stop)
{
    switch (stop) {
    case DECODE_SHORT_DATA:
        return "its data runs past the frame's body";
    case DECODE_PAST_IMAGE:
        return "a packet runs past the image";
    case DECODE_PAST_PALETTE:
        return "a packet sets entries past 255";
    default:
        return "";
    }
}

// The chunks of one body in the decoder's order, each applied to `screen`.
void walk_chunks(FrameInfo& frame, FarPtr body, std::uint32_t body_bytes, FarPtr screen)
{
    const Screen s = *far_record<Screen>(screen);
    std::uint32_t at = 0;
    std::int32_t c = 0;
    for (; c < frame.chunks_field; ++c) {
        if (body_bytes - at < sizeof(ChunkHeader)) {
            frame.problems.push_back("chunks " + std::to_string(frame.chunks_field) + " counted, " +
                                     std::to_string(c) + " held");
            return;
        }
        FarPtr chunk = ptr_normalise(ptr_add(body, at));
        const ChunkHeader head = *far_record<ChunkHeader>(chunk);
        ChunkInfo info{16 + at, head.size, head.type, DECODE_COMPLETE};
        std::uint32_t size = head.size & 0xFFFF;
        std::string where = "chunk " + std::to_string(c + 1) + " (" + chunk_name(head.type) + ")";
        if (size < sizeof(ChunkHeader)) {
            frame.chunks.push_back(info);
            frame.problems.push_back(where + ": size " + std::to_string(head.size) +
                                     " is below its 6-byte header; the frame ends there");
            return;
        }
        FarPtr data = ptr_normalise(ptr_add(chunk, sizeof(ChunkHeader)));
        std::uint32_t data_bytes =
            body_bytes - at - static_cast<std::uint32_t>(sizeof(ChunkHeader));
        switch (head.type) {
        case FLI_COLOR:
            info.stop = anim_color_to_palette(data, s.palette, data_bytes);
            break;
        case FLI_LC:
            info.stop = anim_decode_lc(data, s.pixels, data_bytes);
            break;
        case FLI_BRUN:
            info.stop = anim_decode_brun(data, s.pixels, 200, data_bytes);
            break;
        case FLI_COPY:
            if (head.size != 64006) {
                frame.problems.push_back(where + ": size " + std::to_string(head.size) +
                                         ", not 64006");
            }
            if (data_bytes < ANIM_IMAGE_BYTES) {
                info.stop = DECODE_SHORT_DATA;
            }
            break;
        case FLI_BLACK:
            break;
        default:
            frame.problems.push_back(where + ": kind " + std::to_string(head.type) +
                                     " passed over");
            break;
        }
        frame.chunks.push_back(info);
        if (info.stop != DECODE_COMPLETE) {
            frame.problems.push_back(where + ": " + stop_text(info.stop) +
                                     "; the chunk stops there");
        }
        if (head.size > 0xFFFF) {
            frame.problems.push_back(where + ": size " + std::to_string(head.size) +
                                     " has bits above 16, which the reader ignores");
        }
        if (size > body_bytes - at) {
            frame.problems.push_back(where + ": size " + std::to_string(size) +
                                     " runs past the frame's body");
            return;
        }
        at += size;
    }
    if (at != body_bytes) {
        frame.problems.push_back(std::to_string(body_bytes - at) +
                                 " bytes of the body follow its last chunk");
    }
}

} // namespace

FileInfo walk_file(const std::string& path)
{
    FileInfo file;
    LocalRecord<AnimHeader> header;
    FarPtr name = mem_alloc_text(path);
    std::int16_t handle = sys_open(name, 0);
    mem_free(name);
    if (handle == 0) {
        file.open = RC_NOT_FOUND;
        return file;
    }
    file.file_bytes = sys_seek(handle, 0, 2);
    sys_seek(handle, 0, 0);
    if (sys_transfer(handle, header.far(), sizeof(AnimHeader), SYS_READ) < 128 ||
        header->magic != FLI_FILE_MAGIC) {
        file.open = RC_BAD_TYPE;
        sys_close(handle);
        return file;
    }
    file.header = *header;
    const AnimHeader& h = file.header;
    if (h.size != static_cast<std::uint32_t>(file.file_bytes)) {
        file.problems.push_back("header size " + std::to_string(h.size) + ", file " +
                                std::to_string(file.file_bytes) + " bytes");
    }
    if (h.width != 320 || h.height != 200 || h.depth != 8) {
        file.problems.push_back("header gives " + std::to_string(h.width) + " x " +
                                std::to_string(h.height) + " x " + std::to_string(h.depth) +
                                "; frames are read as 320 x 200 x 8 all the same");
    }
    if (h.flags != FLI_FINISHED) {
        file.problems.push_back("flags " + std::to_string(h.flags) + ": not a finished file");
    }
    if (h.frames == 0) {
        file.problems.push_back("frames 0: the player holds the first frame");
    }

    FarPtr screen = scr_alloc_frame();
    if (ptr_is_null(screen)) {
        sys_close(handle);
        file.problems.push_back("no memory for a scratch screen");
        return file;
    }
    scr_clear(screen);
    std::int32_t at = 128;
    while (at < file.file_bytes) {
        FrameInfo frame;
        frame.offset = static_cast<std::uint32_t>(at);
        LocalRecord<FrameHeader> fh;
        if (sys_transfer(handle, fh.far(), 16, SYS_READ) < 16) {
            frame.read = RC_SHORT_READ;
            frame.problems.push_back(std::to_string(file.file_bytes - at) +
                                     " bytes at the end: too few for a frame header");
            file.frames.push_back(frame);
            break;
        }
        frame.size = fh->size;
        frame.chunks_field = fh->chunks;
        if (fh->magic != FLI_FRAME_MAGIC) {
            frame.read = RC_DAMAGED;
            frame.problems.push_back("frame magic " + std::to_string(fh->magic) + ", not 0xF1FA");
            file.frames.push_back(frame);
            break;
        }
        auto body_bytes = static_cast<std::int32_t>(fh->size - 16u);
        if (body_bytes < 0 || body_bytes >= 0x10000) {
            frame.read = RC_NO_MEMORY;
            frame.problems.push_back("frame size " + std::to_string(fh->size) +
                                     " is outside 16 to 65,551");
            file.frames.push_back(frame);
            break;
        }
        if (body_bytes > 0) {
            FarPtr body = mem_alloc(static_cast<std::uint16_t>(body_bytes));
            if (ptr_is_null(body)) {
                frame.read = RC_NO_MEMORY;
                file.frames.push_back(frame);
                break;
            }
            if (sys_transfer(handle, body, body_bytes, SYS_READ) < body_bytes) {
                frame.read = RC_SHORT_READ;
                frame.problems.push_back("body cut short by the file's end");
                mem_free(body);
                file.frames.push_back(frame);
                break;
            }
            walk_chunks(frame, body, static_cast<std::uint32_t>(body_bytes), screen);
            mem_free(body);
        } else if (fh->chunks > 0) {
            frame.problems.push_back("chunks " + std::to_string(fh->chunks) + " counted, no body");
        }
        file.frames.push_back(frame);
        at += 16 + body_bytes;
    }
    scr_free(screen);
    sys_close(handle);

    std::size_t records = file.frames.size();
    bool complete = records == 0 || file.frames.back().read == RC_OK;
    if (complete && h.frames != 0) {
        if (records == h.frames) {
            file.problems.push_back("no ring frame: the player stops after frame " +
                                    std::to_string(h.frames) + " with a short read");
        } else if (records < static_cast<std::size_t>(h.frames) + 1) {
            file.problems.push_back(std::to_string(records) + " frame records for frames " +
                                    std::to_string(h.frames) + " and the ring frame");
        } else if (records > static_cast<std::size_t>(h.frames) + 1) {
            file.problems.push_back(std::to_string(records - h.frames - 1) +
                                    " frame records after the ring frame, never played");
        }
    }
    return file;
}

} // namespace tandemix::fli
