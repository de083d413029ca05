// SPDX-License-Identifier: MIT
// FLC (and FLI) animations on host memory: the header, the frame records, the
// chunk kinds, and the reader that walks the records and decodes each frame
// into an 8-bit image of the file's own size with a 256-entry RGB palette.
//
// This is not the faithful FLI library of anim/: it reads and decodes on the
// host directly (one read of the whole file, no DOS, no arena) for the tools
// that read both formats. The player keeps reading FLI through anim/.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace tandemix::flc {

constexpr std::uint16_t FLC_MAGIC = 0xAF12;
constexpr std::uint16_t FLI_MAGIC = 0xAF11;
constexpr std::uint16_t FRAME_MAGIC = 0xF1FA;
constexpr std::uint16_t PREFIX_MAGIC = 0xF100;
constexpr std::uint32_t HEADER_BYTES = 128;
constexpr std::uint32_t FRAME_HEADER_BYTES = 16;
constexpr std::uint32_t CHUNK_HEADER_BYTES = 6;

// Chunk kinds of a frame record.
enum ChunkKind : std::uint16_t {
    COLOR_256 = 4,  // palette changes, components 0-255
    DELTA_FLC = 7,  // word-oriented line changes
    COLOR_64 = 11,  // palette changes, components 0-63
    DELTA_FLI = 12, // byte-oriented line changes (FLI's LC)
    BLACK = 13,     // every pixel 0
    BYTE_RUN = 15,  // the whole image, run-length coded (FLI's BRUN)
    LITERAL = 16,   // the whole image, uncompressed (FLI's COPY)
    PSTAMP = 18,    // a thumbnail, passed over
};

// Why a chunk's decoding ended.
enum class Stop : std::uint8_t {
    COMPLETE,     // every packet of the data applied
    SHORT_DATA,   // a count or packet needed bytes beyond the data's end
    PAST_IMAGE,   // a line or packet would write past the image
    PAST_PALETTE, // a packet would set an entry past 255
    PASSED_OVER,  // a kind that draws nothing (PSTAMP, unknown kinds)
};

// The 128-byte file header, as read. FLI files (magic 0xAF11) give their
// speed in 1/70 s steps; `delay_us` is the pause between frames in both.
struct Header {
    std::uint32_t size = 0;   // offset 0: the file's length as the header claims
    std::uint16_t magic = 0;  // 4: FLC_MAGIC or FLI_MAGIC
    std::uint16_t frames = 0; // 6: frames, the ring frame not counted
    std::uint16_t width = 0;  // 8 (an FLI image is 320 x 200 whatever it says)
    std::uint16_t height = 0; // 10
    std::uint16_t depth = 0;  // 12: bits per pixel, 8
    std::uint16_t flags = 0;  // 14
    std::uint32_t speed = 0;  // 16: u32 milliseconds (FLC), u16 1/70 s steps (FLI)
    std::uint32_t frame1 = 0; // 80 (FLC only): offset of frame 1, 0 when absent
    std::uint32_t frame2 = 0; // 84 (FLC only): offset of frame 2, 0 when absent
    std::uint64_t delay_us = 0;
};

enum class Result : std::uint8_t {
    OK,
    NOT_FOUND,   // the file cannot be opened or read
    BAD_TYPE,    // shorter than a header, another magic, depth not 8, or an empty image
    END,         // no frame record is left
    SHORT_READ,  // less than a record header is left before the file's end
    DAMAGED,     // a record that is neither a frame nor a prefix
    CANT_CREATE, // the output file cannot be created
    SHORT_WRITE, // a write to the output file failed
    BAD_SIZE,    // an image size the writer does not take, or a call out of order
    NO_MEMORY,   // the picture needs more than File::memory_limit, or the host refused it
    FILE_LIMIT,  // the record would take the file past FILE_LIMIT_BYTES
};

// The largest file that the header's 32-bit size field holds: 4 GiB less a byte.
constexpr std::uint64_t FILE_LIMIT_BYTES = 0xFFFFFFFF;

// What the message of a Result says, for the tools.
const char* result_text(Result result);

// One chunk of a frame as the walk met it.
struct ChunkReport {
    std::uint32_t offset = 0; // from the file's start
    std::uint32_t size = 0;   // as the chunk header says
    std::uint16_t kind = 0;
    Stop stop = Stop::COMPLETE;
};

// One frame record as read: its header fields and its chunks.
struct FrameReport {
    std::uint32_t offset = 0; // of the frame record, from the file's start
    std::uint32_t size = 0;
    std::uint16_t chunks = 0;   // as the header says
    std::uint32_t prefixes = 0; // prefix records passed over before it
    bool cut = false;           // its size passes the file's end; what is there was decoded
    std::vector<ChunkReport> chunk_list;
};

// The picture that frames are decoded onto: width x height pixels, one byte
// each, rows top first with no gap, and 256 entries of red, green, blue
// (0-255). A fresh image is black with a black palette. flc::start_image
// sizes it without taking its memory: `pixels` stays empty (all black) until
// flc::read_frame reads a frame record, so that a header's size costs
// nothing until a frame is there to draw on it.
struct Image {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint8_t> pixels;
    std::array<std::uint8_t, 768> palette{};
    void reset(std::uint16_t w, std::uint16_t h);
};

// An open animation: the whole file in memory and the walk's position.
struct File {
    Header header;
    std::vector<std::uint8_t> bytes;
    std::size_t first = HEADER_BYTES; // frame 1's record
    std::size_t next = HEADER_BYTES;  // the record that flc::read_frame reads next
    std::uint32_t read = 0;           // frame records read since the start or the last loop
    // The most bytes the picture may take; a frame read beyond it is NO_MEMORY.
    std::uint64_t memory_limit = UINT64_MAX;
    int host_error = 0; // the errno of a failed open or read (NOT_FOUND)
};

// The bytes of the file's picture: width x height (64,000 for FLI).
std::uint64_t picture_bytes(const File& file);

// Reads the file at `path` whole and its header. An FLC file's frame 1 is at
// `frame1` when that is set and within the file, else right after the header.
// Results: OK, NOT_FOUND (with the host's errno in `file.host_error`; also
// for a name that is no regular file, which is not read: a pipe, a device, a
// folder), BAD_TYPE.
Result open(const std::string& path, File& file);
// The same over bytes already in memory (taken over by `file`).
Result open_bytes(std::vector<std::uint8_t> bytes, File& file);

// An image of the file's size (320 x 200 for FLI), black: the memory it has
// for that size is kept and cleared, else it holds none until a frame needs it.
void start_image(const File& file, Image& image);

// Reads the record at `file.next`, passing over prefix records, decodes its
// chunks onto `image` and moves on to the record after it. A record whose size
// passes the file's end is decoded from what the file holds and ends the walk.
// `report`, when not null, is filled with what the walk met. The image's
// memory is taken at the first frame record. Results: OK, END (nothing left
// after the last record), SHORT_READ (less than a record header left),
// DAMAGED (a record of another magic, or a frame size below 16), NO_MEMORY
// (the picture is above `file.memory_limit`, or the host cannot give it: the
// walk stays at the record and the report holds nothing).
Result read_frame(File& file, Image& image, FrameReport* report = nullptr);

// Moves the walk to the frame that follows the ring frame: frame 2, at
// `frame2` when set and within the file, else the record after frame 1.
// Decoding the `frames` frames and the ring frame from frame 1 and then
// `frames` - 1 frames from here shows the animation twice.
void loop(File& file);
// Moves the walk back to frame 1.
void rewind(File& file);

// The frames of an animation in the order a player shows them over and
// over: frame 1, then passes of `frames` records, the first as the file lies
// (frames 2 to N and the ring frame), every later one from frame 2 again
// (flc::loop). A file whose records end after frame N has no ring frame:
// each pass then starts again at frame 1, on a black image. A header count
// of 0 shows frame 1 alone, as a count of 1 without a ring frame. The order
// walks `file`, which it does not own and which must outlive it.
class Order {
public:
    // Starts at frame 1 (the walk rewound).
    explicit Order(File& file);
    // Decodes the next frame of the order onto `image` (started black at
    // frame 1). OK, or why the record failed: END (the records end before
    // frame N), SHORT_READ, DAMAGED; the order then stays where it failed.
    Result next(Image& image);
    // The frame that the last next() decoded or failed at: 1 to N, N + 1 for
    // the ring frame; 0 before the first.
    std::uint32_t frame() const { return frame_; }
    // The records of a pass: the header's count, at least 1.
    std::uint32_t pass_frames() const { return frames_; }

private:
    Result first(Image& image);

    File& file_;
    std::uint32_t frames_;
    std::uint32_t frame_ = 0;
};

// Applies `chunks` chunks from `body` (`size` bytes, the frame record after its
// 16-byte header) to `image`. A chunk header that does not fit or a chunk size
// below 6 ends the frame; a chunk whose size passes the body's end is decoded
// from what the body holds and ends the frame. `report`, when not null, gets
// one entry per chunk (offsets from `body`'s start plus `base`).
void decode_frame(Image& image, const std::uint8_t* body, std::size_t size, std::uint16_t chunks,
                  std::vector<ChunkReport>* report = nullptr, std::uint32_t base = 0,
                  bool fli = false);

// The chunk decoders, each over `size` bytes of chunk data (after its header).
Stop decode_color(const std::uint8_t* data, std::size_t size, Image& image, bool six_bit);
Stop decode_byte_run(const std::uint8_t* data, std::size_t size, Image& image);
Stop decode_delta_fli(const std::uint8_t* data, std::size_t size, Image& image);
Stop decode_delta_flc(const std::uint8_t* data, std::size_t size, Image& image);
Stop decode_literal(const std::uint8_t* data, std::size_t size, Image& image);
// The same three on the 16-byte select path, which every processor takes; the
// ones above take AVX-512 byte-masked stores where the processor has them.
// Both write the same pixels and stop the same way (the tests hold them to it).
Stop decode_byte_run_select(const std::uint8_t* data, std::size_t size, Image& image);
Stop decode_delta_fli_select(const std::uint8_t* data, std::size_t size, Image& image);
Stop decode_delta_flc_select(const std::uint8_t* data, std::size_t size, Image& image);

// Writing. An FLC file is made by flc::create, one flc::write_frame per
// frame, and flc::finish, which appends the ring frame (the last image back to
// the first) and rewrites the header. Images are width x height indices with
// 768-byte palettes of 8-bit red, green, blue. Frame 1 is a full COLOR_256
// and a BYTE_RUN chunk; every later frame (and the ring frame) a COLOR_256
// chunk of the changed entries and a DELTA_FLC chunk, each the shortest of its
// form, or a BYTE_RUN chunk where that is shorter or the changes cannot be
// written as words; a frame without changes is a bare 16-byte record.
struct Writer {
    std::FILE* out = nullptr;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint16_t frames = 0;
    std::uint32_t speed_ms = 0;
    std::uint64_t size = HEADER_BYTES; // bytes written so far
    std::uint64_t frame2 = 0;          // offset of frame 2, once written
    // The largest file it writes (FILE_LIMIT_BYTES; lower for a test), and
    // the size that a record refused for it would have brought the file to.
    std::uint64_t limit = FILE_LIMIT_BYTES;
    std::uint64_t refused_size = 0;
    std::vector<std::uint8_t> first_pixels, last_pixels;
    std::array<std::uint8_t, 768> first_palette{}, last_palette{};
    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer(); // closes a file left unfinished
};

// The widest and tallest image the writer takes (a DELTA_FLC packet count
// must stay below 4000h).
constexpr std::uint16_t MAX_SIDE = 32766;

// Creates (or empties) `path` and writes a provisional header; with
// `exclusive`, only makes a new file (CANT_CREATE when anything, a link too,
// has the name). Results: OK, CANT_CREATE, SHORT_WRITE, BAD_SIZE (a side of 0
// or above MAX_SIDE).
Result create(const std::string& path, Writer& writer, std::uint16_t width, std::uint16_t height,
              std::uint32_t speed_ms, bool exclusive = false);
// Appends one frame showing `pixels` (width x height) with `palette` (768
// bytes). Results: OK, SHORT_WRITE, BAD_SIZE (no file open), FILE_LIMIT (the
// record would take the file past `writer.limit`, to `writer.refused_size`:
// nothing is written, and the file can still be finished).
Result write_frame(Writer& writer, const std::uint8_t* pixels, const std::uint8_t* palette);
// Appends the ring frame, writes the final header and closes the file.
// Results: OK, SHORT_WRITE, BAD_SIZE (no frame written; the file is closed),
// FILE_LIMIT (the ring frame would take the file past `writer.limit`, to
// `writer.refused_size`; the file is closed unfinished).
Result finish(Writer& writer);

// One frame record: frame 1's form when `previous_pixels` is null, else the
// changes from the previous image and palette.
std::vector<std::uint8_t> encode_frame(const std::uint8_t* previous_pixels,
                                       const std::uint8_t* previous_palette,
                                       const std::uint8_t* pixels, const std::uint8_t* palette,
                                       std::uint16_t width, std::uint16_t height);

} // namespace tandemix::flc
