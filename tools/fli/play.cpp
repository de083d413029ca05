// SPDX-License-Identifier: MIT
// fli play FILE [VOICE]: a desktop viewer of FLI and FLC files that pauses,
// steps and seeks, with the keys of ffplay and mpv. The frames, the clock,
// the keys and the voice's samples are viewer/'s; this is the SDL window
// and sound device around them.
#include "output/file_kind.h"
#include "tools/fli/command.h"
#include "tools/fli/output_rules.h"
#include "viewer/frame_index.h"
#include "viewer/overlay_text.h"
#include "viewer/play_keys.h"
#include "viewer/playback.h"
#include "viewer/voice_samples.h"
#include "viewer/window_picture.h"
#include "walk/flc_walk.h"

#include <SDL.h>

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

struct Options {
    std::string path, voice;
    double start_s = 0;
    int speed_shift = 0;
    bool no_loop = false, paused = false, fullscreen = false;
    std::uint64_t max_memory = 0;
};

void print_help()
{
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
        if (head.empty() || *end != '\0' || minutes < 0) {
            return false;
        }
        rest = text.substr(colon + 1);
    }
    char* end = nullptr;
    const double s = std::strtod(rest.c_str(), &end);
    if (rest.empty() || *end != '\0' || !std::isfinite(s) || s < 0) {
        return false;
    }
    seconds = minutes * 60 + s;
    return std::isfinite(seconds) && seconds < 1e9;
}

// "2", "0.5" or "1/4": a power of two from 1/16 to 16.
bool parse_speed(const std::string& text, int& shift)
{
    double value = 0;
    char* end = nullptr;
    if (text.rfind("1/", 0) == 0) {
        const double den = std::strtod(text.c_str() + 2, &end);
        value = den > 0 ? 1 / den : 0;
    } else {
        value = std::strtod(text.c_str(), &end);
    }
    if (text.empty() || *end != '\0' || !(value > 0)) {
        return false;
    }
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
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
            break;
        }
        if (a == "--start" || a == "--speed") {
            if (i + 1 >= args.size()) {
                return a + " needs a value";
            }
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
    return in.bad() ? "the file cannot be read" : "";
}

// The voice's samples ahead: a WAV file's own, or the player's for a VOC.
std::string load_voice(const Options& o, viewer::VoiceSamples& voice)
{
    if (ToolFailure f = refuse_input(o.voice)) {
        return f.text();
    }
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

// The sound device's side: the voice from a position, the window's side
// moving it under the device's lock.
struct SoundState {
    const viewer::VoiceSamples* voice = nullptr;
    std::size_t cursor = 0;  // the next byte to play
    bool loop = true;        // at the end: on from the start, or silence
    std::size_t started = 0; // the cursor when the last buffer began
    std::uint64_t stamp_ns = 0;
    std::uint64_t buffer_ns = 0;
    int after_end = 0; // buffers of silence given after the end
    std::uint8_t silence = 0;
};

std::uint64_t now_ns()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

void fill_sound(void* user, Uint8* stream, int length)
{
    auto& s = *static_cast<SoundState*>(user);
    const auto& bytes = s.voice->bytes;
    auto want = static_cast<std::size_t>(length);
    s.started = s.cursor;
    s.stamp_ns = now_ns();
    std::size_t done = 0;
    while (done < want) {
        if (s.cursor >= bytes.size()) {
            if (!s.loop || bytes.empty()) {
                std::memset(stream + done, s.silence, want - done);
                ++s.after_end;
                return;
            }
            s.cursor = 0;
        }
        const std::size_t take = std::min(want - done, bytes.size() - s.cursor);
        std::memcpy(stream + done, bytes.data() + s.cursor, take);
        s.cursor += take;
        done += take;
    }
}

SDL_AudioFormat sdl_format(int bits)
{
    return bits == 8 ? AUDIO_U8 : bits == 16 ? AUDIO_S16LSB : AUDIO_F32LSB;
}

viewer::Key key_of(SDL_Keycode sym)
{
    using viewer::Key;
    switch (sym) {
    case SDLK_LEFT: return Key::left;
    case SDLK_RIGHT: return Key::right;
    case SDLK_UP: return Key::up;
    case SDLK_DOWN: return Key::down;
    case SDLK_HOME: return Key::home;
    case SDLK_BACKSPACE: return Key::backspace;
    case SDLK_ESCAPE: return Key::escape;
    default: break;
    }
    return sym > 0 && sym < 128 ? viewer::key_of_char(static_cast<char>(sym)) : Key::other;
}

class Window {
public:
    ~Window()
    {
        if (audio_ != 0) {
            SDL_CloseAudioDevice(audio_);
        }
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
        }
        SDL_Quit();
    }

    std::string open(const Options& o, const viewer::FrameIndex& index,
                     const viewer::VoiceSamples* voice)
    {
        if (SDL_Init(SDL_INIT_VIDEO | (voice != nullptr ? SDL_INIT_AUDIO : 0u)) != 0) {
            return std::string("no window can be opened: ") + SDL_GetError();
        }
        int w = 0, h = 0;
        viewer::window_size(index.header().width, index.header().height, w, h);
        const std::string title = std::filesystem::path(o.path).filename().string() + " - fli play";
        window_ = SDL_CreateWindow(
            title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
            SDL_WINDOW_RESIZABLE | (o.fullscreen ? Uint32{SDL_WINDOW_FULLSCREEN_DESKTOP} : 0u));
        if (window_ == nullptr) {
            return std::string("no window can be opened: ") + SDL_GetError();
        }
        if (voice != nullptr) {
            sound_.voice = voice;
            SDL_AudioSpec want{};
            want.freq = voice->rate_hz;
            want.format = sdl_format(voice->bits);
            want.channels = static_cast<Uint8>(voice->channels);
            want.samples = 1024;
            want.callback = fill_sound;
            want.userdata = &sound_;
            SDL_AudioSpec have{};
            // The device takes the voice's own format; SDL converts where it must.
            audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
            if (audio_ == 0) {
                // No sound device: the picture plays alone, as ffplay and mpv do.
                std::fprintf(stderr, "fli play: no sound device (%s): the picture plays alone\n",
                             SDL_GetError());
            } else {
                sound_.silence = have.silence;
                sound_.buffer_ns = std::uint64_t{have.samples} * 1'000'000'000 /
                                   static_cast<std::uint64_t>(have.freq);
            }
        }
        return "";
    }

    bool has_sound() const { return audio_ != 0; }

    void toggle_fullscreen()
    {
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window_, full ? 0u : Uint32{SDL_WINDOW_FULLSCREEN_DESKTOP});
    }

    // The sound device playing from time `t` (or stopped).
    void sound_at(const viewer::VoiceSamples& voice, bool playing, std::uint64_t t, bool loop)
    {
        if (audio_ == 0) {
            return;
        }
        SDL_LockAudioDevice(audio_);
        sound_.cursor = voice.offset_at(t);
        sound_.started = sound_.cursor;
        sound_.stamp_ns = now_ns();
        sound_.after_end = 0;
        sound_.loop = loop;
        SDL_UnlockAudioDevice(audio_);
        SDL_PauseAudioDevice(audio_, playing ? 0 : 1);
    }

    void set_sound_loop(bool loop)
    {
        SDL_LockAudioDevice(audio_);
        sound_.loop = loop;
        SDL_UnlockAudioDevice(audio_);
    }

    // The time that the sound device has reached, and whether it has played
    // out the end of a voice that does not loop.
    std::uint64_t sound_time(const viewer::VoiceSamples& voice, bool& over)
    {
        SDL_LockAudioDevice(audio_);
        const std::size_t started = sound_.started;
        const std::uint64_t stamp = sound_.stamp_ns;
        const std::uint64_t buffer = sound_.buffer_ns;
        over = sound_.after_end >= 2;
        SDL_UnlockAudioDevice(audio_);
        const std::uint64_t since = std::min(now_ns() - stamp, buffer);
        return std::min(voice.time_at(started) + since, voice.length_ns());
    }

    void draw(viewer::FrameIndex& index, const viewer::Playback& playback, bool overlay)
    {
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr || surface->w <= 0 || surface->h <= 0) {
            return;
        }
        SDL_Surface* target = surface;
        SDL_Surface* staging = nullptr;
        if (surface->format->BytesPerPixel != 4 ||
            surface->format->format != SDL_PIXELFORMAT_RGB888) {
            staging = SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32,
                                                     SDL_PIXELFORMAT_RGB888);
            if (staging == nullptr) {
                return;
            }
            target = staging;
        }
        if (!SDL_MUSTLOCK(target) || SDL_LockSurface(target) == 0) {
            viewer::Canvas canvas{static_cast<std::uint32_t*>(target->pixels), target->w, target->h,
                                  target->pitch / 4};
            const flc::Image& image = index.picture(playback.frame());
            viewer::draw_picture(
                image, viewer::fit_picture(image.width, image.height, target->w, target->h),
                canvas);
            if (overlay) {
                viewer::draw_overlay(canvas, viewer::overlay_lines(index, playback), image);
            }
            if (SDL_MUSTLOCK(target)) {
                SDL_UnlockSurface(target);
            }
        }
        if (staging != nullptr) {
            SDL_BlitSurface(staging, nullptr, surface, nullptr);
            SDL_FreeSurface(staging);
        }
        SDL_UpdateWindowSurface(window_);
    }

private:
    SDL_Window* window_ = nullptr;
    SDL_AudioDeviceID audio_ = 0;
    SoundState sound_;
};

int play(const Options& o, viewer::FrameIndex& index, const viewer::VoiceSamples* voice)
{
    Window window;
    if (std::string why = window.open(o, index, voice); !why.empty()) {
        return fail(why);
    }
    const bool with_sound = voice != nullptr && window.has_sound();
    viewer::Playback playback(index.frames(), index.period_ns(),
                              voice != nullptr ? std::max<std::uint64_t>(voice->length_ns(), 1)
                                               : 0);
    playback.set_loop(!o.no_loop);
    playback.set_paused(o.paused);
    playback.set_speed_shift(o.speed_shift);
    playback.seek(static_cast<std::uint64_t>(o.start_s * 1e9));
    bool overlay = false;
    // The sound leads while it plays: at speed 1, not paused.
    auto sound_leads = [&] {
        return with_sound && !playback.paused() && playback.speed_shift() == 0;
    };
    bool leading = sound_leads();
    if (with_sound) {
        window.sound_at(*voice, leading, playback.position_ns(), playback.looping());
    }
    std::uint64_t last = now_ns();
    std::size_t shown = SIZE_MAX;
    std::uint64_t overlay_drawn = 0;
    bool stale = true;
    for (;;) {
        // Wait for a key or the next frame's time, whichever is first.
        int wait_ms = 100;
        if (!playback.paused()) {
            const std::uint64_t ahead = playback.next_change_ns() - playback.position_ns();
            const std::uint64_t real = ahead * playback.speed_den() / playback.speed_num();
            wait_ms = static_cast<int>(std::clamp<std::uint64_t>(real / 1'000'000, 1, 20));
        }
        SDL_Event event;
        bool any = SDL_WaitEventTimeout(&event, wait_ms) != 0;
        while (any) {
            if (event.type == SDL_QUIT) {
                return 0;
            }
            if (event.type == SDL_WINDOWEVENT) {
                stale = true;
            }
            if (event.type == SDL_KEYDOWN) {
                const viewer::Action action = viewer::action_for(key_of(event.key.keysym.sym));
                if (action == viewer::Action::quit) {
                    return 0;
                }
                if (action == viewer::Action::toggle_fullscreen) {
                    window.toggle_fullscreen();
                } else if (action == viewer::Action::toggle_overlay) {
                    overlay = !overlay;
                }
                const bool jumped = playback.apply(action);
                stale = true;
                if (with_sound) {
                    if (action == viewer::Action::toggle_loop) {
                        window.set_sound_loop(playback.looping());
                    }
                    const bool leads = sound_leads();
                    if (jumped || leads != leading) {
                        leading = leads;
                        window.sound_at(*voice, leading, playback.position_ns(),
                                        playback.looping());
                    }
                }
            }
            any = SDL_PollEvent(&event) != 0;
        }
        const std::uint64_t now = now_ns();
        if (leading) {
            bool over = false;
            const std::uint64_t t = window.sound_time(*voice, over);
            if (over) {
                return 0;
            }
            // The device's time, within the timeline (it loops by itself).
            playback.set_position(std::min(t, playback.length_ns() - 1));
        } else {
            playback.advance(now - last);
        }
        last = now;
        if (playback.ended()) {
            return 0;
        }
        const bool overlay_due = overlay && !playback.paused() && now - overlay_drawn > 50'000'000;
        if (stale || overlay_due || playback.frame() != shown) {
            window.draw(index, playback, overlay);
            shown = playback.frame();
            stale = false;
            overlay_drawn = now;
        }
    }
}

int run(const std::vector<std::string>& args)
{
    if (wants_help(args)) {
        print_help();
        return 0;
    }
    Options o;
    std::vector<std::string> rest = args;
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
    if (index.stopped() != flc::Result::OK) {
        std::fprintf(stderr, "fli play: %s: frame %zu of %u: %s; frames 1 to %zu play\n",
                     o.path.c_str(), index.frames() + 1,
                     std::max<unsigned>(index.header().frames, 1),
                     flc::result_text(index.stopped()), index.frames());
    }
    viewer::VoiceSamples voice;
    if (!o.voice.empty()) {
        if (std::string why = load_voice(o, voice); !why.empty()) {
            return fail(why);
        }
    }
    return play(o, index, o.voice.empty() ? nullptr : &voice);
}

const FliCommandRegistration registration{
    {"play", USAGE, "a window that plays, pauses, steps and seeks an animation (and voice)", run}};

} // namespace

} // namespace tandemix::fli
