// SPDX-License-Identifier: MIT
#include "viewer/voice_samples.h"

#include "media/media.h"
#include "render/render_run.h"

#include <algorithm>
#include <cstring>

namespace tandemix::viewer {

// Fills a VoiceSamples either from the bytes of a WAVE file or by running the player and catching
// its sound in memory, and converts between times and byte offsets in those samples. Both ways of
// loading return an empty string on success and a reason otherwise. In both, rate, channels and
// bits are set before frame_bytes() is used to cut or append the samples.
std::uint64_t VoiceSamples::length_ns() const
{
    return rate_hz <= 0 ? 0 : frames() * 1'000'000'000 / static_cast<std::uint64_t>(rate_hz);
}

std::size_t VoiceSamples::offset_at(std::uint64_t t_ns) const
{
    // Seconds and the rest apart: no product overflows for any length.
    const auto rate = static_cast<std::uint64_t>(rate_hz);
    // Rounded down to a whole frame: 1.5 s at 22050 Hz is 22050 + 11025 = frame 33075. A time past
    // the end gives the end's offset, and multiplying by the frame's size last keeps an offset
    // from splitting a frame.
    const std::uint64_t frame =
        t_ns / 1'000'000'000 * rate + t_ns % 1'000'000'000 * rate / 1'000'000'000;
    return static_cast<std::size_t>(std::min(frame, frames())) * frame_bytes();
}

std::uint64_t VoiceSamples::time_at(std::size_t offset) const
{
    const std::uint64_t frame = offset / frame_bytes();
    const auto rate = static_cast<std::uint64_t>(rate_hz);
    // Rounded up: the frame at that time is this one.
    return rate == 0
               ? 0
               : frame / rate * 1'000'000'000 + (frame % rate * 1'000'000'000 + rate - 1) / rate;
}

namespace {

std::uint32_t u32(const std::uint8_t* p)
{
    // Put together byte by byte, lowest first as RIFF stores them, so host byte order and
    // alignment do not matter. The caller must have checked that four bytes are there.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}
std::uint16_t u16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

} // namespace

// Walks the chunks until the first "data" chunk, which needs a "fmt " chunk before it; other
// chunks are skipped. `out` is written only once all checks have passed, so a failure leaves it as
// it was.
std::string read_wav(const std::vector<std::uint8_t>& file, VoiceSamples& out)
{
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
        return "not a WAVE file";
    }
    bool have_format = false;
    std::uint16_t format = 0, channels = 0, bits = 0;
    std::uint32_t rate = 0;
    std::size_t at = 12;
    // `at` never passes the file's size, so the unsigned subtraction cannot wrap; 8 bytes are a
    // chunk's name and size.
    while (file.size() - at >= 8) {
        const std::uint8_t* chunk = file.data() + at;
        const std::uint32_t size = u32(chunk + 4);
        const std::size_t body = at + 8;
        const std::size_t left = file.size() - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            // Both the declared size and the bytes present must cover the 16 that are read below.
            if (size < 16 || left < 16) {
                return "a WAVE file whose format is cut short";
            }
            format = u16(chunk + 8);
            channels = u16(chunk + 10);
            rate = u32(chunk + 12);
            bits = u16(chunk + 22);
            // WAVE_FORMAT_EXTENSIBLE: the sub-format's first word says which.
            if (format == 0xFFFE && size >= 40 && left >= 40) {
                format = u16(chunk + 32);
            }
            have_format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_format) {
                return "a WAVE file whose samples come before their format";
            }
            const bool pcm = format == 1 && (bits == 8 || bits == 16);
            const bool floats = format == 3 && bits == 32;
            if (!pcm && !floats) {
                return "a WAVE file of a sample format other than 8 or 16-bit PCM or 32-bit float";
            }
            // The upper limit on the rate also makes the cast to int below fit.
            if (channels < 1 || channels > 8 || rate < 1 || rate > 1'000'000) {
                return "a WAVE file of a channel count or rate that cannot be played";
            }
            out.rate_hz = static_cast<int>(rate);
            out.channels = channels;
            out.bits = bits;
            // A data size past the file's end (a recording cut off) takes what is there.
            const std::size_t take = std::min<std::size_t>(size, left);
            // Drops a partial frame at the end: with frames of 4 bytes, 1001 bytes keep 1000.
            const std::size_t whole = take / out.frame_bytes() * out.frame_bytes();
            out.bytes.assign(file.begin() + static_cast<std::ptrdiff_t>(body),
                             file.begin() + static_cast<std::ptrdiff_t>(body + whole));
            return "";
        }
        // Chunks are padded to an even size.
        const std::uint64_t next = std::uint64_t{body} + size + (size & 1u);
        if (next > file.size()) {
            break;
        }
        at = static_cast<std::size_t>(next);
    }
    return "a WAVE file without samples";
}

namespace {

// A sink that keeps the sound of a WAV run in memory, as the device played it.
class SoundCapture final : public fli::MediaSink {
public:
    // Keeps a reference, so `out` must outlive the sink. Its bytes should be empty at the start,
    // since sound() appends to them.
    explicit SoundCapture(VoiceSamples& out) : out_(out) {}
    fli::MediaFailure open(const std::string&, fli::MediaKind, const fli::VideoStream*,
                           const fli::AudioStream* audio) override
    {
        // Must come before the first sound(), which relies on the format set here to turn frames
        // into bytes.
        if (audio != nullptr) {
            out_.rate_hz = audio->rate_hz;
            out_.channels = audio->channels;
            out_.bits = audio->samples == fli::SampleKind::u8    ? 8
                        : audio->samples == fli::SampleKind::s16 ? 16
                                                                 : 32;
        }
        return {};
    }
    std::string codecs() const override { return "pcm"; }
    int audio_rate() const override { return out_.rate_hz; }
    // Pictures are accepted and dropped, as only the sound is wanted.
    fli::MediaFailure picture_rgb(const std::uint8_t*, std::int64_t, std::int64_t) override
    {
        return {};
    }
    fli::MediaFailure picture_indexed(const std::uint8_t*, const std::uint32_t*, std::int64_t,
                                      std::int64_t) override
    {
        return {};
    }
    fli::MediaFailure sound(const void* samples, std::size_t frames) override
    {
        const auto* from = static_cast<const std::uint8_t*>(samples);
        out_.bytes.insert(out_.bytes.end(), from, from + frames * out_.frame_bytes());
        return {};
    }
    fli::MediaFailure finish() override { return {}; }

private:
    VoiceSamples& out_;
};

} // namespace

// Works in two stages: play() runs the animation with the voice, then write() sends the result
// through SoundCapture into `out`.
std::string voice_of_player(const std::string& animation, const std::string& voice,
                            VoiceSamples& out)
{
    fli::RenderJob job;
    job.animation = animation;
    job.voice = voice;
    job.kind = fli::MediaKind::wav;
    fli::RenderRun run(job);
    const fli::RenderPlayed& played = run.play();
    if (played.status != 0) {
        // The reason is the first of these that has text: what the run printed, its problem, or a
        // fixed sentence. Line ends are stripped so that the caller can set it within its own
        // line.
        std::string why = played.printed;
        while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) {
            why.pop_back();
        }
        if (why.empty()) {
            why = played.problem ? played.problem.text() : "the voice plays nothing";
        }
        return why;
    }
    SoundCapture capture(out);
    fli::RenderWritten written;
    // SoundCapture ignores the name it is opened with, so the sink itself creates no file.
    if (fli::RenderFailure f = run.write(capture, voice + ".wav", written)) {
        return f.text();
    }
    // A run can succeed without delivering any sound; that counts as a failure here, so success
    // means there are samples to play.
    if (out.bytes.empty()) {
        return "the voice plays nothing";
    }
    return "";
}

} // namespace tandemix::viewer
