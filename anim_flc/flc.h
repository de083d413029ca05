// SPDX-License-Identifier: MIT
// FLC (and FLI) animations on host memory: the header, the frame records, the
// chunk kinds, and the reader that walks the records and decodes each frame
// into an image of the file's own size: 8-bit indices with a 256-entry RGB
// palette, or (files of 15, 16 or 24 bits a pixel, when asked for) packed RGB.
// The variants that real files use are read and named (File::quirks).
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
// An FLC of 15, 16 or 24 bits a pixel (DTA, "extended FLX"), the FLC layout.
constexpr std::uint16_t FLX_MAGIC = 0xAF44;
// Frame records of this magic decode exactly as FRAME_MAGIC ones.
constexpr std::uint16_t FRAME_MAGIC_F5FA = 0xF5FA;
// A top-level sound record (X-COM: Terror from the Deep): u32 sample bytes,
// the magic, 10 bytes unread, the samples; it takes size + 16 bytes.
constexpr std::uint16_t SOUND_MAGIC = 0xAAAA;
constexpr std::uint32_t SOUND_HEADER_BYTES = 16;
constexpr std::uint32_t SOUND_RATE = 22050; // unsigned 8-bit mono
// Magic Carpet's header: size, magic, frames, width, height; frame 1 follows.
constexpr std::uint32_t SHORT_HEADER_BYTES = 12;
// Its fixed pause: 5/70 s a frame.
constexpr std::uint64_t SHORT_HEADER_DELAY_US = 5 * 1000000 / 70;
// The sides taken when an FLC header says 0 and frame 1 gives none (ffmpeg's).
constexpr std::uint16_t ZERO_SIDES_WIDTH = 640;
constexpr std::uint16_t ZERO_SIDES_HEIGHT = 480;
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
    PSTAMP = 18,    // a thumbnail, passed over by the frame (flc::stamp draws it)
    DTA_BRUN = 25,  // deep files: the whole image, runs of pixels
    DTA_COPY = 26,  // deep files: the whole image, uncompressed
    DTA_LC = 27,    // deep files: line changes in pixels (as DELTA_FLC at depth)
};

// How an image holds its pixels: rows top first with no gap (the bytes of
// one pixel after another; see DTA_COPY for the padding a file may add).
enum class Pixels : std::uint8_t {
    INDEXED, // one byte, an entry of the palette
    RGB555,  // one little-endian word: red bits 14-10, green 9-5, blue 4-0
    RGB565,  // one little-endian word: red 15-11, green 10-5, blue 4-0
    BGR24,   // three bytes: blue, green, red
};

// The bytes of one pixel: 1, 2 or 3.
std::size_t pixel_bytes(Pixels pixels);

// What a file does beyond the textbook FLI and FLC, a bit each
// (File::quirks; flc::quirk_names gives their names). GUESS_ bits mark where
// two readings fit the file and the reader took the one it names.
enum Quirk : std::uint32_t {
    FRAMES_F5FA = 1u << 0,     // frame records of magic F5FAh, read as frames
    SHORT_HEADER = 1u << 1,    // Magic Carpet's 12-byte header, 5/70 s a frame
    SOUND = 1u << 2,           // sound records; the frames last what a block of sound lasts
    DEPTH_ZERO = 1u << 3,      // a depth of 0, read as 8
    DEEP = 1u << 4,            // 15, 16 or 24 bits a pixel
    GUESS_FLX_555 = 1u << 5,   // AF12h at depth 16 read as 5-5-5 (Autodesk FLX), not 5-6-5
    HEADER_EXTRA = 1u << 6,    // data in the header's last 40 bytes (Header::extra)
    EXTRA_RECORDS = 1u << 7,   // more frame records than `frames` and the ring frame
    FRAME_DELAYS = 1u << 8,    // frame records with a delay of their own
    FRAME_SIZES = 1u << 9,     // frame records with a size of their own (reported only)
    SIZE_ZERO = 1u << 10,      // a file size of 0 in the header
    GUESS_SIDES = 1u << 11,    // a width or height of 0: the sides taken from frame 1 or 640 x 480
    CUT = 1u << 12,            // the last record runs past the file's end
    STAMP = 1u << 13,          // frame 1 holds a postage stamp (flc::stamp)
    UNKNOWN_CHUNKS = 1u << 14, // chunk kinds that no reader knows, passed over
    OTHER_RECORDS = 1u << 15,  // top-level records that are no frame, passed over
    DAMAGED_RECORD = 1u << 16, // a record of a magic no reader knows ends the records
};

// Why a chunk's decoding ended.
enum class Stop : std::uint8_t {
    COMPLETE,     // every packet of the data applied
    SHORT_DATA,   // a count or packet needed bytes beyond the data's end
    PAST_IMAGE,   // a line or packet would write past the image
    PAST_PALETTE, // a packet would set an entry past 255
    PASSED_OVER,  // a kind that draws nothing (PSTAMP, unknown kinds)
};

// The 128-byte file header (Magic Carpet's: its first 12 bytes), as read. FLI
// files (magic 0xAF11) give their speed in 1/70 s steps; `delay_us` is the
// pause between frames in every kind.
struct Header {
    std::uint32_t size = 0;   // offset 0: the file's length as the header claims
    std::uint16_t magic = 0;  // 4: FLC_MAGIC, FLI_MAGIC or FLX_MAGIC
    std::uint16_t frames = 0; // 6: frames, the ring frame not counted
    std::uint16_t width = 0;  // 8 (an FLI image is 320 x 200 whatever it says)
    std::uint16_t height = 0; // 10
    std::uint16_t depth = 0;  // 12: bits per pixel: 8 (0, 15, 16, 24; 8 for a 12-byte header)
    std::uint16_t flags = 0;  // 14
    std::uint32_t speed = 0;  // 16: u32 milliseconds (FLC), u16 1/70 s steps (FLI)
    std::uint32_t frame1 = 0; // 80 (FLC only): offset of frame 1, 0 when absent
    std::uint32_t frame2 = 0; // 84 (FLC only): offset of frame 2, 0 when absent
    // The pause between frames: the speed's, 5/70 s for the 12-byte header,
    // a block of sound's in files with sound.
    std::uint64_t delay_us = 0;
    // What the fields above do not say. `width` and `height` are the sides
    // taken (GUESS_SIDES where the header said 0); `depth` stays as read.
    std::uint32_t header_bytes = HEADER_BYTES; // SHORT_HEADER_BYTES for Magic Carpet
    Pixels pixels = Pixels::INDEXED;
    std::uint32_t sound_rate = 0;         // SOUND_RATE in files with sound, else 0
    std::array<std::uint8_t, 40> extra{}; // bytes 88-127 as read (FLC layout only)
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

// A top-level record that is no frame, as the walk passed over it.
struct RecordReport {
    std::uint32_t offset = 0;
    std::uint32_t size = 0; // as the record says (sound: the samples only)
    std::uint16_t magic = 0;
};

// One frame record as read: its header fields and its chunks.
struct FrameReport {
    std::uint32_t offset = 0; // of the frame record, from the file's start
    std::uint32_t size = 0;
    std::uint16_t chunks = 0;   // as the header says
    std::uint32_t prefixes = 0; // prefix records passed over before it
    bool cut = false;           // its size passes the file's end; what is there was decoded
    std::vector<ChunkReport> chunk_list;
    std::uint16_t magic = FRAME_MAGIC; // or FRAME_MAGIC_F5FA
    // FLC layout: the record's own delay (ms, offset 8) and size (12, 14), 0
    // where it gives none. The delay sets this frame's duration; the size is
    // reported only (the image keeps the header's size).
    std::uint16_t delay_ms = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint64_t duration_us = 0; // how long the frame shows
    // The samples of the sound records met since the frame before (unsigned
    // 8-bit mono at Header::sound_rate), and every record passed over.
    std::vector<std::uint8_t> sound;
    std::vector<RecordReport> passed;
};

// The picture that frames are decoded onto: width x height pixels, one byte
// each, rows top first with no gap, and 256 entries of red, green, blue
// (0-255). A fresh image is black with a black palette. flc::start_image
// sizes it without taking its memory: `pixels` stays empty (all black) until
// flc::read_frame reads a frame record, so that a header's size costs
// nothing until a frame is there to draw on it.
//
// Files of 15, 16 or 24 bits a pixel decode onto images of `format` RGB555,
// RGB565 or BGR24: `pixels` then holds width x height pixels of 2 or 3 bytes
// each, and the palette is not used. flc::rgb24 gives any image as RGB.
struct Image {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::vector<std::uint8_t> pixels;
    std::array<std::uint8_t, 768> palette{};
    Pixels format = Pixels::INDEXED;
    // Black, of width x height pixels of `format`.
    void reset(std::uint16_t w, std::uint16_t h);
    void reset(std::uint16_t w, std::uint16_t h, Pixels pixel_format);
};

// The image as 8-bit red, green, blue, three bytes a pixel (`out` holds
// width x height x 3): indices through the palette, 5 and 6-bit components
// widened by repeating their top bits (c << 3 | c >> 2, c << 2 | c >> 4).
void rgb24(const Image& image, std::uint8_t* out);

// What the records of a file hold, from one walk at the open that reads the
// record and chunk headers only.
struct Survey {
    std::uint32_t frame_records = 0; // FRAME_MAGIC and FRAME_MAGIC_F5FA records
    std::uint32_t f5fa_records = 0;
    std::uint32_t sound_records = 0;
    std::uint32_t other_records = 0;          // prefixes and the other records passed over
    std::uint32_t sound_block = 0;            // the samples of the first sound record
    std::uint64_t end = 0;                    // where the records end (a cut one: the file's end)
    std::vector<std::uint16_t> unknown_kinds; // chunk kinds no reader knows, each once (16 at most)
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
    // The caller's, kept by the open: what it takes beyond the files every
    // caller reads. Without them such files are BAD_TYPE, as they always were.
    struct Accept {
        bool deep = false;       // 15, 16 and 24 bits a pixel (images of RGB formats)
        bool zero_sides = false; // an FLC header's width or height of 0 (GUESS_SIDES)
    } accept;
    std::uint32_t quirks = 0; // Quirk bits
    Survey survey;
};

// The bytes of the file's picture: width x height x the pixel's bytes
// (64,000 for FLI).
std::uint64_t picture_bytes(const File& file);

// The names of the Quirk bits set in `quirks`, lowest first ("f5fa-frames",
// "short-header", ...).
std::vector<std::string> quirk_names(std::uint32_t quirks);

// Every top-level record from frame 1's on, as the walk meets them (frames
// as FRAME_MAGIC or FRAME_MAGIC_F5FA, sound, prefixes and the rest), up to
// the first that is cut or damaged, that one included. Nothing is decoded.
std::vector<RecordReport> records(const File& file);

// Frame 1's postage stamp (PSTAMP) as an indexed image of the stamp's own
// size on the six-cube palette (entry r * 36 + g * 6 + b, components i * 51,
// entries 216-255 black): its BYTE_RUN or LITERAL data drawn as it is, or its
// 256-entry table applied to frame 1's own picture sampled at the nearest
// pixel. Results: OK, END (frame 1 holds no stamp of a form drawn here:
// another colour translation than 1, a side of 0, a table in a deep file),
// NO_MEMORY (the stamp or the frame's picture is above `file.memory_limit`,
// or the host cannot give it).
Result stamp(const File& file, Image& out);

// Reads the file at `path` whole and its header. An FLC file's frame 1 is at
// `frame1` when that is set and within the file, else right after the header.
// Variants: AF44h files; depth 0 as 8; 15, 16 and 24 bits a pixel with
// `file.accept.deep` (AF12h at 16 is taken as 5-5-5, AF44h at 16 as 5-6-5);
// the 12-byte header (the word at 16 is a frame's magic); sound (the first
// record after the header is a sound record); with `file.accept.zero_sides`,
// a width or height of 0 (the size of frame 1's record, else 640 x 480). `file.quirks` and
// `file.survey` say what it found. Results: OK, NOT_FOUND (with the host's errno in
// `file.host_error`; also for a name that is no regular file, which is not read: a pipe, a device,
// a folder), BAD_TYPE.
Result open(const std::string& path, File& file);
// The same over bytes already in memory (taken over by `file`).
Result open_bytes(std::vector<std::uint8_t> bytes, File& file);

// An image of the file's size (320 x 200 for FLI), black: the memory it has
// for that size is kept and cleared, else it holds none until a frame needs it.
void start_image(const File& file, Image& image);

// Reads the record at `file.next`, passing over prefix, sound and other
// top-level records that are no frame (FRAME_MAGIC and FRAME_MAGIC_F5FA), decodes its
// chunks onto `image` and moves on to the record after it. A record whose size
// passes the file's end is decoded from what the file holds and ends the walk.
// `report`, when not null, is filled with what the walk met. The image's
// memory is taken at the first frame record. Results: OK, END (nothing left
// after the last record), SHORT_READ (less than a record header left),
// DAMAGED (a record of a magic no reader knows, or a frame size below 16), NO_MEMORY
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

// Where the meaning of a chunk kind depends on the file: FLI passes COLOR_256
// and DELTA_FLC over (as the player does); the 12-byte header's COLOR_256
// holds 6-bit components. Images of RGB formats take the deep kinds, and the
// palettes and DELTA_FLI are passed over there.
enum class Chunks : std::uint8_t { FLC, FLI, SHORT_HEADER };
void decode_frame(Image& image, const std::uint8_t* body, std::size_t size, std::uint16_t chunks,
                  std::vector<ChunkReport>* report, std::uint32_t base, Chunks form);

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

// The chunk decoders of images of 2 or 3 bytes a pixel (a pixel is its
// little-endian bytes as the file holds them), each checked at every count:
//   decode_deep_byte_run  BYTE_RUN over the bytes: per row a count byte (not
//                         read), then s8 n: n > 0 one byte n times, n < 0 -n
//                         bytes, until the row's width x bytes are done
//   decode_dta_brun       DTA_BRUN: the same in pixels (n > 0 one pixel n
//                         times, n < 0 -n pixels)
//   decode_dta_lc         DTA_LC and DELTA_FLC: u16 rows; per row words,
//                         negative ones skipping -w rows, then the packet
//                         count; packets u8 skip (pixels), s8 n: n > 0 n
//                         pixels, n < 0 one pixel -n times
//   decode_dta_copy       DTA_COPY and LITERAL: the rows, each padded by one
//                         pixel where the width is odd (shorter data draws nothing)
Stop decode_deep_byte_run(const std::uint8_t* data, std::size_t size, Image& image);
Stop decode_dta_brun(const std::uint8_t* data, std::size_t size, Image& image);
Stop decode_dta_lc(const std::uint8_t* data, std::size_t size, Image& image);
Stop decode_dta_copy(const std::uint8_t* data, std::size_t size, Image& image);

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
