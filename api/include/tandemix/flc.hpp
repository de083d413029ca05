// SPDX-License-Identifier: MIT
// Tandemix: FLC animations (any size, 256 colours of 8 bits a component, or
// 15, 16 and 24 bits a pixel) in C++20, beside the FLI files of
// <tandemix/fli.hpp>.
//
// Reading: every frame as it is shown, with its whole picture and palette.
//
//     #include <tandemix/flc.hpp>
//
//     tandemix::FlcReader reader("clip.flc");
//     std::printf("%d x %d, %d frames, %.0f ms each\n", reader.header().width,
//                 reader.header().height, reader.header().frames, reader.header().frame_ms());
//     for (const tandemix::FlcFrame& frame : reader) {
//         std::span<const std::uint8_t> pixels = frame.pixels(); // width x height indices
//         std::span<const std::uint8_t, 768> rgb = frame.palette(); // 256 x R, G, B, 0-255
//         if (frame.is_ring()) { ... } // the frame that leads from the last back to the first
//     }
//
// The range holds frames 1 to `frames` and then the ring frame (is_ring())
// when the file has one (a record after frame `frames`); a header count of 0
// gives frame 1 alone. Frames are decoded onto one picture, which starts
// black with a black palette; a frame is a view into the reader, valid until
// the next frame is read. begin() starts again at frame 1. The whole file is
// read into memory when the reader opens it.
//
// Files of 15, 16 or 24 bits a pixel (magic 0xAF12 or 0xAF44) give frames
// whose format() is rgb555, rgb565 or bgr24: pixels() then holds the file's
// own little-endian pixels, 2 or 3 bytes each, and rgb() gives any frame as
// 8-bit red, green, blue. The variants that real files use are read as
// info() names them (its `quirks`): Magic Carpet's 12-byte header, sound
// records (each frame's samples in sound()), frames of their own delay
// (duration()), a width or height of 0 (the size taken from frame 1).
//
// The reader takes FLC files (header magic 0xAF12 or 0xAF44) whatever their
// name; an FLI file (0xAF11) is refused with bad_type: FliReader reads those,
// as the player does. It is as lenient as the FLC decoder of anim_flc/: a frame record
// that passes the file's end is decoded from what the file holds, and a chunk
// that would draw past the picture or the palette stops there.
//
// Writing: pictures of colour indices of one size, each with a palette of
// 8-bit colours; the ring frame is added by finish().
//
//     tandemix::FlcWriter writer("out.flc", 640, 480, std::chrono::milliseconds{40});
//     for (...) {
//         writer.write(pixels, palette); // 640 x 480 bytes; 768 bytes of colours (0-255)
//     }
//     writer.finish();
//
// As with FliWriter, the file is written under a temporary name beside its
// own and takes its name only in finish(), with the same rules for what the
// name may be (a regular file, a new name, a link written through) and the
// same WriteOptions.
//
// Errors: tandemix::FliError with the codes of <tandemix/fli.hpp>: not_found,
// bad_type (not an FLC file, a depth other than 0, 8, 15, 16 and 24),
// short_read (the records end before frame `frames`, or too few bytes for a
// record header are left), damaged (a record of another magic, or a frame
// record below its 16-byte header), cant_create and short_write; what() names
// the file and the frame and says what was met. Wrong arguments throw
// std::invalid_argument or std::logic_error.
//
// Threads: readers and writers use no shared state; different objects may be
// used on different threads at once, one object from one thread at a time.
//
// Link: Tandemix::api (this header comes with <tandemix/fli.hpp>).
#pragma once

#include "tandemix/fli.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <span>
#include <vector>

namespace tandemix {

// How a frame's pixels() hold a pixel.
enum class FlcPixels {
    indexed, // one byte, an entry of palette()
    rgb555,  // a little-endian word: red bits 14-10, green 9-5, blue 4-0
    rgb565,  // a little-endian word: red 15-11, green 10-5, blue 4-0
    bgr24,   // three bytes: blue, green, red
};

// One frame as shown: the whole picture and palette after its changes.
class FlcFrame {
public:
    static constexpr std::size_t PALETTE_BYTES = 768;

    FlcPixels format() const { return format_; }
    // The bytes of one pixel of pixels(): 1, 2 or 3.
    int pixel_bytes() const
    {
        return format_ == FlcPixels::indexed ? 1 : format_ == FlcPixels::bgr24 ? 3 : 2;
    }
    // The picture as 8-bit red, green, blue, width x height x 3 bytes:
    // indices through the palette, 5 and 6-bit components widened by
    // repeating their top bits (as ffmpeg shows them).
    std::vector<std::uint8_t> rgb() const;
    // How long the frame shows: the header's speed, the frame's own delay,
    // or a block of sound's.
    std::chrono::microseconds duration() const { return duration_; }
    // The sound read with this frame: unsigned 8-bit mono samples at
    // SOUND_RATE (empty in files without sound).
    static constexpr int SOUND_RATE = 22050;
    std::span<const std::uint8_t> sound() const { return {sound_, sound_bytes_}; }

    // 0 for frame 1; the ring frame's index is the header's `frames`.
    int index() const { return index_; }
    bool is_ring() const { return ring_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Row by row, top row first, one colour index a pixel: width x height
    // (deep files: width x height x pixel_bytes()).
    std::span<const std::uint8_t> pixels() const
    {
        return {pixels_, static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) *
                             static_cast<std::size_t>(pixel_bytes())};
    }
    // 256 entries of red, green and blue, each 0-255.
    std::span<const std::uint8_t, PALETTE_BYTES> palette() const
    {
        return std::span<const std::uint8_t, PALETTE_BYTES>(palette_, PALETTE_BYTES);
    }
    // The colour index at (x, y) of an indexed frame.
    std::uint8_t at(int x, int y) const
    {
        return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                       static_cast<std::size_t>(x)];
    }

private:
    friend class FlcReader;
    const std::uint8_t* pixels_ = nullptr;
    const std::uint8_t* palette_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int index_ = 0;
    bool ring_ = false;
    FlcPixels format_ = FlcPixels::indexed;
    std::chrono::microseconds duration_{0};
    const std::uint8_t* sound_ = nullptr;
    std::size_t sound_bytes_ = 0;
    const void* image_ = nullptr; // the reader's picture, for rgb()
};

class FlcReader {
public:
    // Reads the whole file and its header: FliError with not_found or bad_type.
    explicit FlcReader(const std::filesystem::path& path);
    ~FlcReader();
    FlcReader(FlcReader&&) noexcept;
    FlcReader& operator=(FlcReader&&) noexcept;

    // `flc` set, `speed` in milliseconds.
    const FliHeader& header() const;
    const std::filesystem::path& path() const;
    // Frames a pass holds: `frames`, and the ring frame when the file holds a
    // record after frame `frames`; 1 for a count of 0.
    int records() const;
    // The pass has a ring frame.
    bool has_ring() const;
    // Frames read since frame 1: the index of the frame next() reads.
    int position() const;

    // Reads the next frame: a view valid until the next call, or null after
    // the last one. FliError with short_read or damaged for a frame that
    // cannot be read; the pass ends there.
    const FlcFrame* next();
    // Back to frame 1, on a black picture.
    void rewind();

    using Iterator = FrameIterator<FlcReader, FlcFrame>;

    // Starts at frame 1 (rewinding when frames were read) and reads it.
    Iterator begin();
    std::default_sentinel_t end() const { return {}; }

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

class FlcWriter {
public:
    // The widest and tallest picture taken.
    static constexpr int MAX_SIDE = 32766;

    // Makes the temporary file and writes the header: FliError with
    // cant_create (what() says why in the host's words) or short_write;
    // std::invalid_argument for a side of 0 or above MAX_SIDE or a negative
    // delay.
    FlcWriter(const std::filesystem::path& path, int width, int height,
              std::chrono::milliseconds delay, WriteOptions options = {});
    // A delay of 1000 / fps milliseconds, rounded.
    FlcWriter(const std::filesystem::path& path, int width, int height, FrameRate rate,
              WriteOptions options = {});
    // An unfinished file is removed; whatever had the name stays as it was.
    ~FlcWriter();
    FlcWriter(FlcWriter&&) noexcept;
    FlcWriter& operator=(FlcWriter&&) noexcept;

    // Appends a frame: width x height colour indices and 768 bytes of
    // colours (0-255). FliError with short_write (a full disk); the writer is
    // then spent and the file is not made.
    void write(std::span<const std::uint8_t> pixels, std::span<const std::uint8_t> palette);
    // Appends the ring frame, completes the header and gives the file its
    // name. A file without frames cannot be finished: std::logic_error "no
    // frames given", as FliWriter says it, the writer left as it was.
    void finish();

    int frames() const;
    int width() const;
    int height() const;
    std::chrono::milliseconds delay() const;
    const std::filesystem::path& path() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace tandemix
