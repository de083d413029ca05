// SPDX-License-Identifier: MIT
// The Creative Voice File block reader and its sample decoders.
//
// Layout (all integers little-endian):
//   header   0x00 19 bytes "Creative Voice File", 0x13 0x1A, 0x14 offset of the
//            first block (16-bit), 0x16 version (16-bit), 0x18 check word,
//            (~version + 0x1234) & 0xFFFF
//   block    type byte, then (unless type 0) a 24-bit body length, then the body
//     0 terminator             5 text (passed over)
//     1 sound: TC, pack, data  6 repeat start: 16-bit count (0xFFFF: endless)
//     2 continuation: data     7 repeat end: empty body
//     3 silence: 16-bit period (period + 1 samples), TC
//     4 marker: 16-bit value   8 extended: 16-bit TC, pack, mode (1 stereo)
//     9 sound: 32-bit rate, bits, channels, 16-bit format, 4 reserved, data
//
// Every count read from the file is untrusted: a block shorter than its fixed
// fields is passed over, a body is never read past its length, and a block
// that runs past the end of the file plays what is there. The end of the file
// ends the voice as a terminator does.
//
// Output is whole interleaved frames, 8-bit unsigned or 16-bit signed
// little-endian, in `format()`. The reader stops at every change of format so
// that the caller can convert what follows from then on. A scan reads the
// blocks ahead without decoding them, to learn the formats the voice needs.
#pragma once

#include "platform/sound/audio_host.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tandemix::platform {

// The file's bytes, read forward from a position that can be moved.
class VocInput {
public:
    virtual ~VocInput() = default;
    // The bytes at hand at the current position, reading more when none are;
    // empty at the end of the file or after a failure.
    virtual std::span<const std::uint8_t> fetch() = 0;
    // Moves past `bytes` of those that `fetch` returned.
    virtual void consume(std::size_t bytes) = 0;
    virtual std::uint32_t position() const = 0;
    // Moves to an absolute position; false when that fails.
    virtual bool seek(std::uint32_t position) = 0;
    // A read or seek has failed; the reader stops.
    virtual bool failed() const = 0;
};

// A whole file held in host memory (the fuzz target, the decoder's own tests).
class MemoryVocInput final : public VocInput {
public:
    explicit MemoryVocInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::span<const std::uint8_t> fetch() override;
    void consume(std::size_t bytes) override { position_ += bytes; }
    std::uint32_t position() const override { return static_cast<std::uint32_t>(position_); }
    bool seek(std::uint32_t position) override;
    bool failed() const override { return false; }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

// The sample formats of block 9 (blocks 1 and 8 name the first four by pack).
enum class VocCodec : std::uint16_t {
    pcm8 = 0x0000,
    adpcm4 = 0x0001,
    adpcm3 = 0x0002,
    adpcm2 = 0x0003,
    pcm16 = 0x0004,
    alaw = 0x0006,
    mulaw = 0x0007,
    adpcm16 = 0x0200,
};

enum class VocHeader {
    ok,         // the input stands at the first block
    short_file, // fewer than 32 bytes: no voice
    invalid,    // not a Creative Voice File header
    failed,     // the input failed
};

// What a scan found: the highest rate, the most channels and the widest
// samples among the formats the voice plays in (none when it plays nothing).
struct VocScan {
    bool any = false;
    bool failed = false;     // the input failed; the formats are those before
    bool many_rates = false; // not every format has the same rate
    AudioFormat widest{};
};

// A marker block, at the frame of the current format before which it stands.
struct VocMarker {
    std::uint64_t frame = 0;
    std::uint16_t value = 0;
};

class VocDecoder {
public:
    enum class Status {
        more,          // max_frames were given; call again
        format_change, // the next frames are in next_format(): call begin_format()
        ended,         // terminator or end of file
        failed,        // the input failed
    };

    explicit VocDecoder(VocInput& input) : input_(input) {}

    // Checks the header at the input's position 0 and moves to the first block.
    VocHeader read_header();

    // Appends up to about `max_frames` frames in format() to `out` (never a
    // partial frame) and the markers passed on the way to `markers`.
    Status decode(std::size_t max_frames, std::vector<std::uint8_t>& out,
                  std::vector<VocMarker>& markers);

    // Valid once begin_format() has been called.
    const AudioFormat& format() const { return format_; }
    const AudioFormat& next_format() const { return next_format_; }
    bool has_format() const { return has_format_; }
    // Makes next_format() current; frames are counted from 0 again.
    void begin_format();

    // Reads the blocks from the input's position to the end of the voice
    // without decoding their data, each repeat once, and gives the formats
    // they play in. The decoder is used up: a voice is decoded by another one.
    VocScan scan();
    // Frames given in the current format.
    std::uint64_t frames() const { return frames_; }

private:
    enum class Part { between_blocks, sound, silence, ended };

    struct Adpcm {
        int prediction = 0;
        int step = 0;
    };

    Status next_block(std::vector<VocMarker>& markers);
    bool read_bytes(std::uint8_t* to, std::size_t count);
    bool skip(std::uint64_t count);
    bool start_sound(VocCodec codec, std::uint32_t rate_hz, std::uint8_t channels,
                     std::uint32_t data_bytes);
    void decode_bytes(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out);
    void adpcm8_code(unsigned code, unsigned bits, unsigned shift, std::vector<std::uint8_t>& out);
    std::int16_t adpcm16_code(unsigned code, Adpcm& state);

    VocInput& input_;
    Part part_ = Part::between_blocks;
    bool failed_ = false;
    bool scanning_ = false;

    AudioFormat format_{};
    AudioFormat next_format_{};
    bool has_format_ = false;
    std::uint64_t frames_ = 0;
    std::uint64_t total_frames_ = 0; // across formats, for the repeat check

    // The sound block being played and the one that continuations extend.
    VocCodec codec_ = VocCodec::pcm8;
    AudioFormat block_format_{};
    bool codec_valid_ = false;
    std::uint32_t data_left_ = 0;
    bool need_reference_ = false;
    Adpcm adpcm_[2]{};
    unsigned adpcm16_channel_ = 0;
    std::vector<std::uint8_t> carry_; // output bytes short of a whole frame

    // Silence still to give, in the frames of the current format.
    std::uint32_t silence_samples_ = 0;
    std::uint32_t silence_rate_hz_ = 0;
    std::uint64_t silence_left_ = 0;
    bool silence_sized_ = false;

    // Block 8, waiting for the block 1 that it describes.
    bool extended_ = false;
    std::uint16_t extended_tc_ = 0;
    std::uint8_t extended_pack_ = 0;
    std::uint8_t extended_mode_ = 0;

    // The open repeat: blocks from `start` to its end play count + 1 times.
    bool repeat_ = false;
    bool repeat_endless_ = false;
    std::uint16_t repeat_left_ = 0;
    std::uint32_t repeat_start_ = 0;
    std::uint64_t repeat_pass_frames_ = 0;
};

// The lowest and highest frame rates that a sound block may ask for; blocks
// outside are passed over.
inline constexpr std::uint32_t VOC_MIN_RATE_HZ = 1000;
inline constexpr std::uint32_t VOC_MAX_RATE_HZ = 1'000'000;

// The CCITT G.711 expansions to 16-bit linear samples.
std::int16_t alaw_to_linear(std::uint8_t code);
std::int16_t mulaw_to_linear(std::uint8_t code);

} // namespace tandemix::platform
