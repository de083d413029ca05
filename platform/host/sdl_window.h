// The real display host: an SDL2 window for mode 13h, on the program's own
// (main) thread. It opens when mode 13h is set and closes when text mode
// comes back. At every retrace it is given display memory and the colour
// registers, and draws them scaled to a 4:3 picture with nearest-neighbour
// scaling when they differ from what it shows (or the window was exposed);
// presenting is not paced by the display's vertical sync.
//
// A window counts only on a real video driver (x11, wayland, kmsdrm) or on
// the one that SDL_VIDEODRIVER names: SDL falls back to its offscreen driver
// silently when no window system answers, and mode 13h must then fail.
// Closing the window ends the program at once with EXIT_WINDOW_CLOSED, after
// the release actions (terminal, audio, this window).
#pragma once

#include "platform/bios/bios_keyboard.h"
#include "platform/machine/machine.h"
#include "platform/video/display.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Rect;

namespace tandemix::platform {

class Shutdown;

// The BIOS scan code of an SDL scancode, or 0 for keys the BIOS keyboard
// does not know.
std::uint8_t scan_code_of_sdl(int sdl_scancode);
// The BIOS shift-state bits of SDL's modifier state.
std::uint8_t shift_state_of_sdl(int sdl_modifiers);

class SdlWindow final : public DisplayHost, public Device {
public:
    // A window titled `title`; while it is open, a release action of
    // `shutdown` closes it if the program ends early, and closing it ends the
    // program through `shutdown`.
    SdlWindow(Shutdown& shutdown, std::string title);
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // Keys typed in the window go to `keyboard`, which also asks the window
    // for its events whenever the program uses a keyboard service.
    void attach_keyboard(BiosKeyboard& keyboard);

    bool open_vga() override;
    void close_vga() override;
    void retrace(std::uint64_t first_frame, std::uint32_t count, const std::uint8_t* pixels,
                 const std::uint8_t* dac) override;

    // Handles the window's events: keys, exposure, closing.
    void pump();

    static constexpr int WINDOW_WIDTH = 640;
    static constexpr int WINDOW_HEIGHT = 480;

private:
    void close();
    void draw();
    // The picture scaled to `picture` by nearest neighbour into a texture of
    // that size, for software renderers, whose own scaled copy costs many
    // times more; false when that texture cannot be had.
    bool draw_prescaled(const SDL_Rect& picture);

    Shutdown& shutdown_;
    std::string title_;
    BiosKeyboard* keyboard_ = nullptr;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    bool software_ = false;         // the renderer draws on the host's processor
    SDL_Texture* scaled_ = nullptr; // software renderers: the picture at window size
    int scaled_width_ = 0;
    int scaled_height_ = 0;
    std::vector<std::uint32_t> scaled_argb_;
    int release_id_ = 0;
    bool video_started_ = false;
    bool stale_ = true;
    std::vector<std::uint8_t> shown_pixels_;
    std::array<std::uint8_t, VGA_DAC_BYTES> shown_dac_{};
    std::vector<std::uint32_t> argb_;
};

} // namespace tandemix::platform
