// SPDX-License-Identifier: MIT
// fli make OUT.fli|OUT.flc [options] IMAGE...: pictures, animations and
// videos as the frames of an FLI file, through the library's writer, or of an
// FLC file, through anim_flc/'s.
//
// The kind follows OUT's name: .flc (any case) an FLC file, .fli an FLI file
// (--flc there is refused), any other name an FLI file unless --flc. An FLC
// file takes pictures of any size, every frame of the size of the first; an
// FLI file only 320 x 200.
//
// PNG files are read with libpng: indexed ones keep their colour indices and
// each its own palette, so that a palette that changes between pictures
// becomes COLOR changes. Everything else (GIF, JPEG, any video) comes through
// libavformat as true colour. True-colour pictures (grey or RGB, alpha
// composited over black) are reduced together with libimagequant to one
// palette of at most 256 colours shared by all of them. 8-bit colour values
// become the file's 6-bit ones by rounding, (v * 63 + 127) / 255.
//
// Without --speed or --fps the speed is the first that an input gives: the
// one `fli frames` recorded in its pictures (png.h), a GIF's delays or a
// video's rate.
//
// The inputs are read three times: a survey (sizes, frame times, the speed
// and how many frames show each picture), the colours of the true-colour
// ones, and the writing. The file is written under a temporary name and
// takes OUT's name only once it is finished.
#include "anim/fli.h"
#include "anim_flc/flc.h"
#include "media/quantize.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/screen.h"
#include "tools/fli/command.h"
#include "tools/fli/images.h"
#include "tools/fli/media_loader.h"
#include "tools/fli/output_rules.h"
#include "tools/fli/png.h"
#include "tools/fli/tool_machine.h"
#include "walk/fli_walk.h"
#include "write/writer.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tandemix::fli {

namespace {

constexpr const char* USAGE =
    "OUT.fli|OUT.flc [--speed N | --fps N] [--first N] [--last N] [--dither] [--flc] "
    "[--accept-damaged] IMAGE...";
constexpr int DEFAULT_SPEED = 5;
constexpr long MAX_SPEED = FLI_MAX_SPEED;
// An FLC file's speed is in milliseconds: by default about FLI's.
constexpr long DEFAULT_FLC_SPEED_MS = 70;
constexpr long MAX_FLC_SPEED_MS = FLC_MAX_SPEED_MS;
// One step of the header's speed in seconds: 65/256 of a BIOS clock tick,
// which is 65,536 / 1,193,182 s.
constexpr double SPEED_STEP = 65.0 * 256.0 / 1193182.0;
// Sequences at least this long get a progress line on standard error.
constexpr std::size_t LONG_SEQUENCE = 50;

constexpr std::uint8_t six_bits(std::uint8_t v)
{
    return static_cast<std::uint8_t>((v * 63 + 127) / 255);
}

// What OUT's extension names.
enum class Named { fli, flc, other };

struct Options {
    std::string out;
    Named named = Named::other;
    std::vector<std::string> images;
    long speed = -1;  // -1: not given; FLI steps, or milliseconds for FLC
    double fps = 0;   // 0: not given
    bool flc = false; // an FLC file of the images' own size: a .flc name, or --flc
    long first = 1;   // the range of frames written, counted from 1
    long last = 0;    // 0: to the end
    bool dither = false;
    bool accept_damaged = false; // damaged GIF, JPEG or video frames taken as they decode
};

// The value of an option that takes one, from "--name V" or "--name=V".
bool option_value(const std::vector<std::string>& args, std::size_t& i, const std::string& name,
                  std::string& value)
{
    const std::string& a = args[i];
    if (a == name) {
        value = i + 1 < args.size() ? args[++i] : "";
        return true;
    }
    if (a.rfind(name + "=", 0) == 0) {
        value = a.substr(name.size() + 1);
        return true;
    }
    return false;
}

bool whole_number(const std::string& value, long low, long high, long& n)
{
    char* end = nullptr;
    errno = 0;
    n = std::strtol(value.c_str(), &end, 10);
    return !value.empty() && *end == '\0' && errno == 0 && n >= low && n <= high;
}

// The extension of `name`, in lower case ("" for none).
std::string lower_extension(const std::string& name)
{
    std::string base = name.substr(name.find_last_of('/') + 1);
    std::size_t dot = base.find_last_of('.');
    std::string extension = dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

Named named_kind(const std::string& out)
{
    const std::string extension = lower_extension(out);
    return extension == ".flc" ? Named::flc : extension == ".fli" ? Named::fli : Named::other;
}

// `out` (named .fli) as an FLC file's name: its extension in .flc, of the
// same case.
std::string flc_name(const std::string& out)
{
    std::string name = out;
    name.back() = name.back() == 'I' ? 'C' : 'c';
    return name;
}

// No failure when the arguments make sense, else what is wrong with them.
ToolFailure parse(const std::vector<std::string>& args, Options& options)
{
    std::vector<std::string> names;
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string value;
        long n = 0;
        if (options_end || a.empty() || a[0] != '-' || a == "-") {
            names.push_back(a);
        } else if (a == "--") {
            options_end = true;
        } else if (a == "--dither") {
            options.dither = true;
        } else if (a == "--flc") {
            options.flc = true;
        } else if (a == "--accept-damaged") {
            options.accept_damaged = true;
        } else if (option_value(args, i, "--speed", value)) {
            // Checked against FLI's range once --flc is known.
            if (!whole_number(value, 0, MAX_FLC_SPEED_MS, n)) {
                return ToolFailure(ToolError::speed_value, value);
            }
            options.speed = n;
        } else if (option_value(args, i, "--fps", value)) {
            char* end = nullptr;
            double fps = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || !(fps > 0.001 && fps <= 1000)) {
                return ToolFailure(ToolError::fps_value, value);
            }
            options.fps = fps;
        } else if (option_value(args, i, "--first", value) ||
                   option_value(args, i, "--last", value)) {
            bool first = a.rfind("--first", 0) == 0;
            if (!whole_number(value, 1, 0x7FFFFFFF, n)) {
                return ToolFailure(ToolError::frame_value, first ? "--first" : "--last", value);
            }
            (first ? options.first : options.last) = n;
        } else {
            return ToolFailure(ToolError::unknown_option, a);
        }
    }
    if (names.size() < 2) {
        return ToolFailure(ToolError::make_arguments);
    }
    options.named = named_kind(names[0]);
    if (options.named == Named::fli && options.flc) {
        return ToolFailure(ToolError::flc_option_fli_name, names[0], flc_name(names[0]));
    }
    options.flc = options.flc || options.named == Named::flc;
    if (!options.flc && options.speed > MAX_SPEED) {
        return ToolFailure(ToolError::fli_speed_value, options.speed);
    }
    if (options.speed >= 0 && options.fps > 0) {
        return ToolFailure(ToolError::speed_and_fps);
    }
    if (options.last != 0 && options.last < options.first) {
        return ToolFailure(ToolError::last_before_first);
    }
    options.out = names[0];
    options.images.assign(names.begin() + 1, names.end());
    return {};
}

// Progress on standard error for long sequences: one line rewritten in place
// on a terminal, else a line at every tenth.
class Progress {
public:
    Progress(const std::string& out, std::size_t total)
        : out_(out), total_(total), shown_(total >= LONG_SEQUENCE), terminal_(::isatty(2) != 0)
    {
    }
    void frame(std::size_t done)
    {
        if (!shown_)
            return;
        if (terminal_) {
            std::fprintf(stderr, "\rfli make: %s: frame %zu of %zu", out_.c_str(), done, total_);
            if (done == total_)
                std::fprintf(stderr, "\n");
        } else if (done * 10 / total_ != (done - 1) * 10 / total_) {
            std::fprintf(stderr, "fli make: %s: frame %zu of %zu\n", out_.c_str(), done, total_);
        }
    }
    void abandon()
    {
        if (shown_ && terminal_)
            std::fprintf(stderr, "\n");
    }

private:
    std::string out_;
    std::size_t total_;
    bool shown_;
    bool terminal_;
};

int fail(const std::string& text)
{
    std::fprintf(stderr, "fli make: %s\n", text.c_str());
    return 1;
}

void note(const std::string& text)
{
    std::fprintf(stderr, "fli make: %s\n", text.c_str());
}

// What the survey found in one input.
struct Input {
    std::string path;
    bool png = false;
    FramesMarks marks;       // what fli frames recorded in a PNG (its speed)
    bool indexed = false;    // a PNG's kind
    bool ring_frame = false; // a PNG that fli frames marked as its ring frame
    bool any_size = false;   // for an FLC file: any size, the same for all
    bool accept_damaged = false;
    std::uint32_t width = SCREEN_WIDTH, height = SCREEN_HEIGHT;
    bool animation = false; // frames with delays of their own (GIF)
    double rate = 0;        // a video's frames a second
    std::vector<double> starts, durations;
    // For each picture in it, how many frames of the file show it.
    std::vector<std::uint32_t> counts;
};

bool png_named(const std::string& path)
{
    std::string extension = path.size() >= 4 ? path.substr(path.size() - 4) : "";
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".png";
}

// What is wrong with the size of picture `index` (from 0) of a GIF, JPEG or
// video: for an FLI file any size but 320 x 200; for an FLC file a side
// above flc::MAX_SIDE, or a size other than the input's first picture's,
// which becomes the input's size. No failure when it fits.
ToolFailure picture_size_problem(Input& input, const Picture& p, std::size_t index)
{
    if (!input.any_size) {
        if (p.width == SCREEN_WIDTH && p.height == SCREEN_HEIGHT) {
            return {};
        }
        return index == 0 ? ToolFailure(ToolError::wrong_size, input.path, p.width, p.height)
                          : ToolFailure(ToolError::frame_wrong_size, input.path, index + 1, p.width,
                                        p.height);
    }
    if (index == 0) {
        if (p.width > flc::MAX_SIDE || p.height > flc::MAX_SIDE) {
            return ToolFailure(ToolError::side_too_long, input.path, p.width, p.height,
                               flc::MAX_SIDE);
        }
        input.width = p.width;
        input.height = p.height;
        return {};
    }
    if (p.width != input.width || p.height != input.height) {
        return ToolFailure(ToolError::frame_size_differs, input.path, index + 1, p.width, p.height,
                           input.width, input.height);
    }
    return {};
}

// Reads `input` through for its kind, size and frame times (the survey).
ToolFailure survey(Input& input)
{
    // A name ending in .png is read as a PNG whatever it holds.
    if (is_png(input.path) || png_named(input.path)) {
        Picture p;
        ToolFailure problem =
            read_png(input.path, p, true, input.any_size, flc::MAX_SIDE, &input.marks);
        input.png = true;
        input.width = p.width;
        input.height = p.height;
        input.indexed = p.indexed;
        input.ring_frame = p.ring_frame;
        input.counts = {1};
        return problem;
    }
    AvPictures av;
    if (MediaFailure f = av.open(input.path, input.accept_damaged)) {
        return f;
    }
    Picture p;
    double start = 0, duration = 0;
    while (av.next(p, start, duration)) {
        if (ToolFailure f = picture_size_problem(input, p, input.starts.size())) {
            return f;
        }
        input.starts.push_back(start);
        input.durations.push_back(duration);
    }
    if (av.problem()) {
        return av.problem();
    }
    if (const MediaDamage& damage = av.damage(); damage.first) {
        note(damage.first.text() + "; taken with --accept-damaged: " +
             counted(static_cast<std::uint64_t>(damage.damaged), "damaged frame") +
             " kept as decoded, " + counted(static_cast<std::uint64_t>(damage.dropped), "frame") +
             " left out");
    }
    if (input.starts.empty()) {
        return MediaFailure(MediaError::no_picture, input.path);
    }
    input.animation = av.animation();
    input.rate = av.rate();
    input.counts.assign(input.starts.size(), 1);
    return {};
}

int nearest_speed(double seconds)
{
    return static_cast<int>(std::clamp(std::lround(seconds / SPEED_STEP), 1L, long{MAX_SPEED}));
}

std::string rate_text(double fps)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", fps);
    return text;
}

std::string speed_text(long speed, bool flc)
{
    char text[80];
    if (flc) {
        std::snprintf(text, sizeof text, "speed %ld ms (%.2f frames a second)", speed,
                      speed > 0 ? 1000.0 / static_cast<double>(speed) : 0.0);
        return text;
    }
    std::snprintf(text, sizeof text, "speed %ld (%.1f ms a frame, %.2f frames a second)", speed,
                  static_cast<double>(speed) * SPEED_STEP * 1000,
                  1 / (static_cast<double>(speed) * SPEED_STEP));
    return text;
}

// The file's speed for a period of `seconds`: FLI steps, or milliseconds.
long speed_for(double seconds, bool flc)
{
    if (flc) {
        return std::clamp(std::lround(seconds * 1000), 1L, MAX_FLC_SPEED_MS);
    }
    return nearest_speed(seconds);
}

// The speed that `fli frames` recorded in a PNG, for the file written (FLI
// steps, or milliseconds for FLC: converted to the nearest where it came
// from the other kind), with `how` it was found for the note; -1 for none.
long recorded_speed(const FramesMarks& marks, bool flc, std::string& how)
{
    const long same = flc ? marks.flc_speed_ms : marks.fli_speed;
    if (same >= 0) {
        how = "the speed fli frames recorded";
        return same;
    }
    if (marks.fli_speed >= 0) {
        how = "fli frames recorded an FLI file's speed " + std::to_string(marks.fli_speed);
        return marks.fli_speed == 0
                   ? 0
                   : speed_for(static_cast<double>(marks.fli_speed) * SPEED_STEP, true);
    }
    if (marks.flc_speed_ms >= 0) {
        how = "fli frames recorded an FLC file's speed of " + std::to_string(marks.flc_speed_ms) +
              " ms";
        return marks.flc_speed_ms == 0
                   ? 0
                   : speed_for(static_cast<double>(marks.flc_speed_ms) / 1000, false);
    }
    return -1;
}

// The speed recorded in `inputs[chosen]`, with a note of the first later
// picture of fli frames that recorded another (frames of two animations).
long keep_recorded_speed(const std::vector<Input>& inputs, std::size_t chosen, bool flc)
{
    std::string how;
    const Input& first = inputs[chosen];
    const long speed = recorded_speed(first.marks, flc, how);
    note(first.path + ": " + how + ": " + speed_text(speed, flc));
    for (std::size_t i = chosen + 1; i < inputs.size(); ++i) {
        const FramesMarks& m = inputs[i].marks;
        if ((m.fli_speed >= 0 || m.flc_speed_ms >= 0) &&
            (m.fli_speed != first.marks.fli_speed || m.flc_speed_ms != first.marks.flc_speed_ms)) {
            note(inputs[i].path + ": fli frames recorded another speed than in " + first.path +
                 "; that of " + first.path + " is kept (--speed chooses one)");
            break;
        }
    }
    return speed;
}

// The speed of the file: given, or from the first input that gives one (a
// speed that fli frames recorded, a GIF's delays, a video's rate).
long choose_speed(const Options& options, const std::vector<Input>& inputs)
{
    const bool flc = options.flc;
    if (options.speed >= 0) {
        return options.speed;
    }
    if (options.fps > 0) {
        long speed = speed_for(1 / options.fps, flc);
        note("--fps " + rate_text(options.fps) + " is " + speed_text(speed, flc));
        return speed;
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const Input& input = inputs[i];
        if (input.png && (input.marks.fli_speed >= 0 || input.marks.flc_speed_ms >= 0)) {
            return keep_recorded_speed(inputs, i, flc);
        }
        if (input.starts.size() < 2) {
            continue;
        }
        if (input.animation) {
            // The delay most frames have, to the millisecond.
            std::map<long, std::size_t> delays;
            for (double d : input.durations) {
                if (d > 0)
                    ++delays[std::lround(d * 1000)];
            }
            if (delays.empty()) {
                continue;
            }
            auto most = std::max_element(delays.begin(), delays.end(),
                                         [](auto& a, auto& b) { return a.second < b.second; });
            long speed = speed_for(static_cast<double>(most->first) / 1000, flc);
            note(input.path + ": frames of " + std::to_string(most->first) +
                 " ms: " + speed_text(speed, flc));
            return speed;
        }
        if (input.rate > 0) {
            long speed = speed_for(1 / input.rate, flc);
            note(input.path + ": " + rate_text(input.rate) +
                 " frames a second: " + speed_text(speed, flc));
            return speed;
        }
    }
    return flc ? DEFAULT_FLC_SPEED_MS : DEFAULT_SPEED;
}

// How many frames of the file show each picture of a moving input: each
// frame of an animation for its delay (once each when the speed was given),
// and for a video the picture on screen at each frame's time. `period` is
// the file's frame period in seconds.
void count_frames(Input& input, double period, bool speed_given)
{
    std::size_t n = input.starts.size();
    if (input.png || n < 2 || period <= 0) {
        return;
    }
    if (input.animation) {
        if (speed_given) {
            return;
        }
        for (std::size_t i = 0; i < n; ++i) {
            input.counts[i] =
                static_cast<std::uint32_t>(std::max(1L, std::lround(input.durations[i] / period)));
        }
        return;
    }
    double last = input.durations.back() > 0 ? input.durations.back()
                  : input.rate > 0           ? 1 / input.rate
                                             : period;
    double end = input.starts.back() + last;
    std::fill(input.counts.begin(), input.counts.end(), 0);
    std::size_t shown = 0;
    for (long k = 0;; ++k) {
        double t = input.starts.front() + static_cast<double>(k) * period;
        if (t >= end - 1e-9) {
            break;
        }
        while (shown + 1 < n && input.starts[shown + 1] <= t + 1e-9)
            ++shown;
        ++input.counts[shown];
    }
}

// Of frames number + 1 to number + count, how many lie in [first, last].
std::uint32_t in_range(long number, std::uint32_t count, long first, long last)
{
    long from = std::max(number + 1, first);
    long to = std::min(number + static_cast<long>(count), last);
    return to >= from ? static_cast<std::uint32_t>(to - from + 1) : 0;
}

// Calls `use(picture, shown)` for every picture that shows in frames
// [first, last], with the number of those frames that show it; only for
// true-colour ones when `true_colour_only`. No failure, or the first.
template <typename Use>
ToolFailure each_picture(const std::vector<Input>& inputs, long first, long last,
                         bool true_colour_only, Use use)
{
    long number = 0;
    for (const Input& input : inputs) {
        std::uint32_t all = 0;
        for (std::uint32_t c : input.counts)
            all += c;
        if (in_range(number, all, first, last) == 0 || (true_colour_only && input.indexed)) {
            number += all;
            continue;
        }
        // A picture of another size than the survey found (the file changed
        // since) would not fit the frames.
        auto changed = [&input](const Picture& p) {
            return p.width != input.width || p.height != input.height
                       ? ToolFailure(ToolError::size_changed, input.path)
                       : ToolFailure();
        };
        if (input.png) {
            Picture p;
            ToolFailure problem = read_png(input.path, p, false, input.any_size, flc::MAX_SIDE);
            if (!problem)
                problem = changed(p);
            if (!problem)
                problem = use(p, in_range(number, all, first, last));
            if (problem)
                return problem;
            number += all;
            continue;
        }
        AvPictures av;
        if (MediaFailure f = av.open(input.path, input.accept_damaged)) {
            return f;
        }
        for (std::uint32_t count : input.counts) {
            Picture p;
            double start = 0, duration = 0;
            if (!av.next(p, start, duration)) {
                return av.problem() ? ToolFailure(av.problem())
                                    : ToolFailure(ToolError::fewer_frames, input.path);
            }
            std::uint32_t shown = in_range(number, count, first, last);
            number += count;
            if (shown > 0) {
                ToolFailure problem = changed(p);
                if (!problem)
                    problem = use(p, shown);
                if (problem)
                    return problem;
            }
            if (number >= last)
                break;
        }
    }
    return {};
}

// A last image that is the ring frame `fli frames` wrote, the first image
// again, shows frame 1 twice in a row once the file loops: it is left out.
ToolFailure drop_ring_frame(std::vector<Input>& inputs)
{
    if (inputs.size() < 2 || !inputs.back().ring_frame || !inputs.front().png) {
        return {};
    }
    Picture first, last;
    ToolFailure problem =
        read_png(inputs.front().path, first, false, inputs.front().any_size, flc::MAX_SIDE);
    if (!problem)
        problem = read_png(inputs.back().path, last, false, inputs.back().any_size, flc::MAX_SIDE);
    if (problem) {
        return problem;
    }
    bool same = first.indexed == last.indexed &&
                (first.indexed ? first.indices == last.indices && first.palette == last.palette
                               : first.rgba == last.rgba);
    if (same) {
        inputs.back().counts = {0};
        note(inputs.back().path + ": the ring frame that fli frames wrote, the first image "
                                  "again: left out");
    }
    return {};
}

// A first picture of the wrong size for an FLI file, which an FLC file would
// take, says how to write that: by naming OUT .flc, or with --flc for a name
// that is neither .fli nor .flc. Any other failure stays as it is.
ToolFailure with_flc_hint(const Options& options, const ToolFailure& failure)
{
    if (options.flc || failure.code() != ToolError::wrong_size || failure.details().size() != 3) {
        return failure;
    }
    const std::string& path = failure.details()[0];
    const std::string& width = failure.details()[1];
    const std::string& height = failure.details()[2];
    auto fits = [](const std::string& side) {
        return std::strtoul(side.c_str(), nullptr, 10) <= flc::MAX_SIDE;
    };
    if (!fits(width) || !fits(height)) {
        return failure;
    }
    if (options.named == Named::fli) {
        return ToolFailure(ToolError::fli_size_named, path, width, height, flc_name(options.out),
                           width, height);
    }
    return ToolFailure(ToolError::fli_size_unnamed, path, width, height, width, height);
}

// The survey: every input's kind, size and frame times, before anything is
// written, all of one size; a last image that repeats the first as the ring
// frame is left out.
ToolFailure survey_inputs(const Options& options, std::vector<Input>& inputs)
{
    inputs.resize(options.images.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        inputs[i].path = options.images[i];
        inputs[i].any_size = options.flc;
        inputs[i].accept_damaged = options.accept_damaged;
        if (ToolFailure f = survey(inputs[i])) {
            return i == 0 ? with_flc_hint(options, f) : f;
        }
        // An FLC file takes any size, one for all its frames.
        if (inputs[i].width != inputs[0].width || inputs[i].height != inputs[0].height) {
            return ToolFailure(ToolError::image_size_differs, inputs[i].path, inputs[i].width,
                               inputs[i].height, inputs[0].path, inputs[0].width, inputs[0].height);
        }
    }
    return drop_ring_frame(inputs);
}

// The file's speed and the frames of the images that it holds.
struct FramePlan {
    long speed = 0; // FLI steps, or milliseconds for FLC
    long first = 1; // frames [first, last] of the images, counted from 1
    long last = 0;
    std::size_t frames() const { return static_cast<std::size_t>(last - first + 1); }
};

// Chooses the speed, counts the frames that show each picture at it, and
// holds the range asked for against them and against the file's limit.
ToolFailure plan_frames(const Options& options, std::vector<Input>& inputs, FramePlan& plan)
{
    plan.speed = choose_speed(options, inputs);
    bool speed_given = options.speed >= 0 || options.fps > 0;
    const double period = options.flc ? static_cast<double>(plan.speed) / 1000
                                      : static_cast<double>(plan.speed) * SPEED_STEP;
    long total = 0;
    for (Input& input : inputs) {
        count_frames(input, period, speed_given);
        for (std::uint32_t c : input.counts)
            total += c;
    }
    plan.first = options.first;
    plan.last = options.last == 0 ? total : std::min(options.last, total);
    if (plan.first > plan.last) {
        return ToolFailure(ToolError::first_past_end, plan.first,
                           counted(static_cast<std::uint64_t>(total), "frame"));
    }
    // The file cannot hold more frames than its 16-bit count: known now.
    if (plan.frames() > ANIM_MAX_FRAMES) {
        return ToolFailure(ToolError::too_many_frames, plan.frames(), options.flc ? "FLC" : "FLI",
                           ANIM_MAX_FRAMES);
    }
    return {};
}

// The one palette of the true-colour pictures that show in the plan's
// frames, when there are any.
ToolFailure reduce_colours(const std::vector<Input>& inputs, const FramePlan& plan,
                           Quantizer& quantizer)
{
    bool any_true_colour = std::any_of(inputs.begin(), inputs.end(),
                                       [](const Input& input) { return !input.indexed; });
    if (!any_true_colour) {
        return {};
    }
    ToolFailure problem =
        each_picture(inputs, plan.first, plan.last, true, [&](Picture& p, std::uint32_t) {
            return quantizer.add(p.rgba.data(), p.width, p.height)
                       ? ToolFailure()
                       : ToolFailure(ToolError::colours_untaken);
        });
    if (problem) {
        return problem;
    }
    return quantizer.quantize() ? ToolFailure() : ToolFailure(ToolError::colours_unreduced);
}

// A failure while OUT is written, and what became of what had its name.
int fail_keeping(const ToolFailure& failure, const std::string& kept)
{
    return fail(failure.text() + "; " + kept);
}

// A write of the file that failed at frame `frame` (0: the file's header or
// end): the host's reason for a write that came short (a full disk, the
// file-size limit) where it can be found, else the library's `message`.
ToolFailure write_failure(const Options& options, const SafeOutput& output, std::size_t frame,
                          bool short_write, const std::string& message)
{
    std::string why = short_write ? output_text(output.write_failure()) : "";
    if (why.empty()) {
        why = message;
    }
    return frame == 0 ? ToolFailure(ToolError::write_failed, options.out, why)
                      : ToolFailure(ToolError::frame_write_failed, options.out, frame, why);
}

// Calls `write(indices, palette, frame)` for the plan's frames in order,
// `frame` counted from 1 in the file: the colour indices of the picture that
// shows there (mapped onto the shared palette when it is in true colour)
// and its 8-bit palette. `written` counts the frames written, with progress
// shown for a long sequence. No failure, or the first.
template <typename Write>
ToolFailure each_frame(const Options& options, const std::vector<Input>& inputs,
                       const FramePlan& plan, Quantizer& quantizer, std::size_t& written,
                       Write write)
{
    Progress progress(options.out, plan.frames());
    ToolFailure problem =
        each_picture(inputs, plan.first, plan.last, false, [&](Picture& p, std::uint32_t shown) {
            std::array<std::uint8_t, 768> palette = p.palette;
            if (!p.indexed &&
                !quantizer.remap(p.rgba.data(), p.width, p.height, p.indices, palette)) {
                return ToolFailure(ToolError::colours_unmapped);
            }
            for (std::uint32_t n = 0; n < shown; ++n) {
                if (ToolFailure f = write(p.indices.data(), palette, written + 1)) {
                    return f;
                }
                ++written;
                progress.frame(written);
            }
            return ToolFailure();
        });
    if (problem) {
        progress.abandon();
    }
    return problem;
}

// The FLC file: through anim_flc/'s writer, onto the temporary file of `output`.
int write_flc(const Options& options, const std::vector<Input>& inputs, const FramePlan& plan,
              Quantizer& quantizer, SafeOutput& output, const std::string& kept)
{
    auto failed = [&](std::size_t frame, flc::Result r) {
        return write_failure(options, output, frame, r == flc::Result::SHORT_WRITE,
                             flc::result_text(r));
    };
    flc::Writer writer;
    flc::Result r = flc::create(output.temp(), writer, static_cast<std::uint16_t>(inputs[0].width),
                                static_cast<std::uint16_t>(inputs[0].height),
                                static_cast<std::uint32_t>(plan.speed), true);
    if (r != flc::Result::OK) {
        return fail_keeping(failed(0, r), kept);
    }
    std::size_t written = 0;
    ToolFailure problem =
        each_frame(options, inputs, plan, quantizer, written,
                   [&](const std::uint8_t* indices, const std::array<std::uint8_t, 768>& palette,
                       std::size_t frame) {
                       r = flc::write_frame(writer, indices, palette.data());
                       return r == flc::Result::OK ? ToolFailure() : failed(frame, r);
                   });
    if (problem) {
        return fail_keeping(problem, kept);
    }
    r = flc::finish(writer);
    if (r != flc::Result::OK) {
        return fail_keeping(failed(0, r), kept);
    }
    const std::uint64_t bytes = writer.size;
    if (ToolFailure f = output_failure(options.out, output.commit())) {
        return fail_keeping(f, kept);
    }
    std::printf("%s: %zu %s, %u x %u, %llu bytes\n", options.out.c_str(), written,
                written == 1 ? "frame" : "frames", inputs[0].width, inputs[0].height,
                static_cast<unsigned long long>(bytes));
    return 0;
}

// The FLI file: through the library's writer on a machine of its own, onto
// the temporary file of `output`.
int write_fli(const Options& options, const std::vector<Input>& inputs, const FramePlan& plan,
              Quantizer& quantizer, SafeOutput& output, const std::string& kept)
{
    ToolMachine machine;
    FarPtr name = machine.text(output.temp());
    LocalRecord<AnimHeader> header;
    FarPtr screens[2] = {scr_alloc_frame(), scr_alloc_frame()};
    FarPtr work = scr_alloc_frame();
    if (ptr_is_null(name) || ptr_is_null(screens[0]) || ptr_is_null(screens[1]) ||
        ptr_is_null(work)) {
        return fail(message(RC_NO_MEMORY));
    }
    auto failed = [&](std::size_t frame, ResultCode r) {
        return write_failure(options, output, frame, r == RC_SHORT_WRITE, message(r));
    };
    ResultCode handle = anim_create(name, header.far(), static_cast<std::int16_t>(plan.speed));
    if (handle < 0) {
        return fail_keeping(failed(0, handle), kept);
    }
    FarPtr previous = FAR_NULL;
    std::size_t written = 0;
    ToolFailure problem =
        each_frame(options, inputs, plan, quantizer, written,
                   [&](const std::uint8_t* indices, const std::array<std::uint8_t, 768>& palette,
                       std::size_t frame) {
                       FarPtr screen = screens[(frame - 1) % 2];
                       const Screen* s = far_record<Screen>(screen);
                       std::memcpy(far_bytes(s->pixels, SCREEN_PIXELS), indices, SCREEN_PIXELS);
                       std::uint8_t* rgb = far_bytes(s->palette, PALETTE_BYTES);
                       for (std::size_t c = 0; c < PALETTE_BYTES; ++c)
                           rgb[c] = six_bits(palette[c]);
                       ResultCode r = anim_write_frame(handle, header.far(), screen, previous);
                       if (r != RC_OK) {
                           return failed(frame, r);
                       }
                       previous = screen;
                       return ToolFailure();
                   });
    if (problem) {
        sys_close(handle);
        return fail_keeping(problem, kept);
    }
    ResultCode r = anim_finish(handle, header.far(), previous, work);
    sys_close(handle);
    if (r != RC_OK) {
        return fail_keeping(failed(0, r), kept);
    }
    if (ToolFailure f = output_failure(options.out, output.commit())) {
        return fail_keeping(f, kept);
    }
    std::printf("%s: %zu %s, %u bytes\n", options.out.c_str(), written,
                written == 1 ? "frame" : "frames", static_cast<unsigned>(header->size));
    return 0;
}

void print_help()
{
    std::printf("usage: fli make %s\n\n"
                "Writes the images as the frames of OUT, in the order given, and finishes\n"
                "the file with its ring frame: an FLC file for a name ending in .flc, an FLI\n"
                "file for .fli (with --flc refused), and for any other name an FLI file unless\n"
                "--flc. Images are PNG, GIF (every frame of an animated one), JPEG, or any\n"
                "video that ffmpeg's libraries read; for an FLI file each is 320 x 200.\n"
                "Indexed PNGs keep their colour indices and each its own palette.\n"
                "True-colour images (grey or RGB, alpha composited over black) are reduced\n"
                "together to one palette of at most 256 colours shared by all of them.\n"
                "8-bit colour values become the file's 6-bit values by rounding.\n"
                "A last PNG that is the ring frame fli frames wrote, the first image again,\n"
                "is left out.\n\n"
                "  --speed N   frame period in units of about 13.95 ms, 0 to 32767; by default\n"
                "              the first an input gives: the speed that fli frames recorded in\n"
                "              its pictures (the first picture's where they differ, which is\n"
                "              reported), the delay most frames of an animated GIF have, or a\n"
                "              video's rate, rounded to the nearest speed; else %d\n"
                "  --fps N     frames a second, rounded to the nearest speed (the rounding is\n"
                "              reported)\n"
                "  --first N   write frames from frame N on (counted after GIF delays and\n"
                "              video rates became frames)\n"
                "  --last N    write frames up to frame N\n"
                "  --dither    dither true-colour images when reducing them (default off)\n"
                "  --accept-damaged\n"
                "              take a GIF, JPEG or video that libav reports damaged, or that\n"
                "              is cut short, with the frames that decode (the damage is told\n"
                "              on standard error); without it such an image stops fli make\n"
                "              with its name and the damaged frame\n\n"
                "A GIF's frames show for their delays at the file's speed (once each when\n"
                "--speed or --fps is given); a video shows at each frame the picture on screen\n"
                "at that frame's time. OUT is written under a temporary name beside it and\n"
                "replaces OUT only once it is finished.\n\n"
                "Exit status: 0 when the file is written, 1 when an image cannot be read\n"
                "or the file cannot be written, 2 for a wrong command line (an OUT that is\n"
                "an input, has an input's extension, or is not a regular file, and --flc\n"
                "with a .fli name, too).\n\n"
                "  --flc       write an FLC file (magic 0xAF12), as a .flc name does, through\n"
                "              the FLC writer: images of any size up to 32766 pixels a side,\n"
                "              every frame of the size of the first, 8-bit colours kept as\n"
                "              they are; --speed is in milliseconds (by default %ld), --fps\n"
                "              is rounded to the nearest millisecond\n",
                USAGE, DEFAULT_SPEED, DEFAULT_FLC_SPEED_MS);
}

int run(const std::vector<std::string>& args)
{
    if (wants_help(args)) {
        print_help();
        return 0;
    }
    Options options;
    if (ToolFailure f = parse(args, options)) {
        std::fprintf(stderr, "fli make: %s (fli make --help)\n", f.text().c_str());
        return 2;
    }
    if (ToolFailure problem = refuse_output(options.out, options.images, true)) {
        std::fprintf(stderr, "fli make: %s\n", problem.text().c_str());
        return 2;
    }
    for (const std::string& image : options.images) {
        if (ToolFailure f = refuse_input(image)) {
            return fail(f.text());
        }
    }
    std::vector<Input> inputs;
    if (ToolFailure f = survey_inputs(options, inputs)) {
        return fail(f.text());
    }
    FramePlan plan;
    if (ToolFailure f = plan_frames(options, inputs, plan)) {
        return fail(f.text());
    }
    Quantizer quantizer(options.dither, options.flc);
    if (ToolFailure f = reduce_colours(inputs, plan, quantizer)) {
        return fail(f.text());
    }

    // Written under a temporary name beside OUT, which takes OUT's name only
    // once finished: whatever stops it on the way leaves OUT as it was.
    struct stat before {};
    const std::string kept = ::lstat(options.out.c_str(), &before) == 0
                                 ? options.out + " is left as it was"
                                 : "no file is made";
    SafeOutput output(options.out, tool_rules());
    if (output.problem()) {
        return fail(output_text(options.out, output.problem()));
    }
    if (options.flc) {
        return write_flc(options, inputs, plan, quantizer, output, kept);
    }
    return write_fli(options, inputs, plan, quantizer, output, kept);
}

const FliCommandRegistration registration{
    {"make", USAGE, "PNG, GIF, JPEG or video as the frames of a new FLI (320 x 200) or FLC file",
     run}};

} // namespace

} // namespace tandemix::fli
