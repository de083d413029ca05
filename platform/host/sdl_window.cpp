// SPDX-License-Identifier: MIT
#include "platform/host/sdl_window.h"

#include "platform/host/quiet_stderr.h"

#include "platform/machine/shutdown.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <strings.h>

// The session bus library that SDL's video starts keeps a buffer to the end,
// and so does the X library for a title that is not plain ASCII (its text
// conversion); a leak check under AddressSanitizer leaves them out.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\nleak:libX11.so\n";
}

namespace tandemix::platform {

namespace {

bool driver_counts(const char* driver)
{
    if (driver == nullptr) {
        return false;
    }
    for (const char* real : {"x11", "wayland", "kmsdrm"}) {
        if (strcasecmp(driver, real) == 0) {
            return true;
        }
    }
    const char* named = std::getenv("SDL_VIDEODRIVER");
    return named != nullptr && strcasecmp(driver, named) == 0;
}

struct ScanPair {
    SDL_Scancode sdl;
    std::uint8_t bios;
};
constexpr ScanPair SCAN_CODES[] = {
    {SDL_SCANCODE_ESCAPE, 0x01},
    {SDL_SCANCODE_1, 0x02},
    {SDL_SCANCODE_2, 0x03},
    {SDL_SCANCODE_3, 0x04},
    {SDL_SCANCODE_4, 0x05},
    {SDL_SCANCODE_5, 0x06},
    {SDL_SCANCODE_6, 0x07},
    {SDL_SCANCODE_7, 0x08},
    {SDL_SCANCODE_8, 0x09},
    {SDL_SCANCODE_9, 0x0A},
    {SDL_SCANCODE_0, 0x0B},
    {SDL_SCANCODE_MINUS, 0x0C},
    {SDL_SCANCODE_EQUALS, 0x0D},
    {SDL_SCANCODE_BACKSPACE, 0x0E},
    {SDL_SCANCODE_TAB, 0x0F},
    {SDL_SCANCODE_Q, 0x10},
    {SDL_SCANCODE_W, 0x11},
    {SDL_SCANCODE_E, 0x12},
    {SDL_SCANCODE_R, 0x13},
    {SDL_SCANCODE_T, 0x14},
    {SDL_SCANCODE_Y, 0x15},
    {SDL_SCANCODE_U, 0x16},
    {SDL_SCANCODE_I, 0x17},
    {SDL_SCANCODE_O, 0x18},
    {SDL_SCANCODE_P, 0x19},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B},
    {SDL_SCANCODE_RETURN, 0x1C},
    {SDL_SCANCODE_KP_ENTER, 0x1C},
    {SDL_SCANCODE_A, 0x1E},
    {SDL_SCANCODE_S, 0x1F},
    {SDL_SCANCODE_D, 0x20},
    {SDL_SCANCODE_F, 0x21},
    {SDL_SCANCODE_G, 0x22},
    {SDL_SCANCODE_H, 0x23},
    {SDL_SCANCODE_J, 0x24},
    {SDL_SCANCODE_K, 0x25},
    {SDL_SCANCODE_L, 0x26},
    {SDL_SCANCODE_SEMICOLON, 0x27},
    {SDL_SCANCODE_APOSTROPHE, 0x28},
    {SDL_SCANCODE_GRAVE, 0x29},
    {SDL_SCANCODE_BACKSLASH, 0x2B},
    {SDL_SCANCODE_Z, 0x2C},
    {SDL_SCANCODE_X, 0x2D},
    {SDL_SCANCODE_C, 0x2E},
    {SDL_SCANCODE_V, 0x2F},
    {SDL_SCANCODE_B, 0x30},
    {SDL_SCANCODE_N, 0x31},
    {SDL_SCANCODE_M, 0x32},
    {SDL_SCANCODE_COMMA, 0x33},
    {SDL_SCANCODE_PERIOD, 0x34},
    {SDL_SCANCODE_SLASH, 0x35},
    {SDL_SCANCODE_SPACE, 0x39},
    {SDL_SCANCODE_F1, 0x3B},
    {SDL_SCANCODE_F2, 0x3C},
    {SDL_SCANCODE_F3, 0x3D},
    {SDL_SCANCODE_F4, 0x3E},
    {SDL_SCANCODE_F5, 0x3F},
    {SDL_SCANCODE_F6, 0x40},
    {SDL_SCANCODE_F7, 0x41},
    {SDL_SCANCODE_F8, 0x42},
    {SDL_SCANCODE_F9, 0x43},
    {SDL_SCANCODE_F10, 0x44},
    {SDL_SCANCODE_HOME, 0x47},
    {SDL_SCANCODE_UP, 0x48},
    {SDL_SCANCODE_PAGEUP, 0x49},
    {SDL_SCANCODE_LEFT, 0x4B},
    {SDL_SCANCODE_RIGHT, 0x4D},
    {SDL_SCANCODE_END, 0x4F},
    {SDL_SCANCODE_DOWN, 0x50},
    {SDL_SCANCODE_PAGEDOWN, 0x51},
    {SDL_SCANCODE_INSERT, 0x52},
    {SDL_SCANCODE_DELETE, 0x53},
};

} // namespace

std::uint8_t scan_code_of_sdl(int sdl_scancode)
{
    for (const ScanPair& pair : SCAN_CODES) {
        if (pair.sdl == sdl_scancode) {
            return pair.bios;
        }
    }
    return 0;
}

std::uint8_t shift_state_of_sdl(int mod)
{
    std::uint8_t shift = 0;
    shift |= (mod & KMOD_RSHIFT) != 0 ? SHIFT_RIGHT : 0;
    shift |= (mod & KMOD_LSHIFT) != 0 ? SHIFT_LEFT : 0;
    shift |= (mod & KMOD_CTRL) != 0 ? SHIFT_CTRL : 0;
    shift |= (mod & KMOD_ALT) != 0 ? SHIFT_ALT : 0;
    shift |= (mod & KMOD_NUM) != 0 ? SHIFT_NUM_LOCK : 0;
    shift |= (mod & KMOD_CAPS) != 0 ? SHIFT_CAPS_LOCK : 0;
    return shift;
}

namespace {

// Xlib's handlers take no argument of ours: the window whose X connection
// they watch, and the handlers they replaced, put back when it goes.
using XErrorHandler = int (*)(void* display, void* event);
using XIoErrorHandler = int (*)(void* display);
SdlWindow* watched_window = nullptr;
XErrorHandler replaced_error_handler = nullptr;
XIoErrorHandler replaced_io_error_handler = nullptr;

int on_x_error(void*, void*)
{
    if (watched_window != nullptr) {
        watched_window->lost();
    }
    return 0;
}

// Must not return: Xlib ends the process with status 1 if it does.
int on_x_io_error(void*)
{
    if (watched_window != nullptr) {
        watched_window->lost();
    }
    std::_Exit(EXIT_WINDOW_CLOSED);
}

// The X library that SDL loaded, or null.
void* loaded_x_library()
{
    return dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
}

template <class F> F x_function(void* library, const char* name)
{
    return reinterpret_cast<F>(dlsym(library, name));
}

using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
using SetIoErrorHandler = XIoErrorHandler (*)(XIoErrorHandler);

void watch_x_connection(SdlWindow* window)
{
    void* x11 = loaded_x_library();
    if (x11 == nullptr) {
        return;
    }
    auto set_error = x_function<SetErrorHandler>(x11, "XSetErrorHandler");
    auto set_io_error = x_function<SetIoErrorHandler>(x11, "XSetIOErrorHandler");
    if (set_error != nullptr && set_io_error != nullptr) {
        watched_window = window;
        replaced_error_handler = set_error(on_x_error);
        replaced_io_error_handler = set_io_error(on_x_io_error);
    }
    dlclose(x11); // SDL's own reference keeps the library loaded
}

void unwatch_x_connection(SdlWindow* window)
{
    if (watched_window != window) {
        return;
    }
    watched_window = nullptr;
    void* x11 = loaded_x_library();
    if (x11 == nullptr) {
        return;
    }
    auto set_error = x_function<SetErrorHandler>(x11, "XSetErrorHandler");
    auto set_io_error = x_function<SetIoErrorHandler>(x11, "XSetIOErrorHandler");
    if (set_error != nullptr && set_io_error != nullptr) {
        set_error(replaced_error_handler);
        set_io_error(replaced_io_error_handler);
    }
    dlclose(x11);
}

} // namespace

SdlWindow::SdlWindow(Shutdown& shutdown, std::string title)
    : shutdown_(shutdown), title_(std::move(title))
{
    // Signals stay the program's, for every part of SDL started after this
    // (the audio device too): SDL would turn SIGINT and SIGTERM into a quit
    // event, which reads as a closed window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window surface is the window system's own (shared memory on X11),
    // not a texture that SDL draws through a GL renderer: on a software GL
    // that costs several times the drawing itself.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
}

SdlWindow::~SdlWindow()
{
    destroy();
}

void SdlWindow::attach_keyboard(BiosKeyboard& keyboard)
{
    keyboard_ = &keyboard;
    keyboard.add_source([this] { pump(); });
}

bool SdlWindow::start()
{
    if (started_) {
        return window_ != nullptr;
    }
    started_ = true;
    int init = 0;
    {
        QuietStandardError quiet; // the drivers that do not answer say so there
        init = SDL_InitSubSystem(SDL_INIT_VIDEO);
    }
    if (init != 0) {
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver_counts(driver)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    // Started once, SDL's video stays until the program ends: quitting it
    // unloads X11's modules, whose allocations a leak checker then cannot
    // tell from the program's own; the host takes everything back at exit.
    window_ =
        SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         WINDOW_WIDTH, WINDOW_HEIGHT, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
    if (window_ == nullptr) {
        return false;
    }
    // Its surface now too (on X11 a shared-memory image): nothing of the
    // window system is left to set up when the picture first shows.
    if (SDL_GetWindowSurface(window_) == nullptr) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        return false;
    }
    if (strcasecmp(driver, "x11") == 0) {
        watch_x_connection(this);
    }
    release_id_ = shutdown_.add_release([this] { destroy(); });
    return true;
}

bool SdlWindow::open_vga()
{
    if (!start()) {
        return false;
    }
    SDL_ShowWindow(window_);
    shown_ = true;
    shown_pixels_.assign(VGA_PIXEL_BYTES, 0);
    shown_dac_.fill(0);
    stale_ = true;
    return true;
}

void SdlWindow::close_vga()
{
    if (window_ != nullptr && shown_) {
        SDL_HideWindow(window_);
    }
    shown_ = false;
}

void SdlWindow::destroy()
{
    if (release_id_ != 0) {
        shutdown_.remove_release(release_id_);
        release_id_ = 0;
    }
    if (window_ != nullptr && !lost_) {
        unwatch_x_connection(this);
        SDL_DestroyWindow(window_);
    }
    window_ = nullptr;
    shown_ = false;
}

void SdlWindow::lost()
{
    // Any further call on the connection would fail again, or never return.
    lost_ = true;
    watched_window = nullptr;
    shutdown_.exit_now(EXIT_WINDOW_CLOSED);
}

void SdlWindow::retrace(std::uint64_t, std::uint32_t, const std::uint8_t* pixels,
                        const std::uint8_t* dac)
{
    if (window_ == nullptr || !shown_) {
        return;
    }
    if (stale_ || std::memcmp(shown_pixels_.data(), pixels, VGA_PIXEL_BYTES) != 0 ||
        std::memcmp(shown_dac_.data(), dac, VGA_DAC_BYTES) != 0) {
        std::memcpy(shown_pixels_.data(), pixels, VGA_PIXEL_BYTES);
        std::memcpy(shown_dac_.data(), dac, VGA_DAC_BYTES);
        draw();
    }
    pump();
}

void SdlWindow::draw()
{
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr || surface->w <= 0 || surface->h <= 0) {
        return;
    }
    // The surface's own format when it has 32-bit pixels (X11, SDL's dummy
    // driver), else a 32-bit copy blitted onto it.
    SDL_Surface* target = surface;
    SDL_Surface* staging = nullptr;
    if (surface->format->BytesPerPixel != 4) {
        staging =
            SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (staging == nullptr) {
            return;
        }
        target = staging;
    }
    // 6-bit colour values to 8 bits: 63 becomes 255, 0 stays 0.
    std::array<std::uint32_t, 256> lookup{};
    for (std::size_t i = 0; i < 256; ++i) {
        auto level = [&](std::size_t c) {
            unsigned v = shown_dac_[i * 3 + c] & 0x3Fu;
            return static_cast<std::uint8_t>((v << 2) | (v >> 4));
        };
        lookup[i] = SDL_MapRGB(target->format, level(0), level(1), level(2));
    }
    int width = target->w;
    int height = target->h;
    // The largest 4:3 picture that fits, centred; black around it.
    SDL_Rect picture{0, 0, width, height};
    if (width * 3 > height * 4) {
        picture.w = height * 4 / 3;
        picture.x = (width - picture.w) / 2;
    } else {
        picture.h = width * 3 / 4;
        picture.y = (height - picture.h) / 2;
    }
    if (stale_) {
        SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    }
    if (picture.w > 0 && picture.h > 0 && (!SDL_MUSTLOCK(target) || SDL_LockSurface(target) == 0)) {
        // Nearest neighbour: picture pixel (x, y) shows source pixel
        // (x * 320 / w, y * 200 / h); rows of the same source row are copies.
        auto w = static_cast<std::size_t>(picture.w);
        column_.resize(w);
        for (std::size_t x = 0; x < w; ++x) {
            column_[x] = static_cast<int>(x * VGA_WIDTH / w);
        }
        auto* base = static_cast<std::uint8_t*>(target->pixels);
        auto pitch = static_cast<std::size_t>(target->pitch);
        std::size_t previous_row = VGA_HEIGHT;
        std::uint32_t* previous_out = nullptr;
        for (int y = 0; y < picture.h; ++y) {
            std::size_t row =
                static_cast<std::size_t>(y) * VGA_HEIGHT / static_cast<std::size_t>(picture.h);
            auto* out = reinterpret_cast<std::uint32_t*>(
                            base + static_cast<std::size_t>(picture.y + y) * pitch) +
                        picture.x;
            if (row == previous_row) {
                std::memcpy(out, previous_out, w * 4);
                continue;
            }
            const std::uint8_t* in = shown_pixels_.data() + row * VGA_WIDTH;
            if (w % VGA_WIDTH == 0) {
                // A whole number of picture columns a pixel (640 wide: two).
                std::size_t times = w / VGA_WIDTH;
                for (std::size_t x = 0; x < VGA_WIDTH; ++x) {
                    std::uint32_t colour = lookup[in[x]];
                    for (std::size_t k = 0; k < times; ++k) {
                        out[x * times + k] = colour;
                    }
                }
            } else {
                for (std::size_t x = 0; x < w; ++x) {
                    out[x] = lookup[in[column_[x]]];
                }
            }
            previous_row = row;
            previous_out = out;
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
    stale_ = false;
}

void SdlWindow::toggle_full_screen()
{
    bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) ==
                SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    stale_ = true;
}

void SdlWindow::pump()
{
    if (window_ == nullptr) {
        return;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        switch (event.type) {
        case SDL_QUIT: shutdown_.exit_now(EXIT_WINDOW_CLOSED);
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                shutdown_.exit_now(EXIT_WINDOW_CLOSED);
            }
            stale_ = true; // exposed, resized, shown: draw again at the next retrace
            break;
        case SDL_KEYDOWN: {
            // The host's own keys: full screen, as emulators have it.
            SDL_Scancode scan = event.key.keysym.scancode;
            bool alt_enter = (scan == SDL_SCANCODE_RETURN || scan == SDL_SCANCODE_KP_ENTER) &&
                             (event.key.keysym.mod & KMOD_ALT) != 0;
            if (alt_enter || scan == SDL_SCANCODE_F11) {
                if (event.key.repeat == 0) {
                    toggle_full_screen();
                }
                break;
            }
            if (keyboard_ != nullptr) {
                std::uint8_t shift = shift_state_of_sdl(event.key.keysym.mod);
                keyboard_->set_shift_state(shift);
                std::uint16_t key = bios_key_for_scan(scan_code_of_sdl(scan), shift);
                if (key != 0) {
                    keyboard_->press(key);
                }
            }
            break;
        }
        case SDL_KEYUP:
            if (keyboard_ != nullptr) {
                keyboard_->set_shift_state(shift_state_of_sdl(event.key.keysym.mod));
            }
            break;
        default: break;
        }
    }
}

} // namespace tandemix::platform
