// SPDX-License-Identifier: MIT
// A small program of the test suite, run on the real machine: sets mode 13h,
// puts a known picture in display memory and the colour registers, says
// "shown", waits for a key and prints it (or, given a number, waits that many
// retraces instead), sets mode 3 and says "closed". Given a second argument,
// its window is titled as the player's is for an animation of that name.
//
//   window_probe [RETRACES|key [ANIMATION]]
//
// The picture: four quadrants of 160 x 100 pixels, red top left, green top
// right, blue bottom left, yellow bottom right, and a white square of 10 x 10
// pixels from (150, 95) to (159, 104) across their corner.
#include "platform/console/console.h"
#include "platform/host/boot.h"
#include "sys/screen.h"
#include "sys/services.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const int colours_key = 0;

constexpr std::uint8_t COLOURS[] = {
    0,  0,  0,  // 0 unused
    63, 0,  0,  // 1 red
    0,  63, 0,  // 2 green
    0,  0,  63, // 3 blue
    63, 63, 0,  // 4 yellow
    63, 63, 63, // 5 white
};

} // namespace

int main(int argc, char** argv)
{
    using namespace tandemix;
    auto m = platform::boot_real_machine(
        {}, platform::window_title("tandemix-probe", argc > 2 ? argv[2] : nullptr));
    platform::Machine::Scope scope(*m);
    scr_set_mode(MODE_VGA);
    if (scr_get_mode() != MODE_VGA) {
        m->console().write("no display\n");
        return 2;
    }
    std::uint8_t* pixels = far_bytes(ptr_make(0, platform::VGA_SEGMENT), SCREEN_PIXELS);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            int colour = (y < 100 ? 1 : 3) + (x < 160 ? 0 : 1);
            if (x >= 150 && x < 160 && y >= 95 && y < 105) {
                colour = 5;
            }
            pixels[y * 320 + x] = static_cast<std::uint8_t>(colour);
        }
    }
    FarPtr rgb = far_static(&colours_key, sizeof COLOURS, [](std::uint8_t* bytes) {
        std::memcpy(bytes, COLOURS, sizeof COLOURS);
    });
    scr_set_colors(0, 6, rgb);
    scr_wait_retrace_start();
    scr_wait_retrace_end();
    m->console().write("shown\n");
    if (argc > 1 && std::strcmp(argv[1], "key") != 0) {
        for (long n = std::strtol(argv[1], nullptr, 10); n > 0; --n) {
            scr_wait_retrace_start();
            scr_wait_retrace_end();
        }
    } else {
        std::uint16_t key = kbd_wait_key();
        char line[32];
        std::snprintf(line, sizeof line, "key %04X\n", key);
        m->console().write(line);
    }
    scr_set_mode(MODE_TEXT);
    m->console().write(scr_get_mode() == MODE_TEXT ? "closed\n" : "still open\n");
    return 0;
}
