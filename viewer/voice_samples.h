// SPDX-License-Identifier: MIT
// The sound a viewer plays under an animation, read whole ahead: a Creative
// Voice File as the player's voice driver plays it (the samples that
// `fli render out.wav` writes, from render/'s run of the player in virtual
// time), or the PCM samples of a WAV file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tandemix::viewer {

struct VoiceSamples {
    int rate_hz = 0;
    int channels = 1;
    int bits = 8;                    // 8 (unsigned), 16 (signed little-endian) or 32 (float)
    std::vector<std::uint8_t> bytes; // interleaved frames
    std::size_t frame_bytes() const
    {
        return static_cast<std::size_t>(channels) * static_cast<std::size_t>(bits / 8);
    }
    std::uint64_t frames() const { return bytes.size() / frame_bytes(); }
    // The length in nanoseconds.
    std::uint64_t length_ns() const;
    // The byte offset of the frame at time `t_ns`, at most the end.
    std::size_t offset_at(std::uint64_t t_ns) const;
    // The time of byte `offset`.
    std::uint64_t time_at(std::size_t offset) const;
};

// Reads the samples of a WAV file's first data chunk: PCM of 8 or 16 bits
// or 32-bit float, 1 to 8 channels, at 1 Hz to 1 MHz. "" or why it cannot
// ("not a WAVE file", "a WAVE file of a sample format other than PCM").
std::string read_wav(const std::vector<std::uint8_t>& file, VoiceSamples& out);

// The samples that the player's voice driver gives its sound device when it
// plays `voice` with `animation`: render/'s run of the player. "" or the
// player's own words for why there are none.
std::string voice_of_player(const std::string& animation, const std::string& voice,
                            VoiceSamples& out);

} // namespace tandemix::viewer
