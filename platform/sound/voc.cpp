// SPDX-License-Identifier: MIT
#include "platform/sound/voc.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tandemix::platform {

namespace {

// Turns a Creative Voice File into plain PCM frames, 8-bit samples or 16-bit ones with the low
// byte first. read_header checks the file and moves to the first block; next_block then reads one
// block's fields and sets part_, which tells decode and scan what to do next. decode produces
// frames until its budget is met, and when the format differs it returns format_change and expects
// begin_format before the next call. scan walks the same blocks without decoding, to find the
// widest format. Codec state and incomplete frames live in the decoder, so neither the size of the
// input pieces nor that of the calls affects the sound.
constexpr char VOC_IDENTIFIER[] = "Creative Voice File";
// The length of the text without the terminating zero of the array, which is not part of the
// comparison.
constexpr std::size_t VOC_IDENTIFIER_BYTES = 19;
// The header fields end here: the last one read is the check word at 18h, two bytes long. A first
// block that starts earlier would overlap them.
constexpr std::uint16_t VOC_HEADER_BYTES = 26;
// read_header reads this many bytes in one go, so anything shorter is reported as short_file
// before its contents are looked at.
constexpr std::size_t VOC_SHORTEST_FILE = 32;

// Steps of the 16-bit ADPCM by code magnitude, in 1/256.
constexpr std::array<int, 8> ADPCM16_STEP_SCALE = {0xE6,  0xE6,  0xE6,  0xE6,
                                                   0x133, 0x199, 0x200, 0x266};
// The step at the start of a sound block, and also the lower limit that adpcm16_code keeps the
// step to.
constexpr int ADPCM16_FIRST_STEP = 511;

std::uint16_t word_at(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t dword_at(const std::uint8_t* p)
{
    // Each byte is widened to unsigned 32 bits before its shift, so a top byte of 80h or more does
    // not run into the sign bit of an int.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// 1,000,000 / (256 - TC): the rate of a byte time constant, in whole Hz.
std::uint32_t byte_tc_rate_hz(std::uint8_t tc)
{
    // The divisor runs from 1 to 256 and cannot be zero. A TC of A6h (166) gives 1,000,000 / 90 =
    // 11111 Hz; start_sound checks the range for sound blocks.
    return 1'000'000u / (256u - tc);
}

// Input bytes that give about `frames` frames of a codec.
std::size_t input_bytes_for(VocCodec codec, std::uint8_t channels, std::size_t frames)
{
    // Partly used bytes are rounded up, so the result can give slightly more than was asked: 10
    // mono frames of adpcm3 need 4 bytes, which hold 12 codes.
    std::size_t samples = frames * channels;
    switch (codec) {
    case VocCodec::pcm16: return samples * 2;
    case VocCodec::adpcm4: return (samples + 1) / 2;
    case VocCodec::adpcm3: return (samples + 2) / 3;
    case VocCodec::adpcm2: return (samples + 3) / 4;
    case VocCodec::adpcm16: return (samples + 1) / 2;
    case VocCodec::pcm8:
    case VocCodec::alaw:
    case VocCodec::mulaw: break;
    }
    return samples;
}

void put16(std::vector<std::uint8_t>& out, std::int16_t sample)
{
    auto bits = static_cast<std::uint16_t>(sample);
    out.push_back(static_cast<std::uint8_t>(bits & 0xFF));
    out.push_back(static_cast<std::uint8_t>(bits >> 8));
}

} // namespace

std::int16_t alaw_to_linear(std::uint8_t code)
{
    // The XOR undoes the inversion of every other bit that A-law applies. After it a set top bit
    // means positive: D5h becomes 80h and gives +8, 55h becomes 0 and gives -8, so no code gives
    // exactly zero.
    int a = code ^ 0x55;
    int magnitude = (a & 0x0F) << 4;
    int segment = (a & 0x70) >> 4;
    if (segment == 0) {
        magnitude += 8;
    } else {
        magnitude += 0x108;
        magnitude <<= segment - 1;
    }
    return static_cast<std::int16_t>((a & 0x80) != 0 ? magnitude : -magnitude);
}

std::int16_t mulaw_to_linear(std::uint8_t code)
{
    // Mu-law codes are stored inverted. The bias of 84h is added before the segment shift and
    // taken off after it: FFh gives 0, and 00h gives (78h + 84h) << 7 = 32256, less 132, so
    // -32124.
    int u = ~code & 0xFF;
    int magnitude = (((u & 0x0F) << 3) + 0x84) << ((u & 0x70) >> 4);
    return static_cast<std::int16_t>((u & 0x80) != 0 ? 0x84 - magnitude : magnitude - 0x84);
}

std::span<const std::uint8_t> MemoryVocInput::fetch()
{
    // seek accepts a position past the end; it shows up here as an empty span, which readers take
    // as the end of the input.
    if (position_ >= bytes_.size()) {
        return {};
    }
    return bytes_.subspan(position_);
}

bool MemoryVocInput::seek(std::uint32_t position)
{
    position_ = position;
    return true;
}

bool VocDecoder::read_bytes(std::uint8_t* to, std::size_t count)
{
    // One fetch may give fewer bytes than wanted, so the copy goes on piece by piece. On false,
    // failed_ tells a read error from the plain end of the file, and the bytes already copied stay
    // consumed.
    while (count > 0) {
        std::span<const std::uint8_t> at_hand = input_.fetch();
        if (at_hand.empty()) {
            failed_ = input_.failed();
            return false;
        }
        std::size_t n = std::min(count, at_hand.size());
        std::memcpy(to, at_hand.data(), n);
        input_.consume(n);
        to += n;
        count -= n;
    }
    return true;
}

bool VocDecoder::skip(std::uint64_t count)
{
    // Added in 64 bits so that the sum cannot wrap round to a position inside the file.
    std::uint64_t target = input_.position() + count;
    if (target > UINT32_MAX) {
        return false; // past anything DOS can reach: the end of the file
    }
    if (!input_.seek(static_cast<std::uint32_t>(target))) {
        failed_ = true;
        return false;
    }
    return true;
}

VocHeader VocDecoder::read_header()
{
    std::array<std::uint8_t, VOC_SHORTEST_FILE> head{};
    if (!input_.seek(0)) {
        return VocHeader::failed;
    }
    if (!read_bytes(head.data(), head.size())) {
        return failed_ ? VocHeader::failed : VocHeader::short_file;
    }
    std::uint16_t first_block = word_at(&head[0x14]);
    std::uint16_t version = word_at(&head[0x16]);
    std::uint16_t check = word_at(&head[0x18]);
    // The check word is the inverted version plus 1234h in 16 bits: version 010Ah gives FEF5h +
    // 1234h = 1129h. Without the cast the int result could keep high bits that no 16-bit word
    // matches.
    if (std::memcmp(head.data(), VOC_IDENTIFIER, VOC_IDENTIFIER_BYTES) != 0 ||
        check != static_cast<std::uint16_t>(~version + 0x1234) || first_block < VOC_HEADER_BYTES) {
        return VocHeader::invalid;
    }
    if (!input_.seek(first_block)) {
        return VocHeader::failed;
    }
    return VocHeader::ok;
}

void VocDecoder::begin_format()
{
    // Has to follow each format_change, or decode would meet the same difference and return
    // format_change again. frames_ restarts, so marker positions count from the start of the
    // format, while total_frames_ runs on for the repeat check.
    format_ = next_format_;
    has_format_ = true;
    frames_ = 0;
    carry_.clear();
}

bool VocDecoder::start_sound(VocCodec codec, std::uint32_t rate_hz, std::uint8_t channels,
                             std::uint32_t data_bytes)
{
    bool adpcm8 =
        codec == VocCodec::adpcm4 || codec == VocCodec::adpcm3 || codec == VocCodec::adpcm2;
    // Remembered beyond this block, because a continuation block is played or passed over by it.
    // The 8-bit ADPCM codecs are accepted in mono only.
    codec_valid_ = rate_hz >= VOC_MIN_RATE_HZ && rate_hz <= VOC_MAX_RATE_HZ &&
                   (channels == 1 || (channels == 2 && !adpcm8));
    if (!codec_valid_) {
        return skip(data_bytes);
    }
    codec_ = codec;
    bool wide = codec == VocCodec::pcm16 || codec == VocCodec::alaw || codec == VocCodec::mulaw ||
                codec == VocCodec::adpcm16;
    block_format_ = AudioFormat{rate_hz, channels, static_cast<std::uint8_t>(wide ? 16 : 8)};
    data_left_ = data_bytes;
    // The first data byte of an 8-bit ADPCM block is a plain sample, which decode_bytes takes as
    // the first prediction. A continuation block does not come through here, so it has no such
    // byte.
    need_reference_ = adpcm8;
    adpcm_[0] = Adpcm{0, codec == VocCodec::adpcm16 ? ADPCM16_FIRST_STEP : 0};
    adpcm_[1] = adpcm_[0];
    adpcm16_channel_ = 0;
    carry_.clear();
    part_ = Part::sound;
    return true;
}

VocDecoder::Status VocDecoder::next_block(std::vector<VocMarker>& markers)
{
    std::uint8_t type = 0;
    std::array<std::uint8_t, 12> f{}; // the fixed fields of a body
    // Type 0 ends the voice and has no length field, so it is dealt with before the length is
    // read. A file that stops at a block boundary ends the same way.
    if (!read_bytes(&type, 1) || type == 0) {
        part_ = Part::ended;
        return failed_ ? Status::failed : Status::ended;
    }
    std::array<std::uint8_t, 3> length_bytes{};
    if (!read_bytes(length_bytes.data(), 3)) {
        part_ = Part::ended;
        return failed_ ? Status::failed : Status::ended;
    }
    std::uint32_t length = static_cast<std::uint32_t>(length_bytes[0]) |
                           (static_cast<std::uint32_t>(length_bytes[1]) << 8) |
                           (static_cast<std::uint32_t>(length_bytes[2]) << 16);
    // Bytes of fixed fields by block type; they are read into f, whose 12 bytes match the largest
    // entry. What remains of the length is sound data or is skipped.
    static constexpr std::uint32_t fixed_bytes[10] = {0, 2, 0, 3, 2, 0, 2, 0, 4, 12};
    std::uint32_t fixed = type < 10 ? fixed_bytes[type] : 0;
    bool ok = true;
    bool too_short = length < fixed;
    if (too_short) {
        ok = skip(length); // too short for its own fields: passed over
    } else if (fixed > 0 && !read_bytes(f.data(), fixed)) {
        part_ = Part::ended;
        return failed_ ? Status::failed : Status::ended;
    }
    std::uint32_t rest = too_short ? 0 : length - fixed;

    // A block too short for its fields goes to the default branch under the type FFh, so no case
    // works on fields that were not read.
    switch (too_short ? 0xFF : type) {
    case 1: { // sound data: TC, pack (or those of the block 8 before it)
        std::uint8_t pack = f[1];
        std::uint32_t rate_hz = byte_tc_rate_hz(f[0]);
        std::uint8_t channels = 1;
        if (extended_) {
            // Mode 1 is stereo and 0 mono; any other becomes 0 channels, which is rejected below.
            // The divisor counts 0 channels as 1, so the division is defined. In stereo a TC of
            // 59731 gives 256,000,000 / (2 * 5805) = 22049 Hz.
            channels = extended_mode_ == 1 ? 2 : (extended_mode_ == 0 ? 1 : 0);
            pack = extended_pack_;
            std::uint32_t divisor = (channels == 0 ? 1u : channels) * (65536u - extended_tc_);
            rate_hz = 256'000'000u / divisor;
            // Used up by this one block; a later block 1 goes back to its own TC and pack.
            extended_ = false;
        }
        if (pack > 3 || channels == 0) {
            codec_valid_ = false; // the multi-DAC packs and unknown ones are passed over
            ok = skip(rest);
            break;
        }
        ok = start_sound(static_cast<VocCodec>(pack), rate_hz, channels, rest);
        break;
    }
    case 2: // continuation of the sound block before
        if (!codec_valid_) {
            ok = skip(rest);
            break;
        }
        // Only the byte count is new: codec, prediction, step and carry_ stay as the block before
        // left them, so the signal goes on without a jump, even through a frame split between the
        // two.
        data_left_ = rest;
        part_ = Part::sound;
        break;
    case 3: // silence: period + 1 samples at the TC's rate
        silence_samples_ = static_cast<std::uint32_t>(word_at(&f[0])) + 1;
        silence_rate_hz_ = byte_tc_rate_hz(f[2]);
        // The length in frames is worked out in decode, where the format that is playing is known.
        silence_sized_ = false;
        part_ = Part::silence;
        ok = skip(rest);
        break;
    case 4: // marker
        // The position is the number of frames since the last begin_format, not since the start of
        // the voice.
        markers.push_back(VocMarker{frames_, word_at(&f[0])});
        ok = skip(rest);
        break;
    case 6: // repeat start: a new repeat replaces an open one
        repeat_ = true;
        // Counts the passes after the first: a value of 2 plays the section three times. FFFFh
        // repeats without end.
        repeat_left_ = word_at(&f[0]);
        repeat_endless_ = repeat_left_ == 0xFFFF;
        ok = skip(rest);
        // Taken after the skip, so that it points at the block behind this one and the jump back
        // does not open the repeat anew.
        repeat_start_ = input_.position();
        repeat_pass_frames_ = total_frames_;
        break;
    case 7: { // repeat end
        ok = skip(rest);
        // A scan goes past repeats, so it reads each block once and ends even when the repeat is
        // endless. An end without an open repeat is ignored.
        if (!ok || !repeat_ || scanning_) {
            break;
        }
        // A pass that gave no frame would loop without end and without sound.
        bool empty_pass = total_frames_ == repeat_pass_frames_;
        if (!empty_pass && (repeat_endless_ || repeat_left_ > 0)) {
            if (!repeat_endless_) {
                --repeat_left_;
            }
            repeat_pass_frames_ = total_frames_;
            if (!input_.seek(repeat_start_)) {
                failed_ = true;
                ok = false;
            }
        } else {
            repeat_ = false;
        }
        break;
    }
    case 8: // extended: describes the block 1 after it
        // Kept until the next block 1 uses it or a block 9 discards it; other blocks in between
        // leave it in place.
        extended_ = true;
        extended_tc_ = word_at(&f[0]);
        extended_pack_ = f[2];
        extended_mode_ = f[3];
        ok = skip(rest);
        break;
    case 9: // sound data, new format: its own rate, channels and format
        extended_ = false;
        {
            // The byte at f[4] is not used: the width of the output follows from the codec in
            // start_sound.
            std::uint16_t format = word_at(&f[6]);
            bool known = format <= 4 || format == 6 || format == 7 || format == 0x200;
            if (!known) {
                codec_valid_ = false;
                ok = skip(rest);
                break;
            }
            ok = start_sound(static_cast<VocCodec>(format), dword_at(&f[0]), f[5], rest);
        }
        break;
    default: // text, unknown types, blocks too short for their fields
        ok = skip(rest);
        break;
    }
    if (!ok) {
        // Ended is final for both callers: scan returns on it, and decode gives the same status
        // again on every further call.
        part_ = Part::ended;
        return failed_ ? Status::failed : Status::ended;
    }
    return Status::more;
}

void VocDecoder::adpcm8_code(unsigned code, unsigned bits, unsigned shift,
                             std::vector<std::uint8_t>& out)
{
    static constexpr int limits[5] = {0, 0, 1, 3, 5};
    Adpcm& s = adpcm_[0];
    // The top bit of a code is its sign, the rest a magnitude shifted left by the step. With 4
    // bits, code 1011b at step 1 is a magnitude of 3, so 3 << 1 = 6 is subtracted and a prediction
    // of 128 becomes 122.
    unsigned value_bits = bits - 1;
    int value = static_cast<int>(code & ((1u << value_bits) - 1));
    int delta = value << (static_cast<unsigned>(s.step) + shift);
    s.prediction =
        std::clamp((code >> value_bits) != 0 ? s.prediction - delta : s.prediction + delta, 0, 255);
    // Large magnitudes raise the step and zero lowers it, within 0 to 3; values between leave it
    // alone. For 4-bit codes, 5 to 7 raise it.
    if (value >= limits[bits]) {
        s.step = std::min(s.step + 1, 3);
    } else if (value == 0) {
        s.step = std::max(s.step - 1, 0);
    }
    out.push_back(static_cast<std::uint8_t>(s.prediction));
}

std::int16_t VocDecoder::adpcm16_code(unsigned code, Adpcm& s)
{
    unsigned magnitude = code & 7;
    // From prediction 0 and step 511, code 7 gives 15 * 511 / 8 = 958, and the step grows to 614 *
    // 511 / 256 = 1225. The step limit of 32767 keeps these products well inside an int.
    int diff = ((2 * static_cast<int>(magnitude) + 1) * s.step) >> 3;
    // The old prediction is scaled by 254/256 before the difference is added, so the effect of an
    // earlier error fades out.
    int decayed = (s.prediction * 254) >> 8;
    s.prediction = std::clamp((code & 8) != 0 ? decayed - diff : decayed + diff, -32768, 32767);
    s.step = std::clamp((ADPCM16_STEP_SCALE[magnitude] * s.step) >> 8, 511, 32767);
    return static_cast<std::int16_t>(s.prediction);
}

void VocDecoder::decode_bytes(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out)
{
    switch (codec_) {
    case VocCodec::pcm8:
    // Copied as it stands: the file's 16-bit samples have the same byte order that put16 writes.
    case VocCodec::pcm16: out.insert(out.end(), in.begin(), in.end()); return;
    case VocCodec::alaw:
        for (std::uint8_t b : in) {
            put16(out, alaw_to_linear(b));
        }
        return;
    case VocCodec::mulaw:
        for (std::uint8_t b : in) {
            put16(out, mulaw_to_linear(b));
        }
        return;
    case VocCodec::adpcm16:
        // High nibble first; in stereo the codes alternate left, right.
        for (std::uint8_t b : in) {
            for (unsigned code : {static_cast<unsigned>(b >> 4), static_cast<unsigned>(b & 15)}) {
                put16(out, adpcm16_code(code, adpcm_[adpcm16_channel_]));
                // The channel to come next is kept in the decoder, so stereo stays in step when
                // the data arrives in several pieces.
                adpcm16_channel_ = block_format_.channels == 2 ? adpcm16_channel_ ^ 1u : 0u;
            }
        }
        return;
    case VocCodec::adpcm4:
    case VocCodec::adpcm3:
    case VocCodec::adpcm2: break;
    }
    for (std::uint8_t byte : in) {
        unsigned b = byte;
        if (need_reference_) {
            // The first data byte is an ordinary sample and the first prediction.
            need_reference_ = false;
            adpcm_[0] = Adpcm{byte, 0};
            out.push_back(byte);
            continue;
        }
        switch (codec_) {
        case VocCodec::adpcm4:
            adpcm8_code(b >> 4u, 4, 0, out);
            adpcm8_code(b & 15u, 4, 0, out);
            break;
        case VocCodec::adpcm3:
            // A byte holds two 3-bit codes and one 2-bit code, from the top down. The last is
            // decoded with the limit for 2 bits but shares prediction and step with the others.
            adpcm8_code(b >> 5u, 3, 0, out);
            adpcm8_code((b >> 2u) & 7u, 3, 0, out);
            adpcm8_code(b & 3u, 2, 0, out);
            break;
        default:
            // Four 2-bit codes, highest pair first. The extra shift of 2 makes the single
            // magnitude bit worth 4 at step 0 and 32 at step 3.
            for (unsigned s = 8; s > 0; s -= 2) {
                adpcm8_code((b >> (s - 2)) & 3u, 2, 2, out);
            }
            break;
        }
    }
}

VocScan VocDecoder::scan()
{
    // Stays set and the walk runs to the end of the voice, so decode on the same decoder finds
    // part_ ended afterwards.
    scanning_ = true;
    VocScan found;
    auto widen = [&found](const AudioFormat& f) {
        if (!found.any) {
            found.any = true;
            found.widest = f;
            return;
        }
        AudioFormat& w = found.widest;
        // Rate, channels and width are each raised on their own, so the result may be a format no
        // block has: 11111 Hz stereo 8-bit and 22050 Hz mono 16-bit give 22050 Hz stereo 16-bit.
        found.many_rates = found.many_rates || f.rate_hz != w.rate_hz;
        w.rate_hz = std::max(w.rate_hz, f.rate_hz);
        w.channels = std::max(w.channels, f.channels);
        w.bits = std::max(w.bits, f.bits);
    };
    std::vector<VocMarker> markers;
    for (;;) {
        switch (part_) {
        case Part::ended: found.failed = failed_; return found;
        case Part::between_blocks:
            // The status can be dropped, because next_block sets part_ to ended whenever it
            // returns anything but more.
            next_block(markers);
            markers.clear();
            break;
        case Part::silence:
            // Silence plays in the format of what plays before it, or in its
            // own rate when nothing has.
            if (!has_format_) {
                widen(AudioFormat{silence_rate_hz_, 1, 8});
                has_format_ = true;
            }
            part_ = Part::between_blocks;
            break;
        case Part::sound:
            if (data_left_ > 0) {
                widen(block_format_);
                has_format_ = true;
            }
            part_ = skip(data_left_) ? Part::between_blocks : Part::ended;
            data_left_ = 0;
            break;
        }
    }
}

VocDecoder::Status VocDecoder::decode(std::size_t max_frames, std::vector<std::uint8_t>& out,
                                      std::vector<VocMarker>& markers)
{
    std::size_t given = 0;
    // The budget is met to within one piece of input: the last byte decoded may hold a few more
    // frames than max_frames leaves room for, so out must be allowed to grow past it.
    while (given < max_frames) {
        switch (part_) {
        case Part::ended: return failed_ ? Status::failed : Status::ended;
        case Part::between_blocks: {
            Status status = next_block(markers);
            if (status != Status::more) {
                return status;
            }
            break;
        }
        case Part::silence: {
            if (!has_format_) {
                next_format_ = AudioFormat{silence_rate_hz_, 1, 8};
                return Status::format_change;
            }
            // Sized once per silence, since a small budget can spread it over several calls. It
            // rounds to the nearest frame: 11111 samples at 11111 Hz become 22050 frames at 22050
            // Hz. The product is 64-bit so that it cannot overflow.
            if (!silence_sized_) {
                // The same length of time at the rate of what is playing.
                silence_left_ = (static_cast<std::uint64_t>(silence_samples_) * format_.rate_hz +
                                 silence_rate_hz_ / 2) /
                                silence_rate_hz_;
                silence_sized_ = true;
            }
            std::size_t n = static_cast<std::size_t>(
                std::min<std::uint64_t>(silence_left_, max_frames - given));
            // 8-bit samples are unsigned with their middle at 80h, 16-bit ones are signed with it
            // at 0.
            out.insert(out.end(), n * format_.frame_bytes(),
                       format_.bits == 8 ? std::uint8_t{0x80} : std::uint8_t{0});
            silence_left_ -= n;
            given += n;
            frames_ += n;
            total_frames_ += n;
            if (silence_left_ == 0) {
                part_ = Part::between_blocks;
            }
            break;
        }
        case Part::sound: {
            // Checked before any data is fetched, so the caller can switch formats and call again
            // without losing a byte of the block.
            if (!has_format_ || block_format_ != format_) {
                next_format_ = block_format_;
                return Status::format_change;
            }
            if (data_left_ == 0) {
                part_ = Part::between_blocks;
                break;
            }
            std::span<const std::uint8_t> at_hand = input_.fetch();
            if (at_hand.empty()) {
                failed_ = input_.failed();
                part_ = Part::ended; // the block runs past the end of the file
                break;
            }
            std::size_t want = std::max<std::size_t>(
                1, input_bytes_for(codec_, format_.channels, max_frames - given));
            // At least 1 here, as there is input at hand, data left in the block and budget to
            // fill, so each turn of the loop moves forward.
            std::size_t n = std::min({at_hand.size(), static_cast<std::size_t>(data_left_), want});
            std::size_t base = out.size();
            // The incomplete frame of the last turn goes in front of the new bytes. With 4-byte
            // frames, 1 byte carried and 6 decoded make 7: one frame is given and 3 bytes are
            // carried on.
            out.insert(out.end(), carry_.begin(), carry_.end());
            carry_.clear();
            decode_bytes(at_hand.first(n), out);
            input_.consume(n);
            data_left_ -= static_cast<std::uint32_t>(n);
            std::size_t bytes = out.size() - base;
            std::size_t whole = bytes - bytes % format_.frame_bytes();
            // The remainder must be copied before the resize cuts it off. Offsets count from base
            // because out may already hold earlier data.
            carry_.assign(out.begin() + static_cast<std::ptrdiff_t>(base + whole), out.end());
            out.resize(base + whole);
            std::size_t frames = whole / format_.frame_bytes();
            given += frames;
            frames_ += frames;
            total_frames_ += frames;
            break;
        }
        }
    }
    return Status::more;
}

} // namespace tandemix::platform
