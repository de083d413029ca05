// SPDX-License-Identifier: MIT
// fli play FILE [VOICE]: a desktop viewer of FLI and FLC files that pauses,
// steps and seeks, with the keys of ffplay and mpv. The frames, the clock,
// the keys and the voice's samples are viewer/'s; this is the SDL window
// and sound device around them.
#include "output/file_kind.h"
#include "tools/fli/command.h"
#include "tools/fli/module_loader.h"
#include "tools/fli/output_rules.h"
#include "viewer/frame_index.h"
#include "viewer/overlay_text.h"
#include "viewer/play_keys.h"
#include "viewer/play_window.h"
#include "viewer/playback.h"
#include "viewer/voice_samples.h"
#include "viewer/window_picture.h"
#include "walk/flc_walk.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tandemix::fli {

namespace {

constexpr const char* USAGE = "FILE [VOICE] [--start T] [--speed X] [--no-loop] [--paused] "
                              "[--fullscreen] [--max-memory N]";

// speed_shift is the exponent of two of the speed: 0 is speed 1, -1 half, 2 four times. An empty
// `voice` means that none was given.
struct Options {
    std::string path, voice;
    double start_s = 0;
    int speed_shift = 0;
    bool no_loop = false, paused = false, fullscreen = false;
    std::uint64_t max_memory = 0;
};

void print_help()
{
    // The first %s takes USAGE and the second MAX_MEMORY_HELP, so the arguments after the text
    // must keep that order.
    std::printf("usage: fli play %s\n\n"
                "Shows FILE, an FLI or FLC animation of any kind that fli info reads, in a\n"
                "window at its own speed, looping as a player loops (frames 1 to N, then\n"
                "frame 1 again: the ring frame is no picture of its own), with VOICE under it\n"
                "when given: a Creative Voice File, whose samples are the ones that the\n"
                "player's voice driver plays (as fli render OUT.wav writes them), or a WAV\n"
                "file. With a voice the run lasts as long as the voice, the frames looping\n"
                "under it. A 320 x 200 picture shows at 4:3, as the player's window shows it;\n"
                "any other size with square pixels.\n\n"
                "keys:\n"
                "  space, p      pause and play\n"
                "  .  ,          one frame on, one frame back (paused)\n"
                "  left, right   5 s back, 5 s on\n"
                "  down, up      60 s back, 60 s on\n"
                "  Home          the start\n"
                "  [  ]          half and twice the speed (1/16 to 16); Backspace speed 1\n"
                "  l             loop on and off\n"
                "  f             full screen on and off\n"
                "  i             the frame's number, time, chunks and palette over the picture\n"
                "  q, Escape     quit\n"
                "The voice plays at speed 1 only: at any other speed the picture plays alone.\n\n"
                "  --start T     start at T seconds (or M:SS)\n"
                "  --speed X     play at X times the speed: 1/16, 1/8, ... 8, 16 (0.5 or 1/2)\n"
                "  --no-loop     play once through and end (status 0)\n"
                "  --paused      start paused\n"
                "  --fullscreen  start in full screen\n%s\n"
                "Exit status 0 at quit or the end of a run without loop; 1 when FILE or VOICE\n"
                "cannot be read or no window can be opened; 2 for a wrong command line.\n",
                USAGE, MAX_MEMORY_HELP);
}

// Returns exit status 1, so that a caller can report and end in one statement; a wrong command
// line gets status 2 in run() instead.
int fail(const std::string& text)
{
    std::fprintf(stderr, "fli play: %s\n", text.c_str());
    return 1;
}

// "12.5", "90" or "1:02.5" in seconds; false when it is none of these.
bool parse_time(const std::string& text, double& seconds)
{
    double minutes = 0;
    std::string rest = text;
    if (auto colon = text.find(':'); colon != std::string::npos) {
        char* end = nullptr;
        const std::string head = text.substr(0, colon);
        minutes = std::strtod(head.c_str(), &end);
        // *end must be the terminating null, or something after the number was left unread:
        // "1x:30" is refused, and so is ":30" for its empty head.
        if (head.empty() || *end != '\0' || minutes < 0) {
            return false;
        }
        rest = text.substr(colon + 1);
    }
    char* end = nullptr;
    const double s = std::strtod(rest.c_str(), &end);
    // strtod also accepts "inf" and "nan", hence isfinite. Seconds after a colon may pass 59:
    // "1:90" is 60 + 90 = 150.
    if (rest.empty() || *end != '\0' || !std::isfinite(s) || s < 0) {
        return false;
    }
    seconds = minutes * 60 + s;
    // An infinite or NaN minute count passes the test on minutes and is caught here. `seconds` is
    // already written by then, so a caller must not use it after false.
    return std::isfinite(seconds) && seconds < 1e9;
}

// "2", "0.5" or "1/4": a power of two from 1/16 to 16.
bool parse_speed(const std::string& text, int& shift)
{
    double value = 0;
    char* end = nullptr;
    // Only a numerator of 1 is read as a fraction; "3/4" stops strtod at the slash and fails
    // below. A zero or negative denominator becomes 0, which is refused too.
    if (text.rfind("1/", 0) == 0) {
        const double den = std::strtod(text.c_str() + 2, &end);
        value = den > 0 ? 1 / den : 0;
    } else {
        value = std::strtod(text.c_str(), &end);
    }
    // Written as !(value > 0) so that NaN fails as well.
    if (text.empty() || *end != '\0' || !(value > 0)) {
        return false;
    }
    // A power of two has a whole logarithm: "1/4" gives -2 and is taken; "3" gives about 1.585,
    // which is too far from 2 and is refused. The small tolerance allows for floating-point
    // rounding.
    const double exponent = std::log2(value);
    const long rounded = std::lround(exponent);
    if (std::fabs(exponent - static_cast<double>(rounded)) > 1e-9 ||
        rounded < viewer::MIN_SPEED_SHIFT || rounded > viewer::MAX_SPEED_SHIFT) {
        return false;
    }
    shift = static_cast<int>(rounded);
    return true;
}

// What is wrong with the line, or "".
std::string parse(std::vector<std::string> args, Options& o)
{
    // The options that carry a value are taken out in this loop; the other arguments go on in
    // their order for file_arguments.
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            // The "--" itself is passed on with what follows it, so nothing after it is taken for
            // an option in this loop.
            rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        if (a == "--start" || a == "--speed") {
            if (i + 1 >= args.size()) {
                return a + " needs a value";
            }
            // ++i steps over the value, so it does not end up among the file names.
            const std::string& value = args[++i];
            if (a == "--start" && !parse_time(value, o.start_s)) {
                return "--start takes a time in seconds or M:SS, not '" + value + "'";
            }
            if (a == "--speed" && !parse_speed(value, o.speed_shift)) {
                return "--speed takes a power of two from 1/16 to 16, not '" + value + "'";
            }
            continue;
        }
        rest.push_back(a);
    }
    std::vector<std::string> names;
    ToolFailure f = file_arguments(
        rest, {{"--no-loop", &o.no_loop}, {"--paused", &o.paused}, {"--fullscreen", &o.fullscreen}},
        names);
    if (f) {
        return f.text();
    }
    if (names.size() > 2) {
        return "one animation and one voice at most";
    }
    o.path = names[0];
    if (names.size() == 2) {
        o.voice = names[1];
    }
    return "";
}

std::string read_whole(const std::string& path, std::vector<std::uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::string why = open_refusal(path);
        return why.empty() ? "Can't find file" : why;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reading to the end sets eofbit, which is no error; only badbit means that the stream failed
    // underway.
    return in.bad() ? "the file cannot be read" : "";
}

// The voice's samples ahead: a WAV file's own, or the player's for a VOC.
std::string load_voice(const Options& o, viewer::VoiceSamples& voice)
{
    if (ToolFailure f = refuse_input(o.voice)) {
        return f.text();
    }
    // The branch hangs on media_kind's exact words: if that text changed, WAV files would go to
    // voice_of_player instead.
    if (media_kind(o.voice) == "a WAVE file") {
        std::vector<std::uint8_t> bytes;
        std::string why = read_whole(o.voice, bytes);
        if (why.empty()) {
            why = viewer::read_wav(bytes, voice);
        }
        return why.empty() ? "" : o.voice + ": " + why;
    }
    std::string why = viewer::voice_of_player(o.path, o.voice, voice);
    return why.empty() ? "" : o.voice + ": " + why;
}

// The window and the sound device, in the play module: only this command
// loads SDL2 and what it brings.
int play(const Options& o, viewer::FrameIndex& index, const viewer::VoiceSamples* voice)
{
    std::string tried;
    // module_entry hands over an untyped address; the cast is right only while the module's
    // function has exactly the PlayWindowEntry type.
    auto* entry = reinterpret_cast<viewer::PlayWindowEntry>(
        module_entry(viewer::PLAY_WINDOW_MODULE, viewer::PLAY_WINDOW_ENTRY, tried));
    if (entry == nullptr) {
        return fail("the window module cannot be loaded (" + tried + ")");
    }
    viewer::PlayWindowOptions window;
    // "anims/run.flc" gives the title "run.flc - fli play".
    window.title = std::filesystem::path(o.path).filename().string() + " - fli play";
    window.start_s = o.start_s;
    window.speed_shift = o.speed_shift;
    window.no_loop = o.no_loop;
    window.paused = o.paused;
    window.fullscreen = o.fullscreen;
    // `index` and `voice` belong to run() and outlive this call, whose result becomes the
    // command's exit status.
    return entry(window, index, voice);
}

int run(const std::vector<std::string>& args)
{
    if (wants_help(args)) {
        print_help();
        return 0;
    }
    Options o;
    std::vector<std::string> rest = args;
    // The default is set first so that --max-memory can replace it. take_max_memory goes before
    // parse(), which has no case for that option; a failure there skips parse().
    o.max_memory = default_max_memory();
    ToolFailure option = take_max_memory(rest, o.max_memory);
    const std::string wrong = option ? option.text() : parse(rest, o);
    if (!wrong.empty()) {
        std::fprintf(stderr, "fli play: %s (fli play --help)\n", wrong.c_str());
        return 2;
    }
    if (ToolFailure f = refuse_input(o.path)) {
        return fail(f.text());
    }
    viewer::FrameIndex index;
    const flc::Result opened = index.open(o.path, o.max_memory);
    // Handled apart from the other failures because its message needs the picture's size from the
    // header and the limit in force.
    if (opened == flc::Result::NO_MEMORY) {
        return fail(o.path + ": " +
                    max_memory_text(index.header().width, index.header().height, o.max_memory));
    }
    if (opened != flc::Result::OK) {
        // The words of the tool's other commands: the player's for a missing
        // file, what the file is for one that is no animation.
        std::string why = opened == flc::Result::BAD_TYPE    ? not_animation_text(o.path)
                          : opened == flc::Result::NOT_FOUND ? open_refusal(o.path)
                                                             : "";
        if (why.empty() && opened == flc::Result::NOT_FOUND) {
            why = "Can't find file";
        }
        // Still empty when the steps above found no words: a BAD_TYPE is then described by
        // flc_unread_text, and a result other than BAD_TYPE or NOT_FOUND is put down to frame 1.
        if (why.empty()) {
            FlcFileInfo unread;
            unread.open = opened;
            unread.host_error = index.host_error();
            why = opened == flc::Result::NOT_FOUND || opened == flc::Result::BAD_TYPE
                      ? flc_unread_text(o.path, unread)
                      : std::string("frame 1: ") + flc::result_text(opened);
        }
        return fail(o.path + ": " + why);
    }
    // A fault after the first frames does not end the command: with 11 frames indexed of 40 it
    // warns about frame 12 and plays 1 to 11. The max keeps a header count of 0 from printing "of
    // 0".
    if (index.stopped() != flc::Result::OK) {
        std::fprintf(stderr, "fli play: %s: frame %zu of %u: %s; frames 1 to %zu play\n",
                     o.path.c_str(), index.frames() + 1,
                     std::max<unsigned>(index.header().frames, 1),
                     flc::result_text(index.stopped()), index.frames());
    }
    // Declared outside the if, because play() gets a pointer to it and needs it alive until the
    // window's entry returns.
    viewer::VoiceSamples voice;
    if (!o.voice.empty()) {
        if (std::string why = load_voice(o, voice); !why.empty()) {
            return fail(why);
        }
    }
    return play(o, index, o.voice.empty() ? nullptr : &voice);
}

// A namespace-scope object, constructed at program start; it hands over run, which nothing else
// here calls.
const FliCommandRegistration registration{
    {"play", USAGE, "a window that plays, pauses, steps and seeks an animation (and voice)", run}};

} // namespace

} // namespace tandemix::fli
