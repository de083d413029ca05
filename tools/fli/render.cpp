// SPDX-License-Identifier: MIT
// fli render ANIMATION [VOICE.voc] OUT: the player's whole run, in virtual
// time, to a video, an animated picture or a sound file. The command line
// and the reports are here; the run and the writing are tools/render's.
#include "anim_flc/flc.h"
#include "front/explain.h"
#include "front/player.h"
#include "platform/bios/pit.h"
#include "platform/sound/voc.h"
#include "render/flc_play.h"
#include "render/render_run.h"
#include "tools/fli/command.h"
#include "tools/fli/media_loader.h"
#include "tools/fli/output_rules.h"
#include "walk/flc_walk.h"
#include "walk/fli_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tandemix::fli {

namespace {

constexpr const char* USAGE = "ANIMATION.fli [VOICE.voc] OUT [--fps N] [--scale N] [--loops N] "
                              "[--seconds N] [--max-memory N] [--square]";
constexpr double DEFAULT_SECONDS = RENDER_DEFAULT_SECONDS;

struct Options {
    std::string animation, voice, out;
    MediaKind kind = MediaKind::mp4;
    double fps = 0; // 0: each picture held for as long as it shows
    int scale = 2;
    int loops = 0; // 0: once, as the player shows a lone animation
    double seconds = DEFAULT_SECONDS;
    bool square = false; // the file's own pixels, not 4:3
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
                "Without a voice the animation plays once through, as tandemix shows it; a\n"
                "frame count of 0 or of 32,768 and more, of which that run shows nothing,\n"
                "writes nothing (status 1).\n"
                "An FLC file (magic AF12h, whatever its name), which tandemix refuses, plays\n"
                "through the same loop and voice driver at its own size, each frame for the\n"
                "header's speed (speed 0: a frame per retrace); a video's odd side gets a\n"
                "black column or row.\n\n"
                "  --fps N      frames at N a second, each the picture on screen at its time\n"
                "               (default: each picture held for as long as it shows,\n"
                "               timed on the retraces, 70.086 a second)\n"
                "  --scale N    the size (default 2): a 320 x 200 animation at 4:3, as the\n"
                "               window shows it, GIF and APNG 320N x 240N of square pixels,\n"
                "               videos 320N x 200N of pixels 5:6 (players honour it); any\n"
                "               other size N x N a pixel\n"
                "  --square     the file's own pixels, N x N and square in every kind\n"
                "  --loops N    without a voice: N passes of the player's loop\n"
                "  --seconds N  stop the run after N seconds (default %.0f), for a voice that\n"
                "               repeats without end\n\n"
                "The player's failures print its own lines on standard output, one line on\n"
                "standard error that says why, and end with its statuses: 5 the voice cannot\n"
                "be opened, 6 it holds no voice, 8 the animation cannot be played (1 nothing\n"
                "to write or OUT not written, 2 a wrong command line). On a terminal, progress\n"
                "goes to standard error, with the run's length where the files tell it and\n"
                "the time left. OUT is written under a temporary name in its folder and takes\n"
                "its name only when complete. \"--\" ends the options.\n\n"
                "%s"
                "                  Here the pictures are the picture, its copies and the\n"
                "                  scaled frame: about 3 + 4 x N x N bytes a pixel at --scale N\n",
                USAGE, DEFAULT_SECONDS, MAX_MEMORY_HELP);
}

// Takes the text only if strtod uses all of it, so "12x" fails at the x. The range test is written
// as a negation so that "nan", which compares false with everything, is refused too. `value` is
// left alone on failure.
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

// A file opened for reading only if it is a regular file (a pipe without a
// writer would make the open wait); closed with the object.
class RegularFile {
public:
    explicit RegularFile(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        struct stat st {};
        if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~RegularFile()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool open() const { return fd_ >= 0; }
    // Up to `count` bytes from `at`; fewer at the end or on a failure.
    std::size_t read(std::uint64_t at, std::uint8_t* to, std::size_t count) const
    {
        ssize_t got = fd_ < 0 ? -1 : ::pread(fd_, to, count, static_cast<off_t>(at));
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }

private:
    int fd_;
};

// What a name on the command line holds, to tell a forgotten OUT: the
// contents of a regular file (a Creative Voice File, an FLI or FLC file), or
// else the extension (.voc, .fli, .flc).
enum class Held { other, voice, animation };

Held held_by(const std::string& path)
{
    RegularFile f(path);
    std::array<std::uint8_t, 20> head{};
    if (f.open() && f.read(0, head.data(), head.size()) == head.size()) {
        if (std::memcmp(head.data(), "Creative Voice File\x1A", head.size()) == 0) {
            return Held::voice;
        }
        const auto magic = static_cast<std::uint16_t>(head[4] | head[5] << 8);
        if (magic == flc::FLI_MAGIC || magic == flc::FLC_MAGIC) {
            return Held::animation;
        }
    }
    std::string extension = std::filesystem::path(path).extension().string();
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension == ".voc"                          ? Held::voice
           : extension == ".fli" || extension == ".flc" ? Held::animation
                                                        : Held::other;
}

// The command line, or what is wrong with it (status 2) in `problem`. "--"
// ends the options; "-" alone is a name.
std::optional<Options> parse(const std::vector<std::string>& args, ToolFailure& problem)
{
    Options o;
    std::vector<std::string> names;
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options_end || a.empty() || a[0] != '-' || a == "-") {
            names.push_back(a);
            continue;
        }
        if (a == "--") {
            options_end = true;
            continue;
        }
        if (a == "--square") {
            o.square = true;
            continue;
        }
        if (a != "--fps" && a != "--scale" && a != "--loops" && a != "--seconds") {
            problem = ToolFailure(ToolError::unknown_option, a);
            return std::nullopt;
        }
        if (i + 1 >= args.size()) {
            problem = ToolFailure(ToolError::needs_value, a);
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
        } else {
            problem = ToolFailure(ToolError::bad_value, a, v);
            return std::nullopt;
        }
    }
    // OUT left out: the last name is the animation (alone) or holds a voice
    // or an animation, which OUT would replace (the animation itself is
    // refused as an input).
    std::error_code same_error;
    if (names.size() == 1 ||
        (names.size() == 2 && !std::filesystem::equivalent(names[0], names[1], same_error))) {
        const Held last = held_by(names.back());
        if (names.size() == 1 && last == Held::animation) {
            problem = ToolFailure(ToolError::no_output, names[0], "the animation");
            return std::nullopt;
        }
        if (names.size() == 2 && last != Held::other) {
            problem = ToolFailure(ToolError::no_output, names[1],
                                  last == Held::voice ? "the voice" : "an animation");
            return std::nullopt;
        }
    }
    if (names.size() != 2 && names.size() != 3) {
        problem = ToolFailure(ToolError::render_arguments);
        return std::nullopt;
    }
    o.animation = names[0];
    o.out = names.back();
    if (names.size() == 3) {
        o.voice = names[1];
        if (o.loops != 0) {
            problem = ToolFailure(ToolError::loops_with_voice);
            return std::nullopt;
        }
    }
    std::optional<MediaKind> kind = media_kind_of(o.out);
    if (!kind) {
        problem = ToolFailure(ToolError::no_kind, o.out);
        return std::nullopt;
    }
    o.kind = *kind;
    return o;
}

// --- The run's length, told ahead for the progress line ---------------------

// A voice file read ahead on the host for the decoder, a block at a time.
class HostVocInput final : public platform::VocInput {
public:
    explicit HostVocInput(const RegularFile& file) : file_(file) {}
    std::span<const std::uint8_t> fetch() override
    {
        if (at_ < start_ || at_ >= start_ + held_) {
            start_ = at_;
            held_ = file_.read(at_, block_.data(), block_.size());
        }
        return {block_.data() + (at_ - start_), held_ - (at_ - start_)};
    }
    void consume(std::size_t bytes) override { at_ += bytes; }
    std::uint32_t position() const override { return static_cast<std::uint32_t>(at_); }
    bool seek(std::uint32_t position) override
    {
        // Back to the start of a repeat: a repeat block (type 6, a 3-byte
        // length of 2, the count) stands before it, whose count FFFFh repeats
        // without end.
        std::array<std::uint8_t, 6> repeat{};
        if (position < at_ && position >= repeat.size() &&
            file_.read(position - repeat.size(), repeat.data(), repeat.size()) == repeat.size() &&
            repeat == std::array<std::uint8_t, 6>{6, 2, 0, 0, 0xFF, 0xFF}) {
            endless_ = true;
        }
        at_ = position;
        return true;
    }
    bool failed() const override { return false; }
    // The decoder went back to a repeat without end.
    bool endless() const { return endless_; }

private:
    const RegularFile& file_;
    std::array<std::uint8_t, 65536> block_{};
    std::uint64_t start_ = 0;
    std::size_t held_ = 0;
    std::uint64_t at_ = 0;
    bool endless_ = false;
};

// The seconds that the voice at `path` plays, decoded ahead (its silences and
// repeats included), or `limit` when it plays longer or repeats without end;
// nothing when it plays nothing.
std::optional<double> voice_seconds(const std::string& path, double limit)
{
    RegularFile file(path);
    if (!file.open()) {
        return std::nullopt;
    }
    HostVocInput input(file);
    platform::VocDecoder decoder(input);
    if (decoder.read_header() != platform::VocHeader::ok) {
        return std::nullopt;
    }
    double before = 0; // the seconds of the formats played before the current one
    std::vector<std::uint8_t> samples;
    std::vector<platform::VocMarker> markers;
    auto played = [&]() {
        return decoder.has_format() && decoder.format().rate_hz > 0
                   ? before + static_cast<double>(decoder.frames()) / decoder.format().rate_hz
                   : before;
    };
    for (;;) {
        samples.clear();
        markers.clear();
        switch (decoder.decode(65536, samples, markers)) {
        case platform::VocDecoder::Status::more: break;
        case platform::VocDecoder::Status::format_change:
            before = played();
            decoder.begin_format();
            break;
        case platform::VocDecoder::Status::ended:
        case platform::VocDecoder::Status::failed:
            return played() > 0 ? std::optional(std::min(played(), limit)) : std::nullopt;
        }
        if (played() >= limit || input.endless()) {
            return limit;
        }
    }
}

// The seconds of the run without a voice: passes of the player's loop (or
// once through) over the header's frames, each for its period; nothing when
// the header does not tell (or the run shows nothing).
std::optional<double> passes_seconds(const std::string& path, int loops)
{
    RegularFile file(path);
    std::array<std::uint8_t, 20> h{};
    if (!file.open() || file.read(0, h.data(), h.size()) != h.size()) {
        return std::nullopt;
    }
    const auto magic = static_cast<std::uint16_t>(h[4] | h[5] << 8);
    const auto frames = static_cast<std::uint16_t>(h[6] | h[7] << 8);
    double period = 0;
    if (magic == flc::FLC_MAGIC) {
        std::uint64_t ms = 0;
        for (int i = 3; i >= 0; --i) {
            ms = ms << 8 | h[static_cast<std::size_t>(16 + i)];
        }
        period = static_cast<double>(flc_period_ns(ms * 1000)) / 1e9;
    } else if (magic == flc::FLI_MAGIC) {
        // anim_play's wait: speed x 65 clock units of 1/256 of a BIOS tick.
        const auto speed = static_cast<std::int16_t>(h[16] | h[17] << 8);
        period = std::max(0, static_cast<int>(speed)) * 65.0 / 256 *
                 static_cast<double>(platform::PIT_COUNTS_PER_TICK) / platform::PIT_INPUT_HZ;
    } else {
        return std::nullopt;
    }
    // Once through, a count the player takes as 0 or below shows nothing;
    // a pass of the loop over a count of 0 waits out one period.
    if (loops == 0 && magic == flc::FLI_MAGIC && (frames == 0 || frames >= 0x8000)) {
        return std::nullopt;
    }
    const double seconds = std::max(1, loops) * std::max<int>(1, frames) * period;
    return seconds > 0 ? std::optional(seconds) : std::nullopt;
}

// The run's length, where the files tell it ahead: the voice's, or the lone
// animation's passes; at most --seconds.
std::optional<double> run_seconds(const Options& o)
{
    if (!o.voice.empty()) {
        return voice_seconds(o.voice, o.seconds);
    }
    std::optional<double> passes = passes_seconds(o.animation, o.loops);
    return passes ? std::optional(std::min(*passes, o.seconds)) : std::nullopt;
}

// A length of time to come, in the largest units that matter: "8 s",
// "2 min 5 s", "1 h 3 min".
std::string time_left_text(double seconds)
{
    const auto s = static_cast<long long>(std::llround(std::max(0.0, seconds)));
    std::array<char, 48> text{};
    if (s < 60) {
        std::snprintf(text.data(), text.size(), "%lld s", s);
    } else if (s < 3600) {
        std::snprintf(text.data(), text.size(), "%lld min %lld s", s / 60, s % 60);
    } else {
        std::snprintf(text.data(), text.size(), "%lld h %lld min", s / 3600, s % 3600 / 60);
    }
    return text.data();
}

// A progress line: `stage` ("playing", "writing") at `done` seconds of the
// run, `host_s` seconds after the stage began: "playing, 12.0 of 40.0 s, 8 s
// left" where the length is known (the time left at the stage's rate so
// far, once it has taken a second), "playing, 12 s" where it is not.
std::string progress_text(const char* stage, double done, std::optional<double> total,
                          double host_s)
{
    std::array<char, 96> text{};
    if (!total) {
        std::snprintf(text.data(), text.size(), "%s, %.0f s", stage, done);
        return text.data();
    }
    done = std::min(done, *total);
    std::snprintf(text.data(), text.size(), "%s, %.1f of %.1f s", stage, done, *total);
    std::string line = text.data();
    // The rate is told once the stage has taken a second.
    if (done > 0 && host_s >= 1) {
        line += ", " + time_left_text((*total - done) * host_s / done) + " left";
    }
    return line;
}

// Shows the engine's progress on standard error, a line written over the
// last: the run's length as the files tell it while playing, the
// recording's while writing.
class Progress {
public:
    explicit Progress(std::optional<double> run_seconds) : run_seconds_(run_seconds) {}

    void operator()(const char* stage, double done, double total)
    {
        auto now = std::chrono::steady_clock::now();
        if (stage_ != stage) {
            stage_ = stage;
            began_ = now;
        }
        const double host_s = std::chrono::duration<double>(now - began_).count();
        const std::optional<double> length = total > 0 ? std::optional(total) : run_seconds_;
        std::fprintf(stderr, "\rfli render: %s\033[K",
                     progress_text(stage, done, length, host_s).c_str());
    }

private:
    std::optional<double> run_seconds_;
    std::string stage_ = "playing"; // from now: the run starts
    std::chrono::steady_clock::time_point began_ = std::chrono::steady_clock::now();
};

// Why a run that the player did not end well failed, as the player says it
// after its own lines: render's own words for an FLC file (which the player
// does not play), the player's host-side line for the rest.
std::string failure_line(const Options& o, const RenderPlayed& played, std::uint64_t max_memory)
{
    const std::string named = "fli render: " + shown_name(o.animation) + ": ";
    if (played.problem) {
        return named + played.problem.text();
    }
    std::vector<std::string> inputs = {o.animation};
    if (!o.voice.empty()) {
        inputs.push_back(o.voice);
    }
    if (played.status == EXIT_PLAYBACK_FAILED && is_flc_file(o.animation)) {
        // A pass after the first, which the run checked before it began.
        FlcFileInfo f = walk_flc(o.animation, Reach::file_end, max_memory);
        return f.played == flc::Result::OK
                   ? named + "the animation cannot be played"
                   : named + flc_played_where(f) + ": " + flc::result_text(f.played);
    }
    return explain_failure(played.status, inputs, "fli render");
}

// The run's recording written to `path` through the media module's sink.
RenderFailure write_recording(RenderRun& render, const std::string& path, RenderWritten& written)
{
    MediaFailure loading;
    const MediaModule* module = media_module(loading);
    if (module == nullptr) {
        return loading;
    }
    std::unique_ptr<MediaSink> sink(module->make_sink());
    return render.write(*sink, path, written);
}

int run(const std::vector<std::string>& args)
{
    if (wants_help(args)) {
        print_help();
        return 0;
    }
    ToolFailure problem;
    std::vector<std::string> rest = args;
    std::uint64_t max_memory = default_max_memory();
    problem = take_max_memory(rest, max_memory);
    std::optional<Options> parsed = problem ? std::nullopt : parse(rest, problem);
    if (!parsed) {
        std::fprintf(stderr, "fli render: %s (fli render --help)\n", problem.text().c_str());
        return 2;
    }
    const Options& o = *parsed;
    std::vector<std::string> inputs = {o.animation};
    if (!o.voice.empty()) {
        inputs.push_back(o.voice);
    }
    // Any extension goes: render writes the kinds that make reads.
    if (ToolFailure e = refuse_output(o.out, inputs, false)) {
        std::fprintf(stderr, "fli render: %s\n", e.text().c_str());
        return 2;
    }
    // A pipe or device is refused at once, with the statuses of a file that
    // cannot be opened: the animation's and the voice's.
    for (const std::string& input : inputs) {
        if (ToolFailure e = refuse_input(input)) {
            std::fprintf(stderr, "fli render: %s\n", e.text().c_str());
            return input == o.animation ? EXIT_PLAYBACK_FAILED : EXIT_SOUND_NOT_OPENED;
        }
    }

    auto started = std::chrono::steady_clock::now();
    RenderJob job{o.animation, o.voice, o.kind, o.fps, o.scale, o.loops, o.seconds};
    job.progress = isatty(STDERR_FILENO) != 0;
    job.max_memory = max_memory;
    job.square = o.square;
    if (job.progress) {
        job.shown = Progress(run_seconds(o));
    }
    RenderRun render(std::move(job));
    const RenderPlayed& played = render.play();
    std::fputs(played.printed.c_str(), stdout);
    std::fflush(stdout);
    if (played.status != EXIT_PLAYED) {
        if (std::string line = failure_line(o, played, max_memory); !line.empty()) {
            std::fprintf(stderr, "%s\n", line.c_str());
        }
        return played.status;
    }
    if (played.stopped) {
        std::fprintf(stderr, "fli render: the run was stopped after %g s (--seconds)\n", o.seconds);
    }
    if (played.underruns != 0) {
        std::fprintf(stderr, "fli render: the sound device ran dry %s\n",
                     counted(played.underruns, "time").c_str());
    }

    // An end signal while writing removes the temporary file and ends the
    // program by that signal; OUT stays as it was.
    SafeOutput temporary(o.out, tool_rules(true));
    if (temporary.problem()) {
        std::fprintf(stderr, "fli render: %s\n", output_text(o.out, temporary.problem()).c_str());
        return 1;
    }
    RenderWritten written;
    std::string e = write_recording(render, temporary.temp(), written).text();
    if (e.empty()) {
        e = output_text(o.out, temporary.commit());
    }
    if (!e.empty()) {
        std::fprintf(stderr, "fli render: %s: %s\n", o.out.c_str(), e.c_str());
        return 1;
    }
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr, "fli render: %s: %.3f s, %s, %s; made at %.1f times real time\n",
                 o.out.c_str(), played.seconds,
                 counted(static_cast<std::uint64_t>(written.frames), "picture").c_str(),
                 written.codecs.c_str(), took > 0 ? played.seconds / took : 0.0);
    return 0;
}

// Constructed during static initialization, before main, which is how the subcommand becomes
// known: `run` has no declaration outside this unnamed namespace.
const FliCommandRegistration registration{
    {"render", USAGE, "the player's run (picture and sound) to a video, GIF, APNG or WAV", run}};

} // namespace

} // namespace tandemix::fli
