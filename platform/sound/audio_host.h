// SPDX-License-Identifier: MIT
// The host side of the sound card: a device that plays interleaved PCM frames
// in exactly the format it was opened in.
//
// Everything here runs on the program's thread. An adaptor that plays on a
// thread of its own (SDL2) hands that thread only the frames queued to it.
// Times are machine nanoseconds: the virtual adaptor drains by them, the real
// one reads the host clock instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tandemix::platform {

struct AudioFormat {
    std::uint32_t rate_hz = 0; // frames per second
    std::uint8_t channels = 1; // 1 mono, 2 stereo (left, right)
    std::uint8_t bits = 8;     // 8: unsigned bytes; 16: signed little-endian words

    std::size_t frame_bytes() const { return static_cast<std::size_t>(channels) * (bits / 8u); }
    friend bool operator==(const AudioFormat&, const AudioFormat&) = default;
};

class AudioHost {
public:
    virtual ~AudioHost() = default;

    // Whether a device can be opened at all; the card answers only then.
    virtual bool probe() = 0;

    // Opens the device in exactly `format` (no conversion by the adaptor, no
    // change of rate, width or channels). False when the host refuses it.
    virtual bool open(const AudioFormat& format) = 0;
    // Stops output at once and lets go of the device; queued frames are dropped.
    virtual void close() = 0;
    virtual bool is_open() const = 0;

    // Appends whole frames after those already queued; output starts with the
    // first frames queued after open.
    virtual void queue(std::span<const std::uint8_t> frames, std::uint64_t now_ns) = 0;
    // Frames queued and not yet played out at `now_ns`.
    virtual std::size_t queued_frames(std::uint64_t now_ns) = 0;

    // The card's speaker switch: while off, the frames still play out, silent.
    virtual void set_speaker(bool on) = 0;

    // Times the device ran out of frames and played silence before more came.
    virtual std::uint64_t underruns() const = 0;
};

} // namespace tandemix::platform
