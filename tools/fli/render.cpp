// SPDX-License-Identifier: MIT
// fli render ANIMATION [VOICE.voc] OUT: the player's whole run, in virtual
// time, to a video, an animated picture or a sound file. The command line
// and the reports are here; the run and the writing are tools/render's.
#include "front/player.h"
#include "render/render_run.h"
#include "tools/fli/command.h"
#include "tools/fli/media_loader.h"
#include "tools/fli/output_rules.h"
#include "walk/fli_walk.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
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
    double fps = 0; // 0: a frame per retrace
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
                "               (default: one frame per retrace, 70.086 a second)\n"
                "  --scale N    the size (default 2): a 320 x 200 animation at 4:3, as the\n"
                "               window shows it, GIF and APNG 320N x 240N of square pixels,\n"
                "               videos 320N x 200N of pixels 5:6 (players honour it); any\n"
                "               other size N x N a pixel\n"
                "  --square     the file's own pixels, N x N and square in every kind\n"
                "  --loops N    without a voice: N passes of the player's loop\n"
                "  --seconds N  stop the run after N seconds (default %.0f), for a voice that\n"
                "               repeats without end\n\n"
                "The player's failures print its own lines on standard output and end with\n"
                "its statuses (man tandemix); progress goes to standard error. OUT is written\n"
                "under a temporary name in its folder and takes its name only when complete.\n\n"
                "%s"
                "                  Here the pictures are the picture, its copies and the\n"
                "                  scaled frame: about 3 + 4 x N x N bytes a pixel at --scale N\n",
                USAGE, DEFAULT_SECONDS, MAX_MEMORY_HELP);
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

// The command line, or what is wrong with it (status 2) in `problem`.
std::optional<Options> parse(const std::vector<std::string>& args, ToolFailure& problem)
{
    Options o;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0 || a == "--") {
            names.push_back(a);
            continue;
        }
        if (a == "--square") {
            o.square = true;
            continue;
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
        } else if (a == "--fps" || a == "--scale" || a == "--loops" || a == "--seconds") {
            problem = ToolFailure(ToolError::bad_value, a, v);
            return std::nullopt;
        } else {
            problem = ToolFailure(ToolError::unknown_option, a);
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
    RenderRun render(RenderJob{o.animation, o.voice, o.kind, o.fps, o.scale, o.loops, o.seconds,
                               isatty(STDERR_FILENO) != 0, max_memory, o.square});
    const RenderPlayed& played = render.play();
    std::fputs(played.printed.c_str(), stdout);
    std::fflush(stdout);
    if (played.problem) {
        std::fprintf(stderr, "fli render: %s: %s\n", o.animation.c_str(),
                     played.problem.text().c_str());
    }
    if (played.status != EXIT_PLAYED) {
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

const FliCommandRegistration registration{
    {"render", USAGE, "the player's run (picture and sound) to a video, GIF, APNG or WAV", run}};

} // namespace

} // namespace tandemix::fli
