// SPDX-License-Identifier: MIT
// Tandemix: FLI animations (320 x 200 pixels, 256 colours) in C++20.
//
// Reading: every frame as it is shown, with its whole picture and palette.
//
//     #include <tandemix/fli.hpp>
//
//     tandemix::FliReader reader("clip.fli");
//     std::printf("%d frames, %.1f ms each\n", reader.header().frames,
//                 reader.header().frame_ms());
//     for (const tandemix::FliFrame& frame : reader) {
//         std::span<const std::uint8_t> pixels = frame.pixels(); // 64,000 colour indices
//         std::array<std::uint8_t, 768> rgb = frame.rgb_palette();  // 256 x R, G, B, 0-255
//         if (frame.is_ring()) { ... } // the frame that leads from the last back to the first
//     }
//
// The range holds frames 1 to `frames` and then the ring frame (is_ring()),
// exactly what a player reads in one pass; a file whose header counts no
// frame gives frame 1 alone. A frame is a view into the reader: its spans stay
// valid until the next frame is read. begin() starts again at frame 1.
//
// Writing: pictures of colour indices, each with its palette; the file's ring
// frame is added by finish().
//
//     tandemix::FliWriter writer("out.fli", tandemix::FrameRate{15}); // or Speed{5}
//     for (...) {
//         writer.write(pixels, palette); // 64,000 bytes; 768 bytes of 6-bit colours (0-63)
//         // or writer.write_rgb(pixels, rgb_palette) with 8-bit colours (0-255)
//     }
//     writer.finish();
//
// The file is written under a temporary name beside its own
// (".out.fli.tandemix-PID-XXXXXX", PID the writing process's id) and takes
// its name only in finish(): a writer destroyed unfinished, or a failure,
// leaves whatever had the name as it was. The name must be a regular file or
// a new one: a folder, device, pipe or socket is refused (FliError
// cant_create, "a pipe, not a regular file"). A symbolic link is written
// through: the link stays, and the file it leads to is replaced (made, for a
// dangling link) in that file's folder, with its permissions. A temporary
// file that a killed program left behind is removed by remove_stale().
//
// Reading takes regular files only: a folder, device, pipe or socket is
// refused at once with not_found ("a pipe, not a regular file"; a folder in
// the host's words, "Is a directory", with host_error() EISDIR), without
// waiting for a pipe's writer. A file whose first bytes make it a voice or a
// picture is refused with bad_type and what it is ("a Creative Voice File,
// not an animation").
//
// Errors: a file that cannot be read or written throws tandemix::FliError,
// whose code() is the library's result code (FliCode) and whose text() is its
// message ("File too short"), or the host's words where the host said why
// (host_error(), "Too many open files"); what() adds the file and the frame.
// Memory that the host cannot give throws std::bad_alloc, except a picture's
// (FlcReader's frames of a header's size), which is FliError no_memory. Wrong
// arguments (a picture that is not 64,000 bytes, a colour above 63, a frame
// after finish()) throw std::invalid_argument or std::logic_error.
//
// Checking: tandemix::check(path) reads the file as a player does and says
// whether it plays, with every problem (FliError at a failure that stops the
// player); tandemix::info(path) lists every frame record with what is wrong
// in it. Both take FLC files too, and say what `fli check` and `fli info` say.
//
// FLC files (any size, 8-bit colours) are read and written by FlcReader and
// FlcWriter, <tandemix/flc.hpp>, with the same errors; FliReader takes FLI
// files only, as the player does.
//
// Threads: each reader and writer runs the library on a machine of its own;
// different objects may be used on different threads at once, one object
// from one thread at a time.
//
// Playing in a window (with sound) is <tandemix/play.hpp>, in the separate
// library tandemix_api_host, which brings SDL2; this one does not.
//
// Link: find_package(Tandemix) and target Tandemix::api, or
// `pkg-config tandemix-api`.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tandemix {

// The library's result codes, with their numbers.
enum class FliCode : std::int16_t {
    ok = 0,
    unknown = -1,
    no_memory = -2,    // "Out of memory": also a frame larger than the format allows
    not_found = -3,    // "Can't find file"
    cant_create = -4,  // "Can't make file (disk write-protected?)"
    bad_type = -5,     // "Not correct type of file": not an FLI file
    damaged = -6,      // "File internally damaged": a frame's magic number is wrong
    wrong_res = -7,    // "Wrong resolution, not 320x200"
    short_read = -8,   // "File too short"
    short_write = -9,  // "Unable to write all of file": a full disk
    seek_failed = -10, // "Error during seek"
};

// The library's message for `code`: "Everything seems ok", "File too short", ...
std::string fli_message(FliCode code);

class FliError : public std::runtime_error {
public:
    // `context` (a file name, a frame) goes before the message in what().
    // `host_error`, the errno of the host call that failed (an open that
    // met too many open files, a folder that is not there), makes the
    // message the host's own words for it (strerror's), where the library's
    // code names a kind of failure only; a file to read that is not there
    // (not_found with ENOENT) keeps the library's "Can't find file".
    // `problems` are those of a file that check() found unplayable.
    FliError(FliCode code, const std::string& context, const std::string& detail = "",
             int host_error = 0, std::vector<std::string> problems = {});

    FliCode code() const noexcept { return code_; }
    // The message without the context: the library's for the code, or the
    // host's for host_error().
    const std::string& text() const noexcept { return text_; }
    // The host's errno behind the failure; 0 when the host said nothing.
    int host_error() const noexcept { return host_error_; }
    // Every problem of the file, as info() lists them, when check() found it
    // unplayable (the failure itself is code() and what()); else none.
    const std::vector<std::string>& problems() const noexcept { return problems_; }

private:
    FliCode code_;
    std::string text_;
    int host_error_ = 0;
    std::vector<std::string> problems_;
};

// The pause from one frame to the next of a speed (in 65/256 of a BIOS clock
// tick, about 13.95 ms each), in milliseconds; 0 for a speed of 0 or less.
double speed_ms(int speed);
// The speed nearest a rate of `fps` frames a second, 1 to 32,767.
int speed_for_fps(double fps);

// What the file's 128-byte header says. Only `frames` and `speed` matter for
// reading an FLI file: every frame is read as 320 x 200 whatever `width` and
// `height` say. An FLC file (FlcReader, <tandemix/flc.hpp>, and info()) has
// `flc` set: its frames are `width` x `height`, its speed is in milliseconds
// (above 2,147,483,647 read as that), and `frame1` and `frame2` are the
// offsets of frames 1 and 2 as the header gives them (0 when absent).
struct FliHeader {
    std::uint32_t size = 0; // the whole file's length in bytes, when finished
    int frames = 0;         // the ring frame not counted
    int width = 0;
    int height = 0;
    int depth = 0;
    int flags = 0; // 3 once the file is finished, 0 while it is being written
    int speed = 0;
    bool flc = false;
    std::uint32_t frame1 = 0;
    std::uint32_t frame2 = 0;

    double frame_ms() const { return flc ? speed : speed_ms(speed); }
    bool finished() const { return flags == 3; }
};

// One frame as shown: the whole picture and palette after its changes.
class FliFrame {
public:
    static constexpr int WIDTH = 320;
    static constexpr int HEIGHT = 200;
    static constexpr std::size_t PIXEL_BYTES = 64000;
    static constexpr std::size_t PALETTE_BYTES = 768;

    // 0 for frame 1; the ring frame's index is the header's `frames`.
    int index() const { return index_; }
    bool is_ring() const { return ring_; }
    // Row by row, top row first, one colour index a pixel.
    std::span<const std::uint8_t, PIXEL_BYTES> pixels() const
    {
        return std::span<const std::uint8_t, PIXEL_BYTES>(pixels_, PIXEL_BYTES);
    }
    // 256 entries of red, green and blue, each 0-63 as the file holds them.
    std::span<const std::uint8_t, PALETTE_BYTES> palette() const
    {
        return std::span<const std::uint8_t, PALETTE_BYTES>(palette_, PALETTE_BYTES);
    }
    // The same colours on the 0-255 scale, v6 as (v6 << 2) | (v6 >> 4).
    std::array<std::uint8_t, PALETTE_BYTES> rgb_palette() const;
    std::uint8_t at(int x, int y) const { return pixels_[y * WIDTH + x]; }

private:
    friend class FliReader;
    const std::uint8_t* pixels_ = nullptr;
    const std::uint8_t* palette_ = nullptr;
    int index_ = 0;
    bool ring_ = false;
};

// The input range of a reader's frames: each step reads the next frame with
// Reader::next(), which gives null after the last.
template <class Reader, class Frame> class FrameIterator {
public:
    using value_type = Frame;
    using difference_type = std::ptrdiff_t;
    using iterator_concept = std::input_iterator_tag;

    FrameIterator() = default;
    const Frame& operator*() const { return *frame_; }
    const Frame* operator->() const { return frame_; }
    FrameIterator& operator++()
    {
        frame_ = reader_->next();
        return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return frame_ == nullptr; }

private:
    friend Reader;
    FrameIterator(Reader* reader, const Frame* frame) : reader_(reader), frame_(frame) {}
    Reader* reader_ = nullptr;
    const Frame* frame_ = nullptr;
};

class FliReader {
public:
    // Opens the file and reads its header: FliError with not_found or bad_type.
    explicit FliReader(const std::filesystem::path& path);
    ~FliReader();
    FliReader(FliReader&&) noexcept;
    FliReader& operator=(FliReader&&) noexcept;

    const FliHeader& header() const;
    const std::filesystem::path& path() const;
    // Frames a pass holds: `frames` and the ring frame, or 1 for a count of 0.
    int records() const;
    // Frames read since frame 1: the index of the frame next() reads.
    int position() const;

    // Reads the next frame: a view valid until the next call, or null after
    // the last one (the ring frame). FliError with short_read, damaged or
    // no_memory for a frame that cannot be read; the reader stays there.
    const FliFrame* next();
    // Back to frame 1.
    void rewind();

    using Iterator = FrameIterator<FliReader, FliFrame>;

    // Starts at frame 1 (rewinding when frames were read) and reads it.
    Iterator begin();
    std::default_sentinel_t end() const { return {}; }

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// A speed in the header's units (about 13.95 ms each); 0 for no pause.
struct Speed {
    int value = 5;
};
// Frames a second, rounded to the nearest speed.
struct FrameRate {
    double fps = 15;
};

// How a writer's temporary file meets the signals that end a program.
struct WriteOptions {
    // False (the default): the library leaves the program's signals alone,
    // and a temporary file that SIGTERM leaves behind is removed later by
    // remove_stale(). True, for a program that does not handle them: while
    // such a writer's temporary file is there, SIGINT, SIGTERM and SIGHUP
    // whose disposition is the default remove it and then end the program
    // as the default does; when the last such writer is done, each is put
    // back as it was unless the program changed it meanwhile. A disposition
    // that is not the default is left as it is. The Python module's writers
    // set it.
    bool remove_on_end_signal = false;
};

class FliWriter {
public:
    // Makes the temporary file and writes the header: FliError with
    // cant_create (what() says why in the host's words) or short_write.
    FliWriter(const std::filesystem::path& path, Speed speed, WriteOptions options = {});
    FliWriter(const std::filesystem::path& path, FrameRate rate, WriteOptions options = {});
    // An unfinished file is removed; whatever had the name stays as it was.
    ~FliWriter();
    FliWriter(FliWriter&&) noexcept;
    FliWriter& operator=(FliWriter&&) noexcept;

    // Appends a frame: 64,000 colour indices and 768 bytes of 6-bit colours.
    // FliError with short_write (a full disk) or no_memory; the writer is then
    // spent and the file is not made.
    void write(std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> palette);
    // The same with colours on the 0-255 scale, rounded to 0-63 as
    // (v * 63 + 127) / 255.
    void write_rgb(std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> rgb_palette);
    // Appends the ring frame, completes the header and gives the file its
    // name. A file without frames cannot be finished: std::logic_error "no
    // frames given", the writer left as it was (a frame may still be written).
    void finish();

    int frames() const;
    int speed() const;
    const std::filesystem::path& path() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Removes the temporary files that writers left in `folder` (not below it)
// when their program was killed before it could: names of the form
// ".NAME.tandemix-PID-XXXXXX" (this library's writers', tandemix::render's
// and the fli tool's), regular files, whose process PID no longer runs on
// this host. A file of a program that runs is never touched. Returns the
// paths removed, in name order; FliError (not_found, the host's words) when
// the folder cannot be read, or cant_create naming a file that cannot be
// removed (the others are removed all the same).
std::vector<std::filesystem::path> remove_stale(const std::filesystem::path& folder);

// What check() says of a file that plays, as `fli check` says it.
enum class FliVerdict {
    ok,    // no problem: "ok, 12 frames and the ring frame"
    plays, // a player plays it, but it breaks the format: the problems say where
};

struct FliCheck {
    FliVerdict verdict = FliVerdict::ok;
    bool flc = false;
    // What one pass holds: "12 frames and the ring frame", "6 frames, no ring
    // frame" (FLC), "0 frames (frame 1 alone is played)".
    std::string played;
    // Every problem, as info() and `fli check` list them.
    std::vector<std::string> problems;
    // Who reads the file: the player (FLI files alone) and the host-side
    // reader (FlcReader's, of every variant): "yes", "no" or "no (FLC)".
    // The verdict is the player's for an FLI file, the reader's for the rest.
    std::string player;
    std::string reader;

    // `fli check`'s line without the file's name: "ok, 12 frames and the
    // ring frame; player: yes, reader: yes", "plays, FLC, 1 frame, no ring
    // frame; player: no (FLC), reader: yes; 3 problems".
    std::string summary() const;
    // The summary, where check() gave it as a string before: code written
    // for that keeps compiling and gets the same line.
    operator std::string() const { return summary(); }
};

// Reads the file to its end as a player reads it (frames 1 to N and the ring
// frame, then whatever follows) and says whether it plays and every problem
// found, as `fli check` does. A file that a player cannot play throws
// FliError at the first failure of its pass, what() naming the frame and
// problems() listing every problem. An FLC file (magic 0xAF12, whatever its
// name) is read through the FLC reader: frames 1 to N and the ring frame when
// the file has one, and then the next pass where the header's frame 2 offset
// sends the loop elsewhere than the record after frame 1.
FliCheck check(const std::filesystem::path& path);

// One frame record as the library reads it.
struct FliRecordInfo {
    std::uint32_t offset = 0; // in the file
    std::uint32_t size = 0;
    int chunks = 0; // the header's count
    // FLI: "COLOR", "BRUN", "LC", "BLACK", "COPY", "other"; FLC: "COLOR_256",
    // "COLOR_64", "DELTA_FLC", "DELTA_FLI", "BLACK", "BYTE_RUN", "LITERAL",
    // "PSTAMP", "kind N"
    std::vector<std::string> chunk_kinds;
    std::vector<std::string> problems; // what breaks the format's limits
    FliCode result = FliCode::ok;      // what reading it gave
};

struct FliInfo {
    FliHeader header;
    std::int64_t file_bytes = 0;
    std::vector<FliRecordInfo> records; // to the file's end or the first failure
    // Every problem, as `fli info` and check() list them: the file's own,
    // then each record's as "frame N: ..." (which its record lists too).
    std::vector<std::string> problems;
    // What the host-side reader finds beyond the textbook format, for FLI
    // files too: the names of its quirks ("deep", "guess-flx-555", "sound",
    // "f5fa-frames", ...) and `fli info`'s "variant:" lines in its words
    // ("pixels RGB565 (16 bits: 5-6-5)", "header bytes 88-127: ..."). Empty
    // for a plain file, or one the reader does not open.
    std::vector<std::string> quirks;
    std::vector<std::string> variant;
};

// Every record of the file up to its end: FliError when it does not open.
// An FLC file is walked by the FLC reader (header.flc set); a record's
// `result` is then short_read (too few bytes for a record header left) or
// damaged (another magic, a size below 16), and such a record's offset,
// size and chunks are 0.
FliInfo info(const std::filesystem::path& path);

} // namespace tandemix
