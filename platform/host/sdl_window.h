// SPDX-License-Identifier: MIT
// The real display host: an SDL2 window for mode 13h, on the program's own
// (main) thread. The window is made, hidden, when the machine boots (`start`),
// so that connecting to the window system happens before any sound plays;
// mode 13h shows it and text mode hides it again. At every retrace it is
// given display memory and the colour registers, and when they differ from
// what it shows (or the window was exposed or resized) it draws them into the
// window's own surface: the largest 4:3 picture that fits, nearest-neighbour
// scaled, black around it. The window surface (shared memory on X11) costs
// one pass over the window's pixels a picture, where a renderer on a
// software GL pays for a scaled texture draw many times over; presenting is
// not paced by the display's vertical sync.
//
// A window counts only on a real video driver (x11, wayland, kmsdrm) or on
// the one that SDL_VIDEODRIVER names: SDL falls back to its offscreen driver
// silently when no window system answers, and mode 13h must then fail.
// Closing the window ends the program at once with EXIT_WINDOW_CLOSED, after
// the release actions (terminal, audio, this window); so does losing it: an
// X protocol error or a lost connection to the X server (the window killed,
// the server gone), with no message of the X library.
//
// Alt+Enter and F11 typed in the window toggle full screen (the desktop's
// size) and never reach the program.
#pragma once

#include "platform/bios/bios_keyboard.h"
#include "platform/machine/machine.h"
#include "platform/video/display.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct SDL_Window;

namespace tandemix::platform {

class Shutdown;

// The BIOS scan code of an SDL scancode, or 0 for keys the BIOS keyboard
// does not know.
std::uint8_t scan_code_of_sdl(int sdl_scancode);
// The BIOS shift-state bits of SDL's modifier state.
std::uint8_t shift_state_of_sdl(int sdl_modifiers);

class SdlWindow final : public DisplayHost, public Device {
public:
    // A window titled `title`, made by `start`; while it exists, a release
    // action of `shutdown` destroys it if the program ends early, and closing
    // or losing it ends the program through `shutdown`.
    SdlWindow(Shutdown& shutdown, std::string title);
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // Keys typed in the window go to `keyboard`, which also asks the window
    // for its events whenever the program uses a keyboard service.
    void attach_keyboard(BiosKeyboard& keyboard);

    // Starts SDL's video and makes the window, hidden; false (and mode 13h
    // then fails) when no window system counts.
    bool start();

    bool open_vga() override;
    void close_vga() override;
    void retrace(std::uint64_t first_frame, std::uint32_t count, const std::uint8_t* pixels,
                 const std::uint8_t* dac) override;

    // Handles the window's events: keys, full screen, exposure, closing.
    void pump();

    // The window system is gone: ends the program as a closed window does,
    // touching nothing of the window. For the X library's error handlers.
    [[noreturn]] void lost();

    static constexpr int WINDOW_WIDTH = 640;
    static constexpr int WINDOW_HEIGHT = 480;

private:
    void destroy();
    void draw();
    void toggle_full_screen();

    Shutdown& shutdown_;
    std::string title_;
    BiosKeyboard* keyboard_ = nullptr;
    SDL_Window* window_ = nullptr;
    int release_id_ = 0;
    bool started_ = false;
    bool shown_ = false;
    bool stale_ = true;
    bool lost_ = false;
    std::vector<std::uint8_t> shown_pixels_;
    std::array<std::uint8_t, VGA_DAC_BYTES> shown_dac_{};
    std::vector<int> column_; // the source column of each picture column
};

} // namespace tandemix::platform
