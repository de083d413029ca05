// SPDX-License-Identifier: MIT
#include "tests/support/voc_builder.h"

#include <cmath>
#include <cstring>

namespace tandemix::test {

namespace {

// Assembles a voice file in memory. The block methods append encoded bytes to one list in call
// order and return the builder, so calls chain; bytes() then puts the header in front, and str()
// gives the same bytes as a string. The free functions supply time constants and sample data to
// feed it.
void put16(Bytes& out, std::uint16_t v)
{
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Low word first, so 0x11223344 becomes 44 33 22 11.
void put32(Bytes& out, std::uint32_t v)
{
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

} // namespace

// The check word is the inverted version plus 0x1234, cut to 16 bits: 0x010A gives 0xFEF5 + 0x1234
// = 0x1129.
VocBuilder::VocBuilder(std::uint16_t version)
    : version_(version), check_(static_cast<std::uint16_t>(~version + 0x1234))
{
}

VocBuilder& VocBuilder::header_size(std::uint16_t size)
{
    header_size_ = size;
    return *this;
}

VocBuilder& VocBuilder::check_word(std::uint16_t check)
{
    check_ = check;
    return *this;
}

// The length field keeps the low 24 bits of `length`, and the body is appended whole even when the
// two disagree.
VocBuilder& VocBuilder::block_with_length(std::uint8_t type, std::uint32_t length,
                                          const Bytes& body)
{
    blocks_.push_back(type);
    blocks_.push_back(static_cast<std::uint8_t>(length & 0xFF));
    blocks_.push_back(static_cast<std::uint8_t>((length >> 8) & 0xFF));
    blocks_.push_back(static_cast<std::uint8_t>((length >> 16) & 0xFF));
    blocks_.insert(blocks_.end(), body.begin(), body.end());
    return *this;
}

VocBuilder& VocBuilder::block(std::uint8_t type, const Bytes& body)
{
    return block_with_length(type, static_cast<std::uint32_t>(body.size()), body);
}

// The two leading bytes count towards the block's length: 10 samples make a length of 12.
VocBuilder& VocBuilder::sound(std::uint8_t tc, std::uint8_t pack, const Bytes& data)
{
    Bytes body{tc, pack};
    body.insert(body.end(), data.begin(), data.end());
    return block(1, body);
}

VocBuilder& VocBuilder::continuation(const Bytes& data)
{
    return block(2, data);
}

VocBuilder& VocBuilder::silence(std::uint16_t period, std::uint8_t tc)
{
    Bytes body;
    put16(body, period);
    body.push_back(tc);
    return block(3, body);
}

VocBuilder& VocBuilder::marker(std::uint16_t value)
{
    Bytes body;
    put16(body, value);
    return block(4, body);
}

// The closing NUL is part of the body, so "abc" has a length of 4.
VocBuilder& VocBuilder::text(const std::string& text)
{
    Bytes body(text.begin(), text.end());
    body.push_back(0);
    return block(5, body);
}

VocBuilder& VocBuilder::repeat(std::uint16_t count)
{
    Bytes body;
    put16(body, count);
    return block(6, body);
}

// An empty body still gets its three length bytes, all zero.
VocBuilder& VocBuilder::repeat_end()
{
    return block(7, {});
}

VocBuilder& VocBuilder::extended(std::uint16_t tc, std::uint8_t pack, std::uint8_t mode)
{
    Bytes body;
    put16(body, tc);
    body.push_back(pack);
    body.push_back(mode);
    return block(8, body);
}

VocBuilder& VocBuilder::sound9(std::uint32_t rate_hz, std::uint8_t bits, std::uint8_t channels,
                               std::uint16_t format, const Bytes& data)
{
    Bytes body;
    put32(body, rate_hz);
    body.push_back(bits);
    body.push_back(channels);
    put16(body, format);
    // Four zero bytes complete the 12 bytes that stand before the samples.
    put32(body, 0);
    body.insert(body.end(), data.begin(), data.end());
    return block(9, body);
}

// A lone type byte with no length after it, which is why this does not go through block().
VocBuilder& VocBuilder::terminator()
{
    blocks_.push_back(0);
    return *this;
}

Bytes VocBuilder::bytes() const
{
    // 19 characters and the 0x1A make 20 bytes; the copy below leaves out the literal's NUL.
    static constexpr char identifier[] = "Creative Voice File\x1A";
    Bytes out(identifier, identifier + 20);
    put16(out, header_size_);
    put16(out, version_);
    put16(out, check_);
    // A larger header is padded with zeros up to its stated size. A size below 26 changes the
    // field but cuts nothing off.
    if (header_size_ > out.size()) {
        out.resize(header_size_, 0);
    }
    out.insert(out.end(), blocks_.begin(), blocks_.end());
    return out;
}

std::string VocBuilder::str() const
{
    Bytes b = bytes();
    return std::string(b.begin(), b.end());
}

std::uint8_t voc_byte_tc(std::uint32_t rate_hz, std::uint8_t channels)
{
    // The division truncates: 11025 Hz mono gives 256 - 90 = 166. Neither the rate nor the channel
    // count may be zero.
    return static_cast<std::uint8_t>(256u - 1'000'000u / (channels * rate_hz));
}

std::uint16_t voc_word_tc(std::uint32_t rate_hz, std::uint8_t channels)
{
    // 8000 Hz stereo gives 65536 - 16000 = 49536.
    return static_cast<std::uint16_t>(65536u - 256'000'000u / (channels * rate_hz));
}

Bytes s16_bytes(const std::vector<std::int16_t>& samples)
{
    Bytes out;
    for (std::int16_t s : samples) {
        put16(out, static_cast<std::uint16_t>(s));
    }
    return out;
}

Bytes noise_bytes(std::size_t count, std::uint32_t seed)
{
    Bytes out(count);
    // The + 1 makes seed 0 start from 1; the xorshift below would stay at 0 for ever if it started
    // there.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

Bytes tone_bytes(double hz, int samples, int rate_hz)
{
    Bytes data(static_cast<std::size_t>(samples));
    for (int i = 0; i < samples; ++i) {
        // The samples swing around 128 between 68 and 188, so the cast to a byte never wraps.
        data[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(
            std::lround(128 + 60 * std::sin(2 * M_PI * hz * i / rate_hz)));
    }
    return data;
}

// At 8000 Hz the 2000 samples hold exactly 110 cycles, so the tone joins up with itself at each
// repeat. At other rates the seam can fall within a cycle.
std::string endless_tone_voice(int rate_hz)
{
    return VocBuilder()
        .repeat(0xFFFF)
        .sound(voc_byte_tc(static_cast<std::uint32_t>(rate_hz)), 0, tone_bytes(440, 2000, rate_hz))
        .repeat_end()
        .terminator()
        .str();
}

} // namespace tandemix::test
