// SPDX-License-Identifier: MIT
// Writes Creative Voice Files from a readable description of their blocks,
// for the voice driver's tests. Bodies are written as given: the builder
// checks nothing, so that tests can also make malformed files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tandemix::test {

using Bytes = std::vector<std::uint8_t>;

class VocBuilder {
public:
    // A header of version 1.10 (0x010A) or 1.20 (0x0114), 26 bytes long.
    explicit VocBuilder(std::uint16_t version = 0x010A);

    // A header of `size` bytes: the first block starts there.
    VocBuilder& header_size(std::uint16_t size);
    // A check word other than the one the version requires.
    VocBuilder& check_word(std::uint16_t check);

    VocBuilder& sound(std::uint8_t tc, std::uint8_t pack, const Bytes& data);     // 1
    VocBuilder& continuation(const Bytes& data);                                  // 2
    VocBuilder& silence(std::uint16_t period, std::uint8_t tc);                   // 3
    VocBuilder& marker(std::uint16_t value);                                      // 4
    VocBuilder& text(const std::string& text);                                    // 5
    VocBuilder& repeat(std::uint16_t count);                                      // 6
    VocBuilder& repeat_end();                                                     // 7
    VocBuilder& extended(std::uint16_t tc, std::uint8_t pack, std::uint8_t mode); // 8
    VocBuilder& sound9(std::uint32_t rate_hz, std::uint8_t bits, std::uint8_t channels,
                       std::uint16_t format, const Bytes& data); // 9
    // Any block: type, a 24-bit length of `body`, then `body`.
    VocBuilder& block(std::uint8_t type, const Bytes& body);
    // A block whose length field says `length` whatever follows.
    VocBuilder& block_with_length(std::uint8_t type, std::uint32_t length, const Bytes& body);
    VocBuilder& terminator();

    std::string str() const;
    Bytes bytes() const;

private:
    std::uint16_t version_;
    std::uint16_t check_;
    std::uint16_t header_size_ = 26;
    Bytes blocks_;
};

// The byte time constant for a rate (256 - 1,000,000 / (channels x rate)).
std::uint8_t voc_byte_tc(std::uint32_t rate_hz, std::uint8_t channels = 1);
// The block 8 time constant (65536 - 256,000,000 / (channels x rate)).
std::uint16_t voc_word_tc(std::uint32_t rate_hz, std::uint8_t channels);

// Little-endian 16-bit samples as bytes.
Bytes s16_bytes(const std::vector<std::int16_t>& samples);
// `count` bytes from a fixed pseudo-random sequence.
Bytes noise_bytes(std::size_t count, std::uint32_t seed);
// `samples` unsigned 8-bit samples of a sine of `hz` at `rate_hz`, amplitude 60.
Bytes tone_bytes(double hz, int samples, int rate_hz);
// A voice without end: a 440 Hz tone at `rate_hz` in a repeat that never
// stops, for runs that only a signal or a time limit ends.
std::string endless_tone_voice(int rate_hz);

} // namespace tandemix::test
