// SPDX-License-Identifier: MIT
// Writes a two-frame FLI file with the library's writer, reads it back with
// its reader and compares the pixels and colours of both frames.
#include "anim/fli.h"
#include "anim/reader.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/screen.h"
#include "write/writer.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

using namespace tandemix;

// Fills two screens with computed patterns, writes them as an FLI file, finishes and closes it,
// then opens it again and compares each decoded frame with the screen it was written from. The
// screens and the file calls are used while the machine's scope is in place, so the machine is set
// up first. The exit status is 2 for a wrong argument count, 1 for a step that fails or a frame
// that differs, and 0 otherwise.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: round_trip FILE.fli\n");
        return 2;
    }
    platform::Machine machine(platform::MachineConfig{},
                              std::make_unique<platform::VirtualClock>());
    platform::Machine::Scope scope(machine);
    std::string path = argv[1];
    FarPtr name = mem_alloc_text(path);

    FarPtr frames[2] = {scr_alloc_frame(), scr_alloc_frame()};
    for (int f = 0; f < 2; ++f) {
        const Screen* s = far_record<Screen>(frames[f]);
        std::uint8_t* pixels = far_bytes(s->pixels, SCREEN_PIXELS);
        std::uint8_t* palette = far_bytes(s->palette, PALETTE_BYTES);
        for (int i = 0; i < SCREEN_PIXELS; ++i) {
            // Row plus column, moved by 40 in the second frame and wrapped to a byte: row 10,
            // column 300 gives 310 & 0xFF = 54 in the first frame and 94 in the second.
            pixels[i] = static_cast<std::uint8_t>((i / 320 + i % 320 + 40 * f) & 0xFF);
        }
        for (int i = 0; i < PALETTE_BYTES; ++i) {
            // Kept within 0 to 63, the range of a VGA colour component.
            palette[i] = static_cast<std::uint8_t>((i + 7 * f) % 64);
        }
    }
    FarPtr header = mem_alloc(sizeof(AnimHeader));
    std::int16_t handle = anim_create(name, header, 5);
    // The first frame has no predecessor, hence FAR_NULL; the second is given the first. The chain
    // stops at the first failure, so no frame is written on a bad handle.
    if (handle <= 0 || anim_write_frame(handle, header, frames[0], FAR_NULL) != RC_OK ||
        anim_write_frame(handle, header, frames[1], frames[0]) != RC_OK) {
        std::fprintf(stderr, "round_trip: writing %s failed\n", path.c_str());
        return 1;
    }
    FarPtr work = scr_alloc_frame();
    if (anim_finish(handle, header, frames[1], work) != RC_OK) {
        std::fprintf(stderr, "round_trip: finishing %s failed\n", path.c_str());
        return 1;
    }
    sys_close(handle);

    std::int16_t reading = anim_open(name, header);
    if (reading <= 0) {
        std::fprintf(stderr, "round_trip: %s does not open\n", path.c_str());
        return 1;
    }
    // One screen takes both reads and is not cleared between them, so the second frame is decoded
    // over the first.
    FarPtr back = scr_alloc_frame();
    for (int f = 0; f < 2; ++f) {
        if (anim_read_frame(reading, back, 0) != RC_OK) {
            std::fprintf(stderr, "round_trip: frame %d does not read\n", f + 1);
            return 1;
        }
        const Screen* got = far_record<Screen>(back);
        const Screen* want = far_record<Screen>(frames[f]);
        if (std::memcmp(far_bytes(got->pixels, SCREEN_PIXELS),
                        far_bytes(want->pixels, SCREEN_PIXELS), SCREEN_PIXELS) != 0 ||
            std::memcmp(far_bytes(got->palette, PALETTE_BYTES),
                        far_bytes(want->palette, PALETTE_BYTES), PALETTE_BYTES) != 0) {
            std::fprintf(stderr, "round_trip: frame %d differs\n", f + 1);
            return 1;
        }
    }
    sys_close(reading);
    std::printf("round_trip: %s written and read back, 2 frames\n", path.c_str());
    return 0;
}
