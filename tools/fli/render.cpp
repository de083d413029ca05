// fli render ANIMATION.fli [VOICE.voc] OUT: the player's whole run, in virtual
// time, to a video, an animated picture or a sound file.
//
// The run is the player's own (front/): it plays on a machine whose display
// records the picture of every retrace and whose sound device records every
// frame the voice driver gives it, at the virtual clock's pace. The file is
// made from those records afterwards: a frame per retrace (or per 1/fps s),
// and the sound placed at the machine times the device played it.
#include "anim/play.h"
#include "front/player.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "platform/machine/pc.h"
#include "platform/sound/sound_card.h"
#include "platform/video/vga.h"
#include "platform/virtual/capture_audio.h"
#include "platform/virtual/virtual_display.h"
#include "sys/mem.h"
#include "sys/screen.h"
#include "tools/fli/command.h"
#include "tools/fli/encode.h"
#include "tools/fli/output.h"
#include "tools/fli/walk.h"

#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandemix::fli {

namespace {

namespace fs = std::filesystem;

constexpr const char* USAGE = "ANIMATION.fli [VOICE.voc] OUT [--fps N] [--scale N] [--loops N] "
                              "[--seconds N]";
constexpr std::uint64_t NS_PER_S = 1'000'000'000;
// Machine time that one clock reading of the polling program takes: small
// beside a retrace (14.3 ms), large enough that a second of play is quick.
constexpr std::uint64_t READING_STEP_NS = 20'000;
// The retrace rate: the dot clock over the dots of a frame, 70.086 Hz.
constexpr int RETRACE_RATE_NUM = static_cast<int>(platform::vga_timing::DOT_CLOCK_HZ / 200);
constexpr int RETRACE_RATE_DEN = static_cast<int>(platform::vga_timing::DOTS_PER_FRAME / 200);
static_assert(platform::vga_timing::DOT_CLOCK_HZ % 200 == 0 &&
              platform::vga_timing::DOTS_PER_FRAME % 200 == 0);
constexpr double DEFAULT_SECONDS = 3600;
constexpr std::uint64_t BOOT_NS = 100'000'000;

struct Options {
    std::string animation, voice, out;
    MediaKind kind = MediaKind::mp4;
    double fps = 0; // 0: a frame per retrace
    int scale = 2;
    int loops = 0; // 0: once, as the player shows a lone animation
    double seconds = DEFAULT_SECONDS;
};

void print_help()
{
    std::printf("usage: fli render %s\n\n"
                "Runs the player on ANIMATION.fli and VOICE.voc exactly as tandemix plays them,\n"
                "in virtual time, and writes what the window showed and the sound device\n"
                "played to OUT, by its extension:\n"
                "  .mp4         H.264 (MPEG-4 part 2 where libavcodec has no H.264) and AAC\n"
                "  .webm .mkv   VP9 (or VP8) and Opus (or Vorbis)\n"
                "  .gif         the pictures with their own 256 colours, at the times they change\n"
                "  .png .apng   an animated PNG, likewise\n"
                "  .wav         the sound alone, in the device's own format\n"
                "Without a voice the animation plays once through, as tandemix shows it.\n\n"
                "  --fps N      frames at N a second, each the picture on screen at its time\n"
                "               (default: one frame per retrace, 70.086 a second)\n"
                "  --scale N    each pixel as N x N (default 2); shown at 4:3\n"
                "  --loops N    without a voice: N passes of the player's loop\n"
                "  --seconds N  stop the run after N seconds (default %.0f), for a voice that\n"
                "               repeats without end\n\n"
                "The player's failures print its own lines on standard output and end with\n"
                "its statuses (man tandemix); progress goes to standard error. OUT is written\n"
                "under a temporary name in its folder and takes its name only when complete.\n",
                USAGE, DEFAULT_SECONDS);
}

bool parse_number(const std::string& text, double low, double high, double& value)
{
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v >= low && v <= high)) {
        return false;
    }
    value = v;
    return true;
}

// The command line, or the status 2 message.
std::optional<Options> parse(const std::vector<std::string>& args, std::string& problem)
{
    Options o;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0 || a == "--") {
            names.push_back(a);
            continue;
        }
        if (i + 1 >= args.size()) {
            problem = a + " needs a value";
            return std::nullopt;
        }
        const std::string& v = args[++i];
        double n = 0;
        if (a == "--fps" && parse_number(v, 1, 1000, n)) {
            o.fps = n;
        } else if (a == "--scale" && parse_number(v, 1, 16, n) && n == std::floor(n)) {
            o.scale = static_cast<int>(n);
        } else if (a == "--loops" && parse_number(v, 1, 32767, n) && n == std::floor(n)) {
            o.loops = static_cast<int>(n);
        } else if (a == "--seconds" && parse_number(v, 0.001, 1e7, n)) {
            o.seconds = n;
        } else if (a == "--fps" || a == "--scale" || a == "--loops" || a == "--seconds") {
            problem = "bad value for " + a;
            problem += ": " + v;
            return std::nullopt;
        } else {
            problem = "unknown option " + a;
            return std::nullopt;
        }
    }
    if (names.size() != 2 && names.size() != 3) {
        problem = "expected ANIMATION.fli [VOICE.voc] OUT";
        return std::nullopt;
    }
    o.animation = names[0];
    o.out = names.back();
    if (names.size() == 3) {
        o.voice = names[1];
        if (o.loops != 0) {
            problem = "--loops is for an animation without a voice (the voice decides)";
            return std::nullopt;
        }
    }
    std::optional<MediaKind> kind = media_kind_of(o.out);
    if (!kind) {
        problem = o.out + ": name the kind of file by its extension: .mp4, .webm, .mkv, .gif, "
                          ".png, .apng or .wav";
        return std::nullopt;
    }
    o.kind = *kind;
    return o;
}

// --- The run ---------------------------------------------------------------

// The machine of one render: a virtual clock, the PC with a recording
// display, the sound card on a recording device; the console kept.
struct RenderMachine {
    RenderMachine()
        : machine(platform::MachineConfig{}, make_clock()), scope(machine),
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

int wanted_passes = 1;

std::int16_t passes_test(std::int16_t counter, std::int16_t frames, std::int16_t loops)
{
    (void)counter;
    (void)frames;
    return loops < wanted_passes ? 1 : 0;
}

// The player's lone-animation run with `passes` passes of its loop: mode
// 13h, the animation, the mode back, a failure reported as the player does.
int play_passes(const std::string& animation, int passes)
{
    wanted_passes = passes;
    std::uint16_t saved = scr_get_mode();
    scr_set_mode(MODE_VGA);
    if (scr_get_mode() != MODE_VGA) {
        std::printf("Not a vga/mcga display\n");
        return EXIT_NO_VGA;
    }
    ResultCode result = anim_play(mem_alloc_text(animation), -1, passes_test);
    scr_set_mode(saved);
    if (result < 0) {
        std::printf("%s\n", message(result).c_str());
        return EXIT_PLAYBACK_FAILED;
    }
    return EXIT_PLAYED;
}

// What the player prints before any report: its credit screen, as a run
// that fails at once (no card) shows it, less that failure's line.
std::string credit_screen()
{
    platform::Machine machine(platform::MachineConfig{.sound_card = false},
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

bool progress_shown()
{
    return isatty(STDERR_FILENO) != 0;
}

// Shows the machine time played once a second, and ends a run that passes
// the time limit: the voice's status word reads 0 from then on, so the
// player stops as it does at the voice's end.
void watch_run(platform::Machine& machine, std::uint64_t at_ns, std::uint64_t limit_ns,
               bool& stopped)
{
    machine.events().schedule(at_ns, [&machine, at_ns, limit_ns, &stopped](std::uint64_t) {
        if (at_ns >= limit_ns) {
            stopped = true;
            *far_record<std::uint16_t>(voice_status()) = 0;
            watch_run(machine, at_ns + 1'000'000, limit_ns, stopped);
            return;
        }
        if (progress_shown()) {
            std::fprintf(stderr, "\rfli render: playing, %llu s ",
                         static_cast<unsigned long long>(at_ns / NS_PER_S));
        }
        watch_run(machine, std::min(at_ns + NS_PER_S, limit_ns), limit_ns, stopped);
    });
}

// --- Output ----------------------------------------------------------------

std::uint8_t level8(std::uint8_t v6)
{
    auto v = static_cast<std::uint8_t>(v6 & 63);
    return static_cast<std::uint8_t>((v << 2) | (v >> 4));
}

// The picture of a retrace, scaled by whole pixels, as RGB or as indices.
class Scaler {
public:
    explicit Scaler(int scale) : scale_(scale), width_(platform::VGA_WIDTH * scale) {}
    int width() const { return width_; }
    int height() const { return platform::VGA_HEIGHT * scale_; }

    // Null stands for the black of mode 13h before its first retrace.
    const std::uint8_t* rgb(const platform::Picture* p)
    {
        rgb_.assign(static_cast<std::size_t>(width() * height() * 3), 0);
        if (p == nullptr) {
            return rgb_.data();
        }
        for (int y = 0; y < platform::VGA_HEIGHT; ++y) {
            std::uint8_t* row = rgb_.data() + static_cast<std::size_t>(y * scale_ * width_ * 3);
            for (int x = 0; x < platform::VGA_WIDTH; ++x) {
                std::array<std::uint8_t, 3> c = p->colour(x, y);
                for (int i = 0; i < scale_; ++i) {
                    std::uint8_t* at = row + static_cast<std::size_t>((x * scale_ + i) * 3);
                    at[0] = level8(c[0]);
                    at[1] = level8(c[1]);
                    at[2] = level8(c[2]);
                }
            }
            copy_rows(row, static_cast<std::size_t>(width_ * 3));
        }
        return rgb_.data();
    }

    const std::uint8_t* indices(const platform::Picture* p)
    {
        indices_.assign(static_cast<std::size_t>(width() * height()), 0);
        colours_.fill(0xFF000000u);
        if (p == nullptr) {
            return indices_.data();
        }
        for (int i = 0; i < 256; ++i) {
            const std::uint8_t* e = p->dac.data() + 3 * i;
            colours_[static_cast<std::size_t>(i)] =
                0xFF000000u | (std::uint32_t{level8(e[0])} << 16) |
                (std::uint32_t{level8(e[1])} << 8) | level8(e[2]);
        }
        for (int y = 0; y < platform::VGA_HEIGHT; ++y) {
            std::uint8_t* row = indices_.data() + static_cast<std::size_t>(y * scale_ * width_);
            for (int x = 0; x < platform::VGA_WIDTH; ++x) {
                std::memset(row + x * scale_, p->pixel(x, y), static_cast<std::size_t>(scale_));
            }
            copy_rows(row, static_cast<std::size_t>(width_));
        }
        return indices_.data();
    }
    const std::uint32_t* colours() const { return colours_.data(); }

private:
    // The first row of a scaled line copied to the scale - 1 rows under it.
    void copy_rows(std::uint8_t* row, std::size_t bytes) const
    {
        for (int i = 1; i < scale_; ++i) {
            std::memcpy(row + static_cast<std::size_t>(i) * bytes, row, bytes);
        }
    }

    int scale_;
    int width_;
    std::vector<std::uint8_t> rgb_, indices_;
    std::array<std::uint32_t, 256> colours_{};
};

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

    // Gives `writer` the sound up to machine time `until_ns`.
    std::string feed(MediaWriter& writer, const AudioStream& out, std::uint64_t until_ns)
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
                        return "";
                    }
                    continue;
                }
                convert_silence(count, out);
                position_ns_ += count * NS_PER_S / static_cast<std::uint64_t>(out.rate_hz);
                if (std::string e = writer.sound(buffer_.data(), count); !e.empty()) {
                    return e;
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
            if (std::string e = writer.sound(buffer_.data(), made); !e.empty()) {
                return e;
            }
            done_ += take;
            position_ns_ = s.first_frame_ns + done_ * NS_PER_S / f.rate_hz;
            if (done_ == frames) {
                ++next_;
                done_ = 0;
            }
        }
        return "";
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

struct Recording {
    const platform::VirtualDisplay& display;
    const platform::CaptureAudio& audio;
    std::uint64_t start_ns; // machine time of the output's time 0
    std::uint64_t end_ns;   // when the picture went (mode 13h left)
    std::uint64_t first_retrace;
};

// When the output begins and ends: from the retrace at or before whichever
// came first, the picture or the sound, to the end of the later of the two.
std::optional<Recording> recording_of(const platform::VirtualDisplay& display,
                                      const platform::CaptureAudio& audio, std::uint64_t now_ns)
{
    std::optional<std::uint64_t> open, close;
    for (const auto& change : display.mode_changes()) {
        if (change.vga && !open) {
            open = change.time_ns;
        } else if (!change.vga && open && !close) {
            close = change.time_ns;
        }
    }
    if (!open) {
        return std::nullopt;
    }
    std::uint64_t first = *open;
    std::uint64_t end = close.value_or(now_ns);
    for (const auto& s : audio.sessions()) {
        if (!s.bytes.empty()) {
            first = std::min(first, s.first_frame_ns);
            end = std::max(end, s.first_frame_ns + s.bytes.size() / s.format.frame_bytes() *
                                                       NS_PER_S / s.format.rate_hz);
        }
    }
    std::uint64_t retrace = platform::vga_timing::last_retrace_frame(first).value_or(0);
    std::uint64_t start = std::min(first, platform::vga_timing::retrace_start_ns(retrace));
    return Recording{display, audio, start, end, retrace};
}

struct Written {
    std::int64_t frames = 0;
    std::string codecs;
};

std::string write_media(const Options& o, const Recording& rec, const std::string& path,
                        Written& written)
{
    using platform::vga_timing::retrace_start_ns;
    MediaWriter writer;
    Scaler scaler(o.scale);
    SoundFeed sound(rec.audio.sessions(), rec.start_ns);
    VideoStream video;
    video.width = scaler.width();
    video.height = scaler.height();
    // 320 x 200 shown at 4:3: each pixel 5 wide to 6 tall.
    video.sar_num = 5;
    video.sar_den = 6;
    bool sequence = is_picture_sequence(o.kind);
    if (sequence) {
        video.time_den = o.kind == MediaKind::gif ? 100 : 1000;
    } else if (o.fps > 0) {
        // A whole or a hundredths-of-a-second rate.
        int hundredths = static_cast<int>(std::lround(o.fps * 100));
        int den = hundredths % 100 == 0 ? 1 : 100;
        int num = den == 1 ? hundredths / 100 : hundredths;
        video.time_num = den;
        video.time_den = num;
        video.rate_num = num;
        video.rate_den = den;
    } else {
        video.time_num = RETRACE_RATE_DEN;
        video.time_den = RETRACE_RATE_NUM;
        video.rate_num = RETRACE_RATE_NUM;
        video.rate_den = RETRACE_RATE_DEN;
    }
    AudioStream audio{};
    bool with_sound = has_audio(o.kind) && !sound.empty();
    if (with_sound) {
        audio = sound.stream();
    }
    if (o.kind == MediaKind::wav && !with_sound) {
        return "the run played no sound, so there is nothing to write to a .wav file";
    }
    if (std::string e = writer.open(path, o.kind, has_video(o.kind) ? &video : nullptr,
                                    with_sound ? &audio : nullptr);
        !e.empty()) {
        return e;
    }
    written.codecs = writer.codecs();

    // Sample times: every retrace, or every 1/fps s, from the output's start
    // to the end of the picture.
    auto sample_ns = [&](std::int64_t j) -> std::uint64_t {
        if (o.fps > 0) {
            return rec.start_ns +
                   static_cast<std::uint64_t>(std::llround(static_cast<double>(j) * 1e9 / o.fps));
        }
        return std::max(rec.start_ns,
                        retrace_start_ns(rec.first_retrace + static_cast<std::uint64_t>(j)));
    };
    const platform::Picture* base = rec.display.pictures().data();
    std::int64_t last_index = -2; // -1: the black before the first retrace
    const std::uint8_t* rgb = nullptr;
    std::int64_t pending_pts = -1, pending_index = -2;
    const platform::Picture* pending = nullptr;
    auto time_units = [&](std::uint64_t ns) {
        return static_cast<std::int64_t>(std::llround(static_cast<double>(ns - rec.start_ns) *
                                                      video.time_den / video.time_num / 1e9));
    };
    const std::int64_t shortest = o.kind == MediaKind::gif ? 2 : 1;
    auto emit_pending = [&](std::int64_t until_pts) -> std::string {
        if (pending_pts < 0) {
            return "";
        }
        ++written.frames;
        std::int64_t duration = std::max<std::int64_t>(shortest, until_pts - pending_pts);
        if (o.kind == MediaKind::gif) {
            const std::uint8_t* pixels = scaler.indices(pending);
            return writer.picture_indexed(pixels, scaler.colours(), pending_pts, duration);
        }
        return writer.picture_rgb(scaler.rgb(pending), pending_pts, duration);
    };
    std::uint64_t end_ns = rec.end_ns;
    auto started = std::chrono::steady_clock::now();
    auto shown = started;
    for (std::int64_t j = 0; has_video(o.kind); ++j) {
        std::uint64_t t = sample_ns(j);
        if (t >= end_ns) {
            break;
        }
        const platform::Picture* p = rec.display.shown_at(t);
        std::int64_t index = p == nullptr ? -1 : p - base;
        if (with_sound) {
            if (std::string e = sound.feed(writer, audio, t); !e.empty()) {
                return e;
            }
        }
        if (sequence) {
            if (index != pending_index) {
                std::int64_t pts = time_units(t);
                // A picture held for less than the format's shortest delay
                // gives way to the next (GIF readers show a delay below 2 cs
                // as 10 cs).
                if (pending_pts < 0 || pts >= pending_pts + shortest) {
                    if (std::string e = emit_pending(pts); !e.empty()) {
                        return e;
                    }
                    pending_pts = pts;
                }
                pending = p;
                pending_index = index;
            }
        } else {
            ++written.frames;
            if (index != last_index) {
                rgb = scaler.rgb(p);
                last_index = index;
            }
            if (std::string e = writer.picture_rgb(rgb, j, 1); !e.empty()) {
                return e;
            }
        }
        auto now = std::chrono::steady_clock::now();
        if (progress_shown() && now - shown > std::chrono::milliseconds(250)) {
            shown = now;
            std::fprintf(stderr, "\rfli render: writing, %.1f of %.1f s ",
                         static_cast<double>(t - rec.start_ns) / 1e9,
                         static_cast<double>(end_ns - rec.start_ns) / 1e9);
        }
    }
    if (sequence) {
        if (std::string e = emit_pending(time_units(end_ns)); !e.empty()) {
            return e;
        }
    }
    if (with_sound) {
        if (std::string e = sound.feed(writer, audio, std::max(end_ns, sound.end_ns()));
            !e.empty()) {
            return e;
        }
    }
    return writer.finish();
}

int run(const std::vector<std::string>& args)
{
    if (wants_help(args)) {
        print_help();
        return 0;
    }
    std::string problem;
    std::optional<Options> parsed = parse(args, problem);
    if (!parsed) {
        std::fprintf(stderr, "fli render: %s (fli render --help)\n", problem.c_str());
        return 2;
    }
    const Options& o = *parsed;
    std::vector<std::string> inputs = {o.animation};
    if (!o.voice.empty()) {
        inputs.push_back(o.voice);
    }
    // Any extension goes: render writes the kinds that make reads.
    if (std::string e = refuse_output(o.out, inputs, false); !e.empty()) {
        std::fprintf(stderr, "fli render: %s\n", e.c_str());
        return 2;
    }

    auto started = std::chrono::steady_clock::now();
    std::string credits = credit_screen();
    RenderMachine m;
    bool stopped = false;
    auto limit_ns = static_cast<std::uint64_t>(o.seconds * 1e9);
    watch_run(m.machine, std::min(NS_PER_S, limit_ns), limit_ns, stopped);
    int status = 0;
    if (o.voice.empty() && o.loops > 0) {
        status = play_passes(o.animation, o.loops);
    } else if (o.voice.empty()) {
        status = tandemix_run({o.animation});
    } else {
        status = tandemix_run({o.animation, o.voice});
    }
    std::string printed = m.machine.console().captured();
    if (printed.starts_with(credits)) {
        printed.erase(0, credits.size());
    }
    if (progress_shown()) {
        std::fprintf(stderr, "\r\033[K");
    }
    std::fputs(printed.c_str(), stdout);
    std::fflush(stdout);
    if (status != EXIT_PLAYED) {
        return status;
    }
    if (stopped) {
        std::fprintf(stderr, "fli render: the run was stopped after %g s (--seconds)\n", o.seconds);
    }
    if (m.audio->underruns() != 0) {
        std::fprintf(stderr, "fli render: the sound device ran dry %llu times\n",
                     static_cast<unsigned long long>(m.audio->underruns()));
    }
    std::optional<Recording> rec = recording_of(m.display, *m.audio, m.clock->peek_ns());
    if (!rec) {
        std::fprintf(stderr, "fli render: the run showed no picture\n");
        return 1;
    }

    // An end signal while writing removes the temporary file and ends the
    // program by that signal; OUT stays as it was.
    SafeOutput temporary(o.out);
    if (!temporary.problem().empty()) {
        std::fprintf(stderr, "fli render: %s\n", temporary.problem().c_str());
        return 1;
    }
    Written written;
    std::string e = write_media(o, *rec, temporary.temp(), written);
    if (progress_shown()) {
        std::fprintf(stderr, "\r\033[K");
    }
    if (e.empty()) {
        e = temporary.commit();
    }
    if (!e.empty()) {
        std::fprintf(stderr, "fli render: %s: %s\n", o.out.c_str(), e.c_str());
        return 1;
    }
    double seconds = static_cast<double>(rec->end_ns - rec->start_ns) / 1e9;
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "fli render: %s: %.3f s, %s, %s; made at %.1f times real time\n",
                 o.out.c_str(), seconds,
                 counted(static_cast<std::uint64_t>(written.frames), "picture").c_str(),
                 written.codecs.c_str(), took > 0 ? seconds / took : 0.0);
    return 0;
}

const FliCommandRegistration registration{
    {"render", USAGE, "the player's run (picture and sound) to a video, GIF, APNG or WAV", run}};

} // namespace

} // namespace tandemix::fli
