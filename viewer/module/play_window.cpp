// SPDX-License-Identifier: MIT
// The play window: the SDL2 window and sound device of `fli play`, built as
// a module of its own (libfli_play.so) that the tool loads only for that
// command, so that no other command loads SDL2 and the libraries behind it.
// The keys drive viewer::Playback; the picture is viewer::window_picture's;
// the sound plays the voice's samples from the playback's position.
#include "viewer/play_window.h"
#include "viewer/frame_index.h"
#include "viewer/overlay_text.h"
#include "viewer/play_keys.h"
#include "viewer/playback.h"
#include "viewer/voice_samples.h"
#include "viewer/window_picture.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tandemix::viewer {

namespace {

// Opens an SDL window and, given a voice, a sound device, then runs one loop that waits for
// events, turns keys into actions on a Playback, brings its clock forward and redraws when
// something changed. The clock has two sources: the sound device's progress while sound plays at
// speed 1, and the steady clock otherwise. SoundState is the data shared with SDL's audio thread,
// so once the device runs the loop touches it only under the device lock. The exported function at
// the end hands its arguments straight to play().
int fail(const std::string& text)
{
    std::fprintf(stderr, "fli play: %s\n", text.c_str());
    return 1;
}

// The sound device's side: the voice from a position, the window's side
// moving it under the device's lock.
struct SoundState {
    // Borrowed, not owned: the samples must outlive the open device, because the callback reads
    // them for each buffer.
    const VoiceSamples* voice = nullptr;
    std::size_t cursor = 0;  // the next byte to play
    bool loop = true;        // at the end: on from the start, or silence
    // Read together with stamp_ns: the pair says which byte the buffer began at and when, so the
    // window can work out a time between two callbacks.
    std::size_t started = 0; // the cursor when the last buffer began
    std::uint64_t stamp_ns = 0;
    std::uint64_t buffer_ns = 0;
    // Counted once for each callback that runs out of voice, so the first one counted may still
    // carry the voice's last bytes before its silence.
    int after_end = 0; // buffers of silence given after the end
    std::uint8_t silence = 0;
};

std::uint64_t now_ns()
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}

// SDL calls this on its own audio thread with the device locked, which is why the window's side
// needs no other mutex. It must fill all `length` bytes, with voice or with silence.
void fill_sound(void* user, Uint8* stream, int length)
{
    auto& s = *static_cast<SoundState*>(user);
    const auto& bytes = s.voice->bytes;
    auto want = static_cast<std::size_t>(length);
    // Noted before any copying, so that the pair describes the start of this buffer and not its
    // end.
    s.started = s.cursor;
    s.stamp_ns = now_ns();
    std::size_t done = 0;
    while (done < want) {
        // A voice shorter than the buffer can pass here several times in one call. The test for
        // empty bytes matters even when looping: with nothing to copy, `take` would stay 0 and the
        // loop would not finish.
        if (s.cursor >= bytes.size()) {
            if (!s.loop || bytes.empty()) {
                std::memset(stream + done, s.silence, want - done);
                ++s.after_end;
                return;
            }
            s.cursor = 0;
        }
        // With 4096 bytes wanted and 1000 left before the end, this takes 1000, and after the wrap
        // the next pass takes up to 3096 from the start.
        const std::size_t take = std::min(want - done, bytes.size() - s.cursor);
        std::memcpy(stream + done, bytes.data() + s.cursor, take);
        s.cursor += take;
        done += take;
    }
}

// Widths other than 8 and 16 count as 32-bit float, which fits read_wav() and SoundCapture: they
// set 8, 16 or 32.
SDL_AudioFormat sdl_format(int bits)
{
    return bits == 8 ? AUDIO_U8 : bits == 16 ? AUDIO_S16LSB : AUDIO_F32LSB;
}

// SDL's codes for the arrows and Home lie far above the character range, and key_of_char() has no
// case for Backspace or Escape, so these are named here first.
Key key_of(SDL_Keycode sym)
{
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
    // The range check keeps the cast to char from folding a large key code onto an unrelated
    // letter.
    return sym > 0 && sym < 128 ? key_of_char(static_cast<char>(sym)) : Key::other;
}

// Owns the SDL window, the sound device and the state its callback uses. open() gives SDL the
// address of sound_, so the object must stay where it is from then on.
class Window {
public:
    ~Window()
    {
        // The device closes first: that ends the callbacks into sound_ before the member goes
        // away. Handles still at 0 or null are skipped, so this also cleans up after an open()
        // that stopped halfway.
        if (audio_ != 0) {
            SDL_CloseAudioDevice(audio_);
        }
        if (window_ != nullptr) {
            SDL_DestroyWindow(window_);
        }
        SDL_Quit();
    }

    // Returns an empty string on success, else the reason for the user. A sound device that cannot
    // be opened is not a failure here: audio_ stays 0 and has_sound() tells play().
    std::string open(const PlayWindowOptions& o, const FrameIndex& index, const VoiceSamples* voice)
    {
        if (SDL_Init(SDL_INIT_VIDEO | (voice != nullptr ? SDL_INIT_AUDIO : 0u)) != 0) {
            return std::string("no window can be opened: ") + SDL_GetError();
        }
        int w = 0, h = 0;
        window_size(index.header().width, index.header().height, w, h);
        const std::string title = o.title;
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
                // SDL opens a device paused, so these fields are set before sound_at() starts the
                // callbacks.
                sound_.silence = have.silence;
                // One buffer's duration: 1024 sample frames at 44100 Hz last about 23.2 ms.
                sound_.buffer_ns = std::uint64_t{have.samples} * 1'000'000'000 /
                                   static_cast<std::uint64_t>(have.freq);
            }
        }
        return "";
    }

    bool has_sound() const { return audio_ != 0; }

    void toggle_fullscreen()
    {
        // The desktop full-screen flag contains the plain full-screen bit, so a nonzero result
        // means either kind.
        const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
        SDL_SetWindowFullscreen(window_, full ? 0u : Uint32{SDL_WINDOW_FULLSCREEN_DESKTOP});
    }

    // The sound device playing from time `t` (or stopped).
    void sound_at(const VoiceSamples& voice, bool playing, std::uint64_t t, bool loop)
    {
        if (audio_ == 0) {
            return;
        }
        // Cursor, start and stamp move as one under the lock, so a sound_time() before the next
        // callback already counts from `t`. Clearing after_end keeps an earlier end from closing
        // the window after a jump.
        SDL_LockAudioDevice(audio_);
        sound_.cursor = voice.offset_at(t);
        sound_.started = sound_.cursor;
        sound_.stamp_ns = now_ns();
        sound_.after_end = 0;
        sound_.loop = loop;
        SDL_UnlockAudioDevice(audio_);
        // Resumed only after the state is in place, so the first buffer comes from the new
        // position.
        SDL_PauseAudioDevice(audio_, playing ? 0 : 1);
    }

    // Changes the flag without moving the cursor, so the sound goes on unbroken.
    void set_sound_loop(bool loop)
    {
        SDL_LockAudioDevice(audio_);
        sound_.loop = loop;
        SDL_UnlockAudioDevice(audio_);
    }

    // The time that the sound device has reached, and whether it has played
    // out the end of a voice that does not loop.
    std::uint64_t sound_time(const VoiceSamples& voice, bool& over)
    {
        // The fields are copied under the lock so they belong to the same buffer; the arithmetic
        // then runs without holding up the callback.
        SDL_LockAudioDevice(audio_);
        const std::size_t started = sound_.started;
        const std::uint64_t stamp = sound_.stamp_ns;
        const std::uint64_t buffer = sound_.buffer_ns;
        // A second counted buffer means the device came back for more after the one that may have
        // held the voice's tail.
        over = sound_.after_end >= 2;
        SDL_UnlockAudioDevice(audio_);
        // Capped at one buffer, so a late callback holds the time instead of letting it run ahead.
        // With a buffer of 23.2 ms begun at 1.000 s, 10 ms later reads 1.010 s, and 40 ms later
        // reads 1.023 s.
        const std::uint64_t since = std::min(now_ns() - stamp, buffer);
        return std::min(voice.time_at(started) + since, voice.length_ns());
    }

    void draw(FrameIndex& index, const Playback& playback, bool overlay)
    {
        // Fetched anew for each draw, because SDL invalidates the window's surface when the window
        // is resized.
        SDL_Surface* surface = SDL_GetWindowSurface(window_);
        if (surface == nullptr || surface->w <= 0 || surface->h <= 0) {
            return;
        }
        SDL_Surface* target = surface;
        SDL_Surface* staging = nullptr;
        // The canvas writes 32-bit pixels in one layout. A window surface of another layout gets
        // its picture through a staging surface that SDL converts in the blit.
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
            // SDL gives the pitch in bytes and the canvas counts 32-bit pixels; a row may be
            // longer than the visible width.
            Canvas canvas{static_cast<std::uint32_t*>(target->pixels), target->w, target->h,
                          target->pitch / 4};
            const flc::Image& image = index.picture(playback.frame());
            draw_picture(image, fit_picture(image.width, image.height, target->w, target->h),
                         canvas);
            if (overlay) {
                draw_overlay(canvas, overlay_lines(index, playback), image);
            }
            if (SDL_MUSTLOCK(target)) {
                SDL_UnlockSurface(target);
            }
        }
        if (staging != nullptr) {
            // Comes after the unlock, since SDL does not blit a locked surface. The staging
            // surface is freed even if locking it failed.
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

// Returns 0 for a quit or a finished run and 1 when open() fails. The Window is a local, so each
// return also closes the device and the window.
int play(const PlayWindowOptions& o, FrameIndex& index, const VoiceSamples* voice)
{
    Window window;
    if (std::string why = window.open(o, index, voice); !why.empty()) {
        return fail(why);
    }
    const bool with_sound = voice != nullptr && window.has_sound();
    // The voice sets the timeline even when no sound device opened. Its length is raised to at
    // least 1 because Playback reads 0 as one pass of the frames.
    Playback playback(index.frames(), index.period_ns(),
                      voice != nullptr ? std::max<std::uint64_t>(voice->length_ns(), 1) : 0);
    playback.set_loop(!o.no_loop);
    playback.set_paused(o.paused);
    playback.set_speed_shift(o.speed_shift);
    playback.seek(static_cast<std::uint64_t>(o.start_s * 1e9));
    bool overlay = false;
    // The sound leads while it plays: at speed 1, not paused.
    auto sound_leads = [&] {
        return with_sound && !playback.paused() && playback.speed_shift() == 0;
    };
    // Remembers which clock is in charge, so that the device is repositioned only on a jump or a
    // change of lead, not on each key.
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
            // Timeline time is turned into real time: 10 ms ahead at speed 1/2 is a wait of 20 ms,
            // and at speed 2 it is 5 ms. The clamp to 1..20 ms avoids a zero wait and bounds a
            // long one.
            const std::uint64_t ahead = playback.next_change_ns() - playback.position_ns();
            const std::uint64_t real = ahead * playback.speed_den() / playback.speed_num();
            wait_ms = static_cast<int>(std::clamp<std::uint64_t>(real / 1'000'000, 1, 20));
        }
        SDL_Event event;
        bool any = SDL_WaitEventTimeout(&event, wait_ms) != 0;
        // Drains the whole queue before the clock moves, so a burst of key repeats costs one
        // redraw.
        while (any) {
            if (event.type == SDL_QUIT) {
                return 0;
            }
            if (event.type == SDL_WINDOWEVENT) {
                stale = true;
            }
            if (event.type == SDL_KEYDOWN) {
                const Action action = action_for(key_of(event.key.keysym.sym));
                if (action == Action::quit) {
                    return 0;
                }
                if (action == Action::toggle_fullscreen) {
                    window.toggle_fullscreen();
                } else if (action == Action::toggle_overlay) {
                    overlay = !overlay;
                }
                // Called for the window's own actions too; apply() leaves the clock alone for
                // those and returns false.
                const bool jumped = playback.apply(action);
                stale = true;
                if (with_sound) {
                    if (action == Action::toggle_loop) {
                        window.set_sound_loop(playback.looping());
                    }
                    const bool leads = sound_leads();
                    // Pausing or changing speed is no jump, yet it can change the lead: the device
                    // then stops, or starts again from the playback's position.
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
        // Updated in both branches, so when the steady clock takes over from the sound it adds
        // only the latest interval.
        last = now;
        if (playback.ended()) {
            return 0;
        }
        // The overlay shows milliseconds, so it is refreshed about every 50 ms even while the
        // frame stays the same.
        const bool overlay_due = overlay && !playback.paused() && now - overlay_drawn > 50'000'000;
        if (stale || overlay_due || playback.frame() != shown) {
            window.draw(index, playback, overlay);
            shown = playback.frame();
            stale = false;
            overlay_drawn = now;
        }
    }
}

} // namespace

} // namespace tandemix::viewer

// C linkage keeps the symbol spelled as in PLAY_WINDOW_ENTRY, and default visibility keeps it
// exported. The signature must stay in step with PlayWindowEntry, as a lookup by name checks no
// types.
extern "C" __attribute__((visibility("default"))) int
tandemix_fli_play_window(const tandemix::viewer::PlayWindowOptions& options,
                         tandemix::viewer::FrameIndex& index,
                         const tandemix::viewer::VoiceSamples* voice)
{
    return tandemix::viewer::play(options, index, voice);
}
