// SPDX-License-Identifier: MIT
#include "render/render_run.h"

#include "anim/play.h"
#include "anim_flc/flc.h"
#include "front/player.h"
#include "media/media.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/sound/sound_card.h"
#include "platform/video/vga.h"
#include "platform/virtual/capture_audio.h"
#include "platform/virtual/virtual_display.h"
#include "render/flc_play.h"
#include "sys/mem.h"
#include "sys/screen.h"
#include "walk/flc_walk.h"
#include "walk/fli_walk.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <utility>
#include <vector>

namespace tandemix::fli {

namespace {

constexpr std::uint64_t NS_PER_S = 1'000'000'000;
// Machine time that one clock reading of the polling program takes: small
// beside a retrace (14.3 ms), large enough that a second of play is quick.
constexpr std::uint64_t READING_STEP_NS = 20'000;
// The retrace rate: the dot clock over the dots of a frame, 70.086 Hz.
constexpr int RETRACE_RATE_NUM = static_cast<int>(platform::vga_timing::DOT_CLOCK_HZ / 200);
constexpr int RETRACE_RATE_DEN = static_cast<int>(platform::vga_timing::DOTS_PER_FRAME / 200);
static_assert(platform::vga_timing::DOT_CLOCK_HZ % 200 == 0 &&
              platform::vga_timing::DOTS_PER_FRAME % 200 == 0);
constexpr std::uint64_t BOOT_NS = 100'000'000;

// --- The machine -----------------------------------------------------------

// The machine of one render: a virtual clock, the PC with a recording
// display, the sound card on a recording device; the console kept. The
// voice driver's signal hold is only noted: the caller's signals stay its own.
struct RenderMachine {
    RenderMachine()
        : machine(platform::MachineConfig{.host_signals = false}, make_clock()), scope(machine),
          display(machine.install(std::make_unique<platform::VirtualDisplay>(machine))),
          devices(platform::install_pc_devices(machine, display))
    {
        auto capture = std::make_unique<platform::CaptureAudio>();
        audio = capture.get();
        platform::install_sound_card(machine, std::move(capture));
        machine.console().capture();
    }

    std::unique_ptr<platform::Clock> make_clock()
    {
        auto c = std::make_unique<platform::VirtualClock>(0, READING_STEP_NS);
        // Started a little after power-on, so that a retrace precedes the run
        // and the output's frames begin on one.
        c->set(BOOT_NS);
        clock = c.get();
        return c;
    }

    platform::VirtualClock* clock = nullptr;
    platform::Machine machine;
    platform::Machine::Scope scope;
    platform::VirtualDisplay& display;
    platform::PcDevices devices;
    platform::CaptureAudio* audio = nullptr;
};

// The run's tests read these; a run belongs to one thread.
thread_local int wanted_passes = 1;
thread_local bool limit_passed = false;

std::int16_t passes_test(std::int16_t, std::int16_t, std::int16_t loops)
{
    return loops < wanted_passes && !limit_passed ? 1 : 0;
}

// The player's lone-animation run with `passes` passes of its loop: mode
// 13h, the animation, the mode back, a failure reported as the player does.
int play_passes(const std::string& animation, int passes, std::string& printed)
{
    wanted_passes = passes;
    std::uint16_t saved = scr_get_mode();
    scr_set_mode(MODE_VGA);
    if (scr_get_mode() != MODE_VGA) {
        printed += "Not a vga/mcga display\n";
        return EXIT_NO_VGA;
    }
    ResultCode result = anim_play(mem_alloc_text(animation), -1, passes_test);
    scr_set_mode(saved);
    if (result < 0) {
        printed += std::string(far_text(anim_result_text(result))) + "\n";
        return EXIT_PLAYBACK_FAILED;
    }
    return EXIT_PLAYED;
}

// The frame count of the FLI file at `path`, from its header on the host; 1
// when it cannot be read (the player opened it, so it can).
std::uint16_t header_frames(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::array<unsigned char, 8> head{};
    if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) {
        return 1;
    }
    return static_cast<std::uint16_t>(head[6] | head[7] << 8);
}

// What the player prints before any report: its credit screen, as a run
// that fails at once (no card) shows it, less that failure's line.
std::string credit_screen()
{
    platform::Machine machine(platform::MachineConfig{.sound_card = false, .host_signals = false},
                              std::make_unique<platform::VirtualClock>());
    platform::Machine::Scope scope(machine);
    machine.console().capture();
    tandemix_run({"a", "b"});
    std::string out = machine.console().captured();
    const std::string no_card = "Sound Blaster card not found\n";
    if (out.ends_with(no_card)) {
        out.resize(out.size() - no_card.size());
    }
    return out;
}

// Shows the seconds played at each second of the run (through the job's
// `shown` where it has one), and ends a run that passes the time limit:
// the voice's status word reads 0 from then on, so the player stops as it
// does at the voice's end, and the lone runs' tests say stop.
void watch_run(platform::Machine& machine, std::uint64_t at_ns, std::uint64_t limit_ns,
               const RenderJob& job)
{
    machine.events().schedule(at_ns, [&machine, at_ns, limit_ns, &job](std::uint64_t) {
        if (at_ns >= limit_ns) {
            limit_passed = true;
            *far_record<std::uint16_t>(voice_status()) = 0;
            watch_run(machine, at_ns + 1'000'000, limit_ns, job);
            return;
        }
        if (job.progress && job.shown) {
            job.shown("playing", static_cast<double>(at_ns - BOOT_NS) / 1e9, 0);
        } else if (job.progress) {
            std::fprintf(stderr, "\rfli render: playing, %llu s ",
                         static_cast<unsigned long long>((at_ns - BOOT_NS) / NS_PER_S));
        }
        watch_run(machine, std::min(at_ns + NS_PER_S, limit_ns), limit_ns, job);
    });
}

// --- FLC files -------------------------------------------------------------

// Reads the FLC file at `path` into `file` and decodes its first pass once
// (frame 1, frames 2 to N, and the ring frame or frame 1 again); no failure,
// or why it cannot be played with `code` the library's result for it. Later
// passes read the same records, so they read as well.
RenderFailure open_flc(const std::string& path, flc::File& file, ResultCode& code)
{
    FlcFileInfo info;
    info.open = flc::open(path, file); // keeps the file's memory_limit
    if (info.open != flc::Result::OK) {
        code = flc_result_code(info.open);
        return RenderFailure(RenderError::flc_unread, flc_unread_text(path, info));
    }
    flc::Order order(file);
    flc::Image image;
    for (std::uint32_t i = 0; i <= order.pass_frames(); ++i) {
        flc::Result r = order.next(image);
        if (r == flc::Result::OK) {
            continue;
        }
        code = flc_result_code(r);
        if (r == flc::Result::NO_MEMORY) {
            return RenderFailure(RenderError::too_much_memory,
                                 picture_memory_text(file.header.width, file.header.height,
                                                     file.memory_limit, "--max-memory"));
        }
        if (r == flc::Result::END) {
            return RenderFailure(RenderError::flc_ends, order.frame() - 1, order.pass_frames());
        }
        if (order.frame() > order.pass_frames()) {
            return RenderFailure(RenderError::flc_ring_failed, flc::result_text(r));
        }
        return RenderFailure(RenderError::flc_frame_failed, flc::result_text(r), order.frame());
    }
    return {};
}

// The screen of an FLC run: the machine time at which each frame was shown
// (decoded again from the file when the output is written), and the time the
// playback ended.
class FlcTimes final : public FlcScreen {
public:
    explicit FlcTimes(const platform::VirtualClock& clock) : clock_(clock) {}
    void show(const flc::Image&) override { times.push_back(clock_.peek_ns()); }
    void ended() { close_ns = clock_.peek_ns(); }

    std::vector<std::uint64_t> times;
    std::uint64_t close_ns = 0;

private:
    const platform::VirtualClock& clock_;
};

bool flc_not_stopped(std::uint64_t, std::uint64_t, std::uint64_t)
{
    return !limit_passed;
}
bool flc_passes(std::uint64_t, std::uint64_t, std::uint64_t loops)
{
    return loops < static_cast<std::uint64_t>(wanted_passes) && !limit_passed;
}

// The FLC run that the player's run shows while the voice plays; a run
// belongs to one thread.
thread_local flc::File* voice_flc = nullptr;
thread_local FlcTimes* voice_flc_times = nullptr;

// The player's animation part for an FLC file (tandemix_main_with): the file
// read and checked before the run, whose name the player holds.
ResultCode flc_while_voice(FarPtr)
{
    ResultCode result = flc_play(*voice_flc, flc_voice_still_playing, *voice_flc_times);
    voice_flc_times->ended();
    return result;
}

// --- Pictures --------------------------------------------------------------

// The pictures of a run, looked at in time order: what was shown at a
// machine time, as colour indices of the source's size and 256 colours of
// 8-bit red, green, blue.
class PictureTrack {
public:
    virtual ~PictureTrack() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Moves on to `t_ns` (never back). An id of the picture shown then, which
    // changes whenever the picture does; -1 for black (nothing shown).
    virtual std::int64_t at(std::uint64_t t_ns) = 0;
    // The picture of the last at(); null for black.
    virtual const std::uint8_t* pixels() const = 0;
    virtual const std::uint8_t* palette() const = 0;
    // How often the picture typically changes, num / den a second: the
    // median time a picture is held (1 / the retrace rate for none).
    virtual std::pair<std::int64_t, std::int64_t> change_rate() const = 0;
};

// The middle of `values` (which it reorders), or `otherwise` for none.
std::uint64_t median(std::vector<std::uint64_t>& values, std::uint64_t otherwise)
{
    if (values.empty()) {
        return otherwise;
    }
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

std::uint8_t level8(std::uint8_t v6)
{
    auto v = static_cast<std::uint8_t>(v6 & 63);
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

// The retraces that the virtual display recorded.
class DisplayTrack final : public PictureTrack {
public:
    explicit DisplayTrack(const platform::VirtualDisplay& display) : display_(display) {}
    int width() const override { return platform::VGA_WIDTH; }
    int height() const override { return platform::VGA_HEIGHT; }
    std::int64_t at(std::uint64_t t_ns) override
    {
        const platform::Picture* p = display_.shown_at(t_ns);
        std::int64_t id = p == nullptr ? -1 : p - display_.pictures().data();
        if (p != nullptr && p != picture_) {
            for (std::size_t i = 0; i < palette_.size(); ++i) {
                palette_[i] = level8(p->dac[i]);
            }
        }
        picture_ = p;
        return id;
    }
    const std::uint8_t* pixels() const override
    {
        return picture_ == nullptr ? nullptr : picture_->pixels.data();
    }
    const std::uint8_t* palette() const override { return palette_.data(); }
    std::pair<std::int64_t, std::int64_t> change_rate() const override
    {
        std::vector<std::uint64_t> held;
        for (const auto& run : display_.runs()) {
            held.push_back(run.count);
        }
        // The last run lasts until the end, not for a period.
        if (held.size() > 1) {
            held.pop_back();
        }
        const auto retraces =
            static_cast<std::int64_t>(std::max<std::uint64_t>(1, median(held, 1)));
        return {RETRACE_RATE_NUM, RETRACE_RATE_DEN * retraces};
    }

private:
    const platform::VirtualDisplay& display_;
    const platform::Picture* picture_ = nullptr;
    std::array<std::uint8_t, 768> palette_{};
};

// An FLC run's frames, decoded again in their order as their times pass. A
// frame that changes nothing keeps the picture's id.
class FlcTrack final : public PictureTrack {
public:
    FlcTrack(flc::File& file, const std::vector<std::uint64_t>& times)
        : order_(file), width_(file.header.width), height_(file.header.height), times_(times)
    {
    }
    int width() const override { return width_; }
    int height() const override { return height_; }
    std::int64_t at(std::uint64_t t_ns) override
    {
        bool changed = false;
        while (next_ < times_.size() && times_[next_] <= t_ns) {
            // The run read every record of its order before.
            order_.next(image_);
            ++next_;
            changed = true;
        }
        if (changed) {
            if (id_ < 0 || image_.pixels != pixels_ || image_.palette != palette_) {
                pixels_ = image_.pixels;
                palette_ = image_.palette;
                ++id_;
            }
        }
        return id_;
    }
    const std::uint8_t* pixels() const override { return id_ < 0 ? nullptr : pixels_.data(); }
    const std::uint8_t* palette() const override { return palette_.data(); }
    std::pair<std::int64_t, std::int64_t> change_rate() const override
    {
        std::vector<std::uint64_t> periods;
        for (std::size_t i = 1; i < times_.size(); ++i) {
            periods.push_back(times_[i] - times_[i - 1]);
        }
        const std::uint64_t ns = median(periods, 0);
        if (ns == 0) {
            return {RETRACE_RATE_NUM, RETRACE_RATE_DEN};
        }
        // To a thousandth of a frame a second.
        const auto thousandths =
            static_cast<std::int64_t>(std::max<std::uint64_t>(1, (NS_PER_S * 1000 + ns / 2) / ns));
        const std::int64_t g = std::gcd(thousandths, std::int64_t{1000});
        return {thousandths / g, 1000 / g};
    }

private:
    flc::Order order_;
    flc::Image image_;
    int width_, height_;
    const std::vector<std::uint64_t>& times_;
    std::size_t next_ = 0;
    std::int64_t id_ = -1;
    std::vector<std::uint8_t> pixels_;
    std::array<std::uint8_t, 768> palette_{};
};

// A picture scaled to `picture_width` x `picture_height` by nearest
// neighbour as the player's window scales it (column x shows source column
// x * width / picture_width, row y source row y * height / picture_height),
// as RGB or as indices; padded with black to even sides for the video
// codecs' 4:2:0 pictures.
class Scaler {
public:
    Scaler(int width, int height, int picture_width, int picture_height, bool even)
        : source_width_(width), source_height_(height), picture_height_(picture_height)
    {
        width_ = picture_width + (even ? picture_width % 2 : 0);
        height_ = picture_height + (even ? picture_height % 2 : 0);
        padded_ = width_ != picture_width || height_ != picture_height;
        column_.resize(static_cast<std::size_t>(picture_width));
        for (std::size_t x = 0; x < column_.size(); ++x) {
            column_[x] = x * static_cast<std::size_t>(width) / column_.size();
        }
    }
    int width() const { return width_; }
    int height() const { return height_; }
    // True when a black column or row was added (which indices() cannot show:
    // the palette may hold no black).
    bool padded() const { return padded_; }

    // Null pixels stand for black.
    const std::uint8_t* rgb(const std::uint8_t* pixels, const std::uint8_t* palette)
    {
        rgb_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 3, 0);
        if (pixels == nullptr) {
            return rgb_.data();
        }
        const std::size_t line = static_cast<std::size_t>(width_) * 3;
        for_rows(pixels, rgb_.data(), line, [&](std::uint8_t* row, const std::uint8_t* from) {
            for (std::size_t x = 0; x < column_.size(); ++x) {
                std::memcpy(row + 3 * x, palette + 3 * std::size_t{from[column_[x]]}, 3);
            }
        });
        return rgb_.data();
    }

    const std::uint8_t* indices(const std::uint8_t* pixels, const std::uint8_t* palette)
    {
        indices_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0);
        colours_.fill(0xFF000000u);
        if (pixels == nullptr) {
            return indices_.data();
        }
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint8_t* e = palette + 3 * i;
            colours_[i] =
                0xFF000000u | (std::uint32_t{e[0]} << 16) | (std::uint32_t{e[1]} << 8) | e[2];
        }
        const auto line = static_cast<std::size_t>(width_);
        const bool own_width = column_.size() == static_cast<std::size_t>(source_width_);
        for_rows(pixels, indices_.data(), line, [&](std::uint8_t* row, const std::uint8_t* from) {
            if (own_width) {
                std::memcpy(row, from, column_.size());
                return;
            }
            for (std::size_t x = 0; x < column_.size(); ++x) {
                row[x] = from[column_[x]];
            }
        });
        return indices_.data();
    }
    const std::uint32_t* colours() const { return colours_.data(); }

private:
    // Each picture row made by `make_row` from its source row, or copied
    // from the row above when both show the same source row.
    template <typename MakeRow>
    void for_rows(const std::uint8_t* pixels, std::uint8_t* out, std::size_t line,
                  MakeRow make_row) const
    {
        const auto rows = static_cast<std::size_t>(picture_height_);
        std::size_t previous = SIZE_MAX;
        for (std::size_t y = 0; y < rows; ++y) {
            std::size_t source = y * static_cast<std::size_t>(source_height_) / rows;
            std::uint8_t* row = out + y * line;
            if (source == previous) {
                std::memcpy(row, row - line, line);
                continue;
            }
            make_row(row, pixels + source * static_cast<std::size_t>(source_width_));
            previous = source;
        }
    }

    int source_width_, source_height_;
    int picture_height_;
    int width_ = 0, height_ = 0;
    bool padded_ = false;
    std::vector<std::size_t> column_;
    std::vector<std::uint8_t> rgb_, indices_;
    std::array<std::uint32_t, 256> colours_{};
};

// --- Sound -----------------------------------------------------------------

// The sound the device played, laid on the output's time line: each session
// (one open of the device, one format) from the machine time its first frame
// played, silence where the device was closed.
class SoundFeed {
public:
    SoundFeed(const std::vector<platform::CaptureAudio::Session>& sessions, std::uint64_t start_ns)
        : position_ns_(start_ns)
    {
        for (const auto& s : sessions) {
            if (!s.bytes.empty()) {
                sessions_.push_back(&s);
            }
        }
    }

    bool empty() const { return sessions_.empty(); }
    // One format for the whole file: the device's own when it never changed,
    // else the highest rate and channels as floats.
    AudioStream stream() const
    {
        const platform::AudioFormat& f = sessions_.front()->format;
        bool one = std::all_of(sessions_.begin(), sessions_.end(),
                               [&f](const auto* s) { return s->format == f; });
        if (one) {
            return {static_cast<int>(f.rate_hz), f.channels,
                    f.bits == 16 ? SampleKind::s16 : SampleKind::u8};
        }
        AudioStream widest{0, 1, SampleKind::f32};
        for (const auto* s : sessions_) {
            widest.rate_hz = std::max(widest.rate_hz, static_cast<int>(s->format.rate_hz));
            widest.channels = std::max(widest.channels, static_cast<int>(s->format.channels));
        }
        return widest;
    }
    std::uint64_t end_ns() const
    {
        if (sessions_.empty()) {
            return 0;
        }
        const auto* s = sessions_.back();
        return s->first_frame_ns +
               s->bytes.size() / s->format.frame_bytes() * NS_PER_S / s->format.rate_hz;
    }

    // Gives `sink` the sound up to machine time `until_ns`.
    MediaFailure feed(MediaSink& sink, const AudioStream& out, std::uint64_t until_ns)
    {
        while (next_ < sessions_.size() && position_ns_ < until_ns) {
            const auto& s = *sessions_[next_];
            const platform::AudioFormat& f = s.format;
            std::size_t frames = s.bytes.size() / f.frame_bytes();
            if (position_ns_ < s.first_frame_ns) {
                std::uint64_t gap_ns = std::min(s.first_frame_ns, until_ns) - position_ns_;
                auto count = static_cast<std::size_t>(
                    gap_ns * static_cast<std::uint64_t>(out.rate_hz) / NS_PER_S);
                if (count == 0) {
                    position_ns_ = std::min(s.first_frame_ns, until_ns);
                    if (position_ns_ < s.first_frame_ns) {
                        return {};
                    }
                    continue;
                }
                convert_silence(count, out);
                position_ns_ += count * NS_PER_S / static_cast<std::uint64_t>(out.rate_hz);
                if (MediaFailure failure = sink.sound(buffer_.data(), count)) {
                    return failure;
                }
                if (position_ns_ + NS_PER_S / static_cast<std::uint64_t>(out.rate_hz) >=
                    s.first_frame_ns) {
                    position_ns_ = std::max(position_ns_, s.first_frame_ns);
                }
                continue;
            }
            // From frame `done_` of the session up to until_ns, a step at most.
            std::uint64_t want =
                until_ns > position_ns_ ? (until_ns - position_ns_) * f.rate_hz / NS_PER_S + 1 : 1;
            std::size_t take =
                std::min<std::size_t>(frames - done_, std::max<std::uint64_t>(want, 1));
            std::size_t made = convert(s, done_, take, out);
            if (MediaFailure failure = sink.sound(buffer_.data(), made)) {
                return failure;
            }
            done_ += take;
            position_ns_ = s.first_frame_ns + done_ * NS_PER_S / f.rate_hz;
            if (done_ == frames) {
                ++next_;
                done_ = 0;
            }
        }
        return {};
    }

private:
    // Frames of a session in the output's sample kind (its own when they
    // agree); the number of output frames made.
    std::size_t convert(const platform::CaptureAudio::Session& s, std::size_t first,
                        std::size_t count, const AudioStream& out)
    {
        const platform::AudioFormat& f = s.format;
        if (out.samples != SampleKind::f32) {
            const std::uint8_t* from = s.bytes.data() + first * f.frame_bytes();
            buffer_.assign(from, from + count * f.frame_bytes());
            return count;
        }
        // Floats at the output's rate, each the session's frame at its time.
        std::uint64_t in_rate = f.rate_hz;
        auto out_rate = static_cast<std::uint64_t>(out.rate_hz);
        std::uint64_t begin = first * out_rate / in_rate;
        std::uint64_t end = (first + count) * out_rate / in_rate;
        auto made = static_cast<std::size_t>(end - begin);
        auto channels = static_cast<std::size_t>(out.channels);
        buffer_.resize(made * channels * sizeof(float));
        auto* to = reinterpret_cast<float*>(buffer_.data());
        std::size_t frames = s.bytes.size() / f.frame_bytes();
        for (std::size_t i = 0; i < made; ++i) {
            auto source = std::min<std::size_t>(
                static_cast<std::size_t>((begin + i) * in_rate / out_rate), frames - 1);
            for (std::size_t c = 0; c < channels; ++c) {
                std::size_t channel = std::min<std::size_t>(c, f.channels - 1u);
                const std::uint8_t* at =
                    s.bytes.data() + source * f.frame_bytes() + channel * (f.bits / 8u);
                to[i * channels + c] =
                    f.bits == 16
                        ? static_cast<float>(static_cast<std::int16_t>(at[0] | (at[1] << 8))) /
                              32768.0f
                        : (static_cast<float>(at[0]) - 128.0f) / 128.0f;
            }
        }
        return made;
    }

    void convert_silence(std::size_t count, const AudioStream& out)
    {
        std::size_t bytes = count * static_cast<std::size_t>(out.channels) *
                            (out.samples == SampleKind::u8    ? 1u
                             : out.samples == SampleKind::s16 ? 2u
                                                              : 4u);
        buffer_.assign(bytes, out.samples == SampleKind::u8 ? 0x80 : 0);
    }

    std::vector<const platform::CaptureAudio::Session*> sessions_;
    std::size_t next_ = 0;
    std::size_t done_ = 0;
    std::uint64_t position_ns_;
    std::vector<std::uint8_t> buffer_;
};

// When the output begins and ends, in machine time.
struct Span {
    std::uint64_t start_ns = 0; // the output's time 0
    std::uint64_t end_ns = 0;
    // The retrace of the output's first frame (FLI), or none: frames are
    // then every retrace period from start_ns (FLC).
    std::optional<std::uint64_t> first_retrace;
    // The run was stopped at its time limit: the sound ends with the picture,
    // as the device stopped there; what the driver had queued ahead of it
    // was never played.
    bool cut = false;
};

// From whichever came first, the picture (shown from `open_ns`) or the
// sound, to the end of the later of the two (`close_ns` for the picture).
Span span_of(std::uint64_t open_ns, std::uint64_t close_ns,
             const std::vector<platform::CaptureAudio::Session>& sessions, bool on_retraces)
{
    std::uint64_t first = open_ns;
    std::uint64_t end = close_ns;
    for (const auto& s : sessions) {
        if (!s.bytes.empty()) {
            first = std::min(first, s.first_frame_ns);
            end = std::max(end, s.first_frame_ns + s.bytes.size() / s.format.frame_bytes() *
                                                       NS_PER_S / s.format.rate_hz);
        }
    }
    if (!on_retraces) {
        return Span{first, end, std::nullopt};
    }
    // From the retrace at or before the start, on which the display's frames fall.
    std::uint64_t retrace = platform::vga_timing::last_retrace_frame(first).value_or(0);
    std::uint64_t start = std::min(first, platform::vga_timing::retrace_start_ns(retrace));
    return Span{start, end, retrace};
}

// The span of a run that the limit stopped ends where the picture did.
void cut_at_limit(Span& span, std::uint64_t close_ns)
{
    if (limit_passed) {
        span.end_ns = std::min(span.end_ns, std::max(close_ns, span.start_ns));
        span.cut = true;
    }
}

// --- The output ------------------------------------------------------------

// One write of a run's recording to a sink: the streams of the job's kind,
// then the pictures of the sample times with the sound fed up to each, then
// the end. A sequence (GIF, APNG) gets a picture where the picture changes,
// held for as long as it shows; so does a video without --fps, its pictures
// on the retraces (pts in retraces, the duration as many as it shows), so
// that the encoder is given each change once; with --fps, a picture at every
// sample time.
class RecordingOutput {
public:
    // `flc_times`: the times an FLC run showed its frames; null for FLI.
    RecordingOutput(const RenderJob& job, const Span& span, PictureTrack& track,
                    const std::vector<platform::CaptureAudio::Session>& sessions,
                    const std::vector<std::uint64_t>* flc_times, MediaSink& sink,
                    RenderWritten& written)
        : job_(job), span_(span), track_(track), sink_(sink), written_(written),
          sequence_(is_picture_sequence(job.kind)),
          size_(render_picture_size(job, track.width(), track.height())),
          scaler_(track.width(), track.height(), size_.width, size_.height,
                  has_video(job.kind) && !sequence_),
          sound_(sessions, span.start_ns),
          frame_times_(sequence_ && job.fps <= 0 ? flc_times : nullptr),
          shortest_(job.kind == MediaKind::gif ? 2 : 1),
          held_video_(has_video(job.kind) && !sequence_ && job.fps <= 0),
          indexed_video_(has_video(job.kind) && !sequence_ && !scaler_.padded())
    {
    }

    // Opens `path` on the sink with the video and sound streams that the
    // kind takes and the run has.
    RenderFailure open(const std::string& path);
    // The pictures from the output's start to its end (none for sound
    // alone), the sound fed up to each one's time.
    MediaFailure pictures();
    // The last picture of a sequence, the rest of the sound, the file's end.
    MediaFailure finish();

private:
    std::uint64_t sample_ns(std::int64_t j) const;
    std::int64_t time_units(std::uint64_t ns) const;
    MediaFailure sequence_picture(std::int64_t index, std::uint64_t t);
    MediaFailure video_picture(std::int64_t index, std::int64_t j);
    MediaFailure send_video(std::int64_t pts, std::int64_t duration);
    MediaFailure emit_pending(std::int64_t until_pts);
    void show_progress(std::uint64_t t);

    const RenderJob& job_;
    const Span& span_;
    PictureTrack& track_;
    MediaSink& sink_;
    RenderWritten& written_;
    bool sequence_;
    RenderPictureSize size_;
    Scaler scaler_;
    SoundFeed sound_;
    const std::vector<std::uint64_t>* frame_times_; // sample at the FLC frames' times
    std::int64_t shortest_;                         // a sequence's shortest delay
    VideoStream video_;
    AudioStream audio_{};
    bool with_sound_ = false;

    // A video's pictures held while they show (no --fps), and given as
    // colour indices (the sink makes its own colours of them exactly), unless
    // a black column or row pads them.
    bool held_video_;
    bool indexed_video_;
    // A video's last picture, made again only when the track's id changes,
    // and the sample it came at.
    std::int64_t last_index_ = -2; // -1: black
    std::int64_t held_from_ = -1;
    std::int64_t samples_ = 0; // sample times from the start to the end
    const std::uint8_t* made_ = nullptr;
    // A sequence's picture that shows until the next change.
    std::int64_t pending_pts_ = -1, pending_index_ = -2;
    std::vector<std::uint8_t> pending_pixels_;
    std::array<std::uint8_t, 768> pending_palette_{};
    bool pending_black_ = true;
    std::chrono::steady_clock::time_point shown_; // the last progress line
};

RenderFailure RecordingOutput::open(const std::string& path)
{
    video_.width = scaler_.width();
    video_.height = scaler_.height();
    video_.sar_num = size_.sar_num;
    video_.sar_den = size_.sar_den;
    if (sequence_) {
        video_.time_den = job_.kind == MediaKind::gif ? 100 : 1000;
    } else if (job_.fps > 0) {
        // A whole or a hundredths-of-a-second rate.
        int hundredths = static_cast<int>(std::lround(job_.fps * 100));
        int den = hundredths % 100 == 0 ? 1 : 100;
        int num = den == 1 ? hundredths / 100 : hundredths;
        video_.time_num = den;
        video_.time_den = num;
        video_.rate_num = num;
        video_.rate_den = den;
    } else {
        // In retraces, each picture held as long as it shows; the encoder
        // told the rate at which the pictures typically change.
        video_.time_num = RETRACE_RATE_DEN;
        video_.time_den = RETRACE_RATE_NUM;
        auto [num, den] = track_.change_rate();
        const std::int64_t g = std::gcd(num, den);
        video_.rate_num = static_cast<int>(num / g);
        video_.rate_den = static_cast<int>(den / g);
        video_.held = true;
    }
    with_sound_ = has_audio(job_.kind) && !sound_.empty();
    if (with_sound_) {
        audio_ = sound_.stream();
    }
    if (job_.kind == MediaKind::wav && !with_sound_) {
        return RenderFailure(RenderError::no_sound_for_wav);
    }
    if (MediaFailure f = sink_.open(path, job_.kind, has_video(job_.kind) ? &video_ : nullptr,
                                    with_sound_ ? &audio_ : nullptr)) {
        return f;
    }
    written_.codecs = sink_.codecs();
    return {};
}

// Sample times: every 1/fps s, or every retrace (of the display, or of its
// rate from the start), from the output's start to the end; an FLC file's
// pictures without --fps at the times its frames were shown.
std::uint64_t RecordingOutput::sample_ns(std::int64_t j) const
{
    using platform::vga_timing::retrace_start_ns;
    if (frame_times_ != nullptr) {
        auto k = static_cast<std::size_t>(j);
        return k < frame_times_->size() ? (*frame_times_)[k] : span_.end_ns;
    }
    if (job_.fps > 0) {
        return span_.start_ns +
               static_cast<std::uint64_t>(std::llround(static_cast<double>(j) * 1e9 / job_.fps));
    }
    if (!span_.first_retrace) {
        return span_.start_ns +
               static_cast<std::uint64_t>(j) * NS_PER_S * RETRACE_RATE_DEN / RETRACE_RATE_NUM;
    }
    return std::max(span_.start_ns,
                    retrace_start_ns(*span_.first_retrace + static_cast<std::uint64_t>(j)));
}

// Machine time `ns` in units of the video's time base from the output's start.
std::int64_t RecordingOutput::time_units(std::uint64_t ns) const
{
    return static_cast<std::int64_t>(std::llround(static_cast<double>(ns - span_.start_ns) *
                                                  video_.time_den / video_.time_num / 1e9));
}

MediaFailure RecordingOutput::pictures()
{
    shown_ = std::chrono::steady_clock::now();
    for (std::int64_t j = 0; has_video(job_.kind); ++j) {
        std::uint64_t t = sample_ns(j);
        if (t >= span_.end_ns) {
            samples_ = j;
            break;
        }
        std::int64_t index = track_.at(t);
        if (with_sound_) {
            if (MediaFailure f = sound_.feed(sink_, audio_, t)) {
                return f;
            }
        }
        if (MediaFailure f = sequence_ ? sequence_picture(index, t) : video_picture(index, j)) {
            return f;
        }
        show_progress(t);
    }
    return {};
}

// A sequence's picture `index` (the track's, at machine time `t`): when it
// changes, the picture before is written with its delay and this one waits.
MediaFailure RecordingOutput::sequence_picture(std::int64_t index, std::uint64_t t)
{
    if (index == pending_index_) {
        return {};
    }
    std::int64_t pts = time_units(t);
    // A picture held for less than the format's shortest delay gives way to
    // the next (GIF readers show a delay below 2 cs as 10 cs).
    if (pending_pts_ < 0 || pts >= pending_pts_ + shortest_) {
        if (MediaFailure f = emit_pending(pts)) {
            return f;
        }
        pending_pts_ = pts;
    }
    pending_black_ = track_.pixels() == nullptr;
    if (!pending_black_) {
        const auto source_bytes =
            static_cast<std::size_t>(track_.width()) * static_cast<std::size_t>(track_.height());
        pending_pixels_.assign(track_.pixels(), track_.pixels() + source_bytes);
        std::memcpy(pending_palette_.data(), track_.palette(), pending_palette_.size());
    }
    pending_index_ = index;
    return {};
}

// A video's sample `j`, the track's picture `index`: a frame each sample
// with --fps; else the picture before, written with its length when this
// one differs.
MediaFailure RecordingOutput::video_picture(std::int64_t index, std::int64_t j)
{
    if (index != last_index_) {
        if (held_video_) {
            if (MediaFailure f = send_video(held_from_, j - held_from_)) {
                return f;
            }
        }
        made_ = indexed_video_ ? scaler_.indices(track_.pixels(), track_.palette())
                               : scaler_.rgb(track_.pixels(), track_.palette());
        last_index_ = index;
        held_from_ = j;
    }
    return held_video_ ? MediaFailure{} : send_video(j, 1);
}

// The video's last picture made, from `pts` for `duration`; nothing before the first.
MediaFailure RecordingOutput::send_video(std::int64_t pts, std::int64_t duration)
{
    if (made_ == nullptr) {
        return {};
    }
    ++written_.frames;
    if (indexed_video_) {
        return sink_.picture_indexed(made_, scaler_.colours(), pts, duration);
    }
    return sink_.picture_rgb(made_, pts, duration);
}

// The sequence's waiting picture, shown until `until_pts`; nothing when none waits.
MediaFailure RecordingOutput::emit_pending(std::int64_t until_pts)
{
    if (pending_pts_ < 0) {
        return {};
    }
    ++written_.frames;
    std::int64_t duration = std::max<std::int64_t>(shortest_, until_pts - pending_pts_);
    const std::uint8_t* pixels = pending_black_ ? nullptr : pending_pixels_.data();
    if (job_.kind == MediaKind::gif) {
        const std::uint8_t* indices = scaler_.indices(pixels, pending_palette_.data());
        return sink_.picture_indexed(indices, scaler_.colours(), pending_pts_, duration);
    }
    return sink_.picture_rgb(scaler_.rgb(pixels, pending_palette_.data()), pending_pts_, duration);
}

// The writing's progress at machine time `t`, at most every 250 ms, when the
// job asks for progress.
void RecordingOutput::show_progress(std::uint64_t t)
{
    auto now = std::chrono::steady_clock::now();
    if (job_.progress && now - shown_ > std::chrono::milliseconds(250)) {
        shown_ = now;
        const double done = static_cast<double>(t - span_.start_ns) / 1e9;
        const double total = static_cast<double>(span_.end_ns - span_.start_ns) / 1e9;
        if (job_.shown) {
            job_.shown("writing", done, total);
        } else {
            std::fprintf(stderr, "\rfli render: writing, %.1f of %.1f s ", done, total);
        }
    }
}

MediaFailure RecordingOutput::finish()
{
    if (sequence_) {
        if (MediaFailure f = emit_pending(time_units(span_.end_ns))) {
            return f;
        }
    } else if (held_video_) {
        // The last picture to the end, which the muxer takes from its duration.
        if (MediaFailure f = send_video(held_from_, samples_ - held_from_)) {
            return f;
        }
    }
    if (with_sound_) {
        // The sound to its end, unless the run was cut at its limit.
        std::uint64_t until = span_.cut ? span_.end_ns : std::max(span_.end_ns, sound_.end_ns());
        if (MediaFailure f = sound_.feed(sink_, audio_, until)) {
            return f;
        }
    }
    if (job_.progress) {
        std::fprintf(stderr, "\r\033[K");
    }
    return sink_.finish();
}

} // namespace

// --- The run ---------------------------------------------------------------

std::optional<MediaKind> media_kind_of(const std::string& path)
{
    std::string ext = std::filesystem::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ext == ".mp4" || ext == ".m4v") {
        return MediaKind::mp4;
    }
    if (ext == ".webm") {
        return MediaKind::webm;
    }
    if (ext == ".mkv") {
        return MediaKind::mkv;
    }
    if (ext == ".gif") {
        return MediaKind::gif;
    }
    if (ext == ".png" || ext == ".apng") {
        return MediaKind::apng;
    }
    if (ext == ".wav") {
        return MediaKind::wav;
    }
    return std::nullopt;
}

RenderPictureSize render_picture_size(const RenderJob& job, int width, int height)
{
    RenderPictureSize size{width * job.scale, height * job.scale, 1, 1};
    if (job.square || width != platform::VGA_WIDTH || height != platform::VGA_HEIGHT) {
        return size;
    }
    if (is_picture_sequence(job.kind)) {
        // As the window shows it at 4:3, with square pixels: GIF and APNG
        // viewers do not take an aspect from the file.
        size.height = width * 3 / 4 * job.scale;
    } else {
        // Each pixel 5 wide to 6 tall, which players honour.
        size.sar_num = 5;
        size.sar_den = 6;
    }
    return size;
}

std::uint64_t render_picture_bytes(const RenderJob& job, std::uint64_t width, std::uint64_t height)
{
    // Sides beyond what an int holds are refused by the memory they need.
    const auto s = static_cast<std::uint64_t>(job.scale);
    std::uint64_t w = width * s, h = height * s;
    if (width == platform::VGA_WIDTH && height == platform::VGA_HEIGHT) {
        RenderPictureSize size =
            render_picture_size(job, platform::VGA_WIDTH, platform::VGA_HEIGHT);
        w = static_cast<std::uint64_t>(size.width);
        h = static_cast<std::uint64_t>(size.height);
    }
    return 3 * width * height + 4 * (w + 1) * (h + 1);
}

namespace {

// Why the run's pictures of `width` x `height` do not fit `job`'s
// max_memory; no failure when they do.
RenderFailure memory_problem(const RenderJob& job, std::uint64_t width, std::uint64_t height)
{
    const std::uint64_t bytes = render_picture_bytes(job, width, height);
    if (bytes <= job.max_memory) {
        return {};
    }
    return RenderFailure(RenderError::too_much_memory,
                         "the pictures need " + memory_text(bytes) + " (" + std::to_string(width) +
                             " x " + std::to_string(height) + " at scale " +
                             std::to_string(job.scale) + "), more than --max-memory " +
                             memory_text(job.max_memory));
}

} // namespace

struct RenderRun::State {
    RenderJob job;
    RenderPlayed played;
    std::optional<RenderMachine> machine;
    bool flc = false;
    flc::File flc_file;
    std::vector<std::uint64_t> flc_times;
    Span span;

    std::uint64_t start_machine();
    void keep_printed(const std::string& credits, const std::string& failure);
    void play_fli();
    void play_flc_file();
};

RenderRun::RenderRun(RenderJob job) : s_(std::make_unique<State>())
{
    s_->job = std::move(job);
}
RenderRun::~RenderRun() = default;

// The run's machine, watched from its start at BOOT_NS; the time limit.
std::uint64_t RenderRun::State::start_machine()
{
    machine.emplace();
    std::uint64_t limit_ns = BOOT_NS + static_cast<std::uint64_t>(job.seconds * 1e9);
    watch_run(machine->machine, std::min(BOOT_NS + NS_PER_S, limit_ns), limit_ns, job);
    return limit_ns;
}

// What the player printed after its credit screen, and `failure`.
void RenderRun::State::keep_printed(const std::string& credits, const std::string& failure)
{
    std::string printed = machine->machine.console().captured();
    if (printed.starts_with(credits)) {
        printed.erase(0, credits.size());
    }
    played.printed = printed + failure;
}

void RenderRun::State::play_fli()
{
    if (RenderFailure f = memory_problem(job, platform::VGA_WIDTH, platform::VGA_HEIGHT)) {
        played.status = 1;
        played.problem = f;
        return;
    }
    std::string credits = credit_screen();
    std::uint64_t limit_ns = start_machine();
    RenderMachine& m = *machine;
    int status = 0;
    std::string failure;
    if (job.voice.empty() && job.loops > 0) {
        status = play_passes(job.animation, job.loops, failure);
    } else if (job.voice.empty()) {
        status = tandemix_run({job.animation});
    } else {
        status = tandemix_run({job.animation, job.voice});
    }
    keep_printed(credits, failure);
    played.status = status;
    if (status == EXIT_PLAYBACK_FAILED) {
        // The library's message is the line printed: its code is the one whose text it is.
        for (ResultCode code = RC_UNKNOWN; code >= RC_SEEK_FAILED; --code) {
            if (played.printed.ends_with(std::string(far_text(anim_result_text(code))) + "\n")) {
                played.code = code;
            }
        }
    }
    if (status != EXIT_PLAYED) {
        return;
    }
    if (job.voice.empty() && job.loops == 0) {
        // The player's animation-only run ends at once on such a count; its
        // window shows no frame of the file.
        if (std::string nothing = once_through_problem(header_frames(job.animation));
            !nothing.empty()) {
            played.status = 1;
            played.problem = RenderFailure(RenderError::shows_nothing, nothing);
            return;
        }
    }
    std::optional<std::uint64_t> open, close;
    for (const auto& change : m.display.mode_changes()) {
        if (change.vga && !open) {
            open = change.time_ns;
        } else if (!change.vga && open && !close) {
            close = change.time_ns;
        }
    }
    if (!open) {
        played.status = 1;
        played.problem = RenderFailure(RenderError::no_picture);
        return;
    }
    std::uint64_t end = close.value_or(m.clock->peek_ns());
    span = span_of(*open, end, m.audio->sessions(), true);
    // The lone run once through is the player's own and cannot be stopped
    // from outside; its recording is cut at the limit instead.
    cut_at_limit(span, job.voice.empty() && job.loops == 0 ? std::min(end, limit_ns) : end);
}

void RenderRun::State::play_flc_file()
{
    flc_file.memory_limit = job.max_memory;
    RenderFailure f = open_flc(job.animation, flc_file, played.code);
    if (!f) {
        f = memory_problem(job, flc_file.header.width, flc_file.header.height);
    }
    if (f) {
        // A picture beyond the memory is refused as a command fails, not as the player does.
        played.status = f.code() == RenderError::too_much_memory ? 1 : EXIT_PLAYBACK_FAILED;
        played.problem = f;
        return;
    }
    std::string credits = job.voice.empty() ? "" : credit_screen();
    start_machine();
    RenderMachine& m = *machine;
    FlcTimes times(*m.clock);
    if (!job.voice.empty()) {
        // The player's own run, the FLC file shown in its animation part.
        voice_flc = &flc_file;
        voice_flc_times = &times;
        played.status = tandemix_run({job.animation, job.voice}, flc_while_voice);
        voice_flc = nullptr;
        voice_flc_times = nullptr;
        keep_printed(credits, "");
    } else {
        // As the lone FLI runs: passes of the loop, or once through with the
        // last frame held for its period.
        wanted_passes = job.loops;
        ResultCode result = job.loops > 0 ? flc_play(flc_file, flc_passes, times)
                                          : flc_play_through(flc_file, flc_not_stopped, times);
        times.ended();
        if (job.loops == 0 && !times.times.empty()) {
            // The frames come on whole clock units, up to one after their
            // time: the picture ends when N periods from frame 1 have.
            times.close_ns = std::min(
                times.close_ns,
                times.times.front() + times.times.size() * flc_period_ns(flc_file.header.delay_us));
        }
        played.status = result < 0 ? EXIT_PLAYBACK_FAILED : EXIT_PLAYED;
        played.code = result < 0 ? result : RC_OK;
        if (result < 0) {
            played.problem =
                RenderFailure(RenderError::playback_failed, far_text(anim_result_text(result)));
        }
    }
    flc_times = std::move(times.times);
    if (played.status != EXIT_PLAYED) {
        return;
    }
    if (flc_times.empty()) {
        played.status = 1;
        played.problem = RenderFailure(RenderError::no_picture);
        return;
    }
    // The picture begins with frame 1 and ends where the playback did.
    span = span_of(flc_times.front(), times.close_ns, m.audio->sessions(), false);
    cut_at_limit(span, times.close_ns);
}

const RenderPlayed& RenderRun::play()
{
    State& s = *s_;
    limit_passed = false;
    wanted_passes = 1;
    s.flc = is_flc_file(s.job.animation);
    if (s.flc) {
        s.play_flc_file();
    } else {
        s.play_fli();
    }
    if (s.machine) {
        s.played.stopped = limit_passed;
        s.played.underruns = s.machine->audio->underruns();
    }
    if (s.played.status == EXIT_PLAYED) {
        s.played.seconds = static_cast<double>(s.span.end_ns - s.span.start_ns) / 1e9;
    }
    if (s.job.progress) {
        std::fprintf(stderr, "\r\033[K");
    }
    return s.played;
}

RenderFailure RenderRun::write(MediaSink& sink, const std::string& path, RenderWritten& written)
{
    State& s = *s_;
    if (s.played.status != EXIT_PLAYED || !s.machine) {
        return RenderFailure(RenderError::nothing_to_write);
    }
    std::unique_ptr<PictureTrack> track;
    if (s.flc) {
        track = std::make_unique<FlcTrack>(s.flc_file, s.flc_times);
    } else {
        track = std::make_unique<DisplayTrack>(s.machine->display);
    }
    RecordingOutput output(s.job, s.span, *track, s.machine->audio->sessions(),
                           s.flc ? &s.flc_times : nullptr, sink, written);
    if (RenderFailure f = output.open(path)) {
        return f;
    }
    if (MediaFailure f = output.pictures()) {
        return f;
    }
    return output.finish();
}

} // namespace tandemix::fli
