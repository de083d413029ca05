// SPDX-License-Identifier: MIT
// Writes a two-second FLI animation: a bar sweeping over a colour gradient.
#include "anim/fli.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/screen.h"
#include "write/writer.h"

#include <cstdio>
#include <cstring>
#include <memory>

using namespace tandemix;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_sweep_on_machine OUT.fli\n");
        return 2;
    }
    // The library runs on a machine of its own; this one keeps no time.
    platform::Machine machine({}, std::make_unique<platform::VirtualClock>());
    platform::Machine::Scope scope(machine);

    // Names, headers and screens live in the machine's memory.
    FarPtr name = mem_alloc_text(argv[1]);
    FarPtr header = mem_alloc(sizeof(AnimHeader));
    FarPtr screens[2] = {scr_alloc_frame(), scr_alloc_frame()};
    FarPtr work = scr_alloc_frame();

    std::int16_t file = anim_create(name, header, 4); // 4 x 13.95 ms a frame
    if (file < 0) {
        std::fprintf(stderr, "%s\n", std::string(far_text(anim_result_text(file))).c_str());
        return 1;
    }
    FarPtr previous = FAR_NULL;
    for (int f = 0; f < 36; ++f) {
        const Screen* s = far_record<Screen>(screens[f % 2]);
        std::uint8_t* pixels = far_bytes(s->pixels, SCREEN_PIXELS);
        std::uint8_t* palette = far_bytes(s->palette, PALETTE_BYTES);
        for (int i = 0; i < 256; ++i) { // a blue-to-red ramp, 6 bits a colour
            palette[3 * i] = static_cast<std::uint8_t>(i / 4);
            palette[3 * i + 1] = 0;
            palette[3 * i + 2] = static_cast<std::uint8_t>(63 - i / 4);
        }
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 320; ++x) {
                bool bar = x >= f * 9 && x < f * 9 + 20;
                pixels[y * 320 + x] = static_cast<std::uint8_t>(bar ? 255 : x * 255 / 319);
            }
        }
        ResultCode result = anim_write_frame(file, header, screens[f % 2], previous);
        if (result != RC_OK) {
            std::fprintf(stderr, "%s\n", std::string(far_text(anim_result_text(result))).c_str());
            return 1;
        }
        previous = screens[f % 2];
    }
    ResultCode result = anim_finish(file, header, previous, work); // adds the ring frame
    sys_close(file);
    std::printf("%s: %s\n", argv[1], std::string(far_text(anim_result_text(result))).c_str());
    return result == RC_OK ? 0 : 1;
}
