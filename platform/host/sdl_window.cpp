#include "platform/host/sdl_window.h"

#include "platform/host/quiet_stderr.h"

#include "platform/machine/shutdown.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// The session bus library that SDL's video starts keeps a buffer to the end;
// a leak check under AddressSanitizer leaves it out.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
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

SdlWindow::SdlWindow(Shutdown& shutdown, std::string title)
    : shutdown_(shutdown), title_(std::move(title))
{
    // Signals stay the program's, for every part of SDL started after this
    // (the audio device too): SDL would turn SIGINT and SIGTERM into a quit
    // event, which reads as a closed window.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
}

SdlWindow::~SdlWindow()
{
    close();
}

void SdlWindow::attach_keyboard(BiosKeyboard& keyboard)
{
    keyboard_ = &keyboard;
    keyboard.add_source([this] { pump(); });
}

bool SdlWindow::open_vga()
{
    if (window_ != nullptr) {
        return true;
    }
    if (!video_started_) {
        int init = 0;
        {
            QuietStandardError quiet; // the drivers that do not answer say so there
            init = SDL_InitSubSystem(SDL_INIT_VIDEO);
        }
        if (init != 0) {
            return false;
        }
        if (!driver_counts(SDL_GetCurrentVideoDriver())) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            return false;
        }
        // Started once, SDL's video stays until the program ends: quitting it
        // unloads X11's modules, whose allocations a leak checker then cannot
        // tell from the program's own; the host takes everything back at exit.
        video_started_ = true;
    }
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    window_ = SDL_CreateWindow(title_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               WINDOW_WIDTH, WINDOW_HEIGHT, SDL_WINDOW_RESIZABLE);
    if (window_ != nullptr) {
        renderer_ = SDL_CreateRenderer(window_, -1, 0);
    }
    SDL_RendererInfo info{};
    software_ = renderer_ != nullptr && SDL_GetRendererInfo(renderer_, &info) == 0 &&
                (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    if (renderer_ != nullptr) {
        texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                     SDL_TEXTUREACCESS_STREAMING, VGA_WIDTH, VGA_HEIGHT);
    }
    if (texture_ == nullptr || SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest) != 0) {
        close();
        return false;
    }
    release_id_ = shutdown_.add_release([this] { close(); });
    shown_pixels_.assign(VGA_PIXEL_BYTES, 0);
    shown_dac_.fill(0);
    argb_.assign(VGA_PIXEL_BYTES, 0);
    stale_ = true;
    return true;
}

void SdlWindow::close_vga()
{
    close();
}

void SdlWindow::close()
{
    if (release_id_ != 0) {
        shutdown_.remove_release(release_id_);
        release_id_ = 0;
    }
    if (texture_ != nullptr) {
        SDL_DestroyTexture(texture_);
        texture_ = nullptr;
    }
    if (scaled_ != nullptr) {
        SDL_DestroyTexture(scaled_);
        scaled_ = nullptr;
        scaled_width_ = 0;
        scaled_height_ = 0;
    }
    if (renderer_ != nullptr) {
        SDL_DestroyRenderer(renderer_);
        renderer_ = nullptr;
    }
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
        window_ = nullptr;
    }
}

void SdlWindow::retrace(std::uint64_t, std::uint32_t, const std::uint8_t* pixels,
                        const std::uint8_t* dac)
{
    if (window_ == nullptr) {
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
    // 6-bit colour values to 8 bits: 63 becomes 255, 0 stays 0.
    std::array<std::uint32_t, 256> lookup{};
    for (std::size_t i = 0; i < 256; ++i) {
        auto level = [&](std::size_t c) {
            std::uint32_t v = shown_dac_[i * 3 + c] & 0x3Fu;
            return (v << 2) | (v >> 4);
        };
        lookup[i] = 0xFF000000u | (level(0) << 16) | (level(1) << 8) | level(2);
    }
    for (std::size_t i = 0; i < VGA_PIXEL_BYTES; ++i) {
        argb_[i] = lookup[shown_pixels_[i]];
    }
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    // The largest 4:3 picture that fits, centred; black around it.
    SDL_Rect picture{0, 0, width, height};
    if (width * 3 > height * 4) {
        picture.w = height * 4 / 3;
        picture.x = (width - picture.w) / 2;
    } else {
        picture.h = width * 3 / 4;
        picture.y = (height - picture.h) / 2;
    }
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    if (!software_ || !draw_prescaled(picture)) {
        SDL_UpdateTexture(texture_, nullptr, argb_.data(), VGA_WIDTH * 4);
        SDL_RenderCopy(renderer_, texture_, nullptr, &picture);
    }
    SDL_RenderPresent(renderer_);
    stale_ = false;
}

bool SdlWindow::draw_prescaled(const SDL_Rect& picture)
{
    if (picture.w <= 0 || picture.h <= 0) {
        return false;
    }
    if (scaled_ == nullptr || scaled_width_ != picture.w || scaled_height_ != picture.h) {
        if (scaled_ != nullptr) {
            SDL_DestroyTexture(scaled_);
        }
        scaled_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                    SDL_TEXTUREACCESS_STREAMING, picture.w, picture.h);
        if (scaled_ == nullptr) {
            scaled_width_ = 0;
            scaled_height_ = 0;
            return false;
        }
        scaled_width_ = picture.w;
        scaled_height_ = picture.h;
        scaled_argb_.assign(
            static_cast<std::size_t>(picture.w) * static_cast<std::size_t>(picture.h), 0);
    }
    // Nearest neighbour: output pixel (x, y) shows source pixel (x * 320 / w,
    // y * 200 / h); output rows of the same source row are copies.
    auto w = static_cast<std::size_t>(picture.w);
    auto h = static_cast<std::size_t>(picture.h);
    std::vector<std::size_t> column(w);
    for (std::size_t x = 0; x < w; ++x) {
        column[x] = x * VGA_WIDTH / w;
    }
    std::size_t previous_row = VGA_HEIGHT;
    for (std::size_t y = 0; y < h; ++y) {
        std::size_t row = y * VGA_HEIGHT / h;
        std::uint32_t* out = scaled_argb_.data() + y * w;
        if (row == previous_row) {
            std::copy(out - w, out, out);
            continue;
        }
        const std::uint32_t* in = argb_.data() + row * VGA_WIDTH;
        for (std::size_t x = 0; x < w; ++x) {
            out[x] = in[column[x]];
        }
        previous_row = row;
    }
    SDL_UpdateTexture(scaled_, nullptr, scaled_argb_.data(), picture.w * 4);
    return SDL_RenderCopy(renderer_, scaled_, nullptr, &picture) == 0;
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
        case SDL_KEYDOWN:
            if (keyboard_ != nullptr) {
                std::uint8_t shift = shift_state_of_sdl(event.key.keysym.mod);
                keyboard_->set_shift_state(shift);
                std::uint16_t key =
                    bios_key_for_scan(scan_code_of_sdl(event.key.keysym.scancode), shift);
                if (key != 0) {
                    keyboard_->press(key);
                }
            }
            break;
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
