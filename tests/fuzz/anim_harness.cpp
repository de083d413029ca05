// SPDX-License-Identifier: MIT
#include "tests/fuzz/anim_harness.h"

#include "anim/fli.h"
#include "anim/reader.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/machine/machine.h"
#include "sys/dos.h"
#include "sys/screen.h"
#include "tests/fuzz/inputs.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace tandemix::fuzz {

namespace {

constexpr std::uint8_t GUARD = 0xA5;
constexpr std::uint32_t IMAGE_BLOCK = 0x10000;
constexpr std::uint32_t PALETTE_BLOCK = 1024;

FarPtr dos_block(platform::Machine& m, std::uint32_t bytes)
{
    std::uint16_t largest = 0;
    std::uint16_t segment =
        m.dos_memory().allocate(static_cast<std::uint16_t>((bytes + 15) / 16), largest);
    return ptr_make(0, segment);
}

bool guarded(const std::uint8_t* bytes, std::uint32_t from, std::uint32_t to)
{
    for (std::uint32_t i = from; i < to; ++i) {
        if (bytes[i] != GUARD)
            return false;
    }
    return true;
}

// Reads every frame of the open file onto `screen`; "" or the fault.
std::string read_all(FarPtr path, FarPtr screen, std::uint16_t to_display,
                     const std::uint8_t* image, std::uint32_t image_end,
                     const std::uint8_t* palette, platform::Machine& m)
{
    std::size_t blocks = m.dos_memory().blocks_in_use();
    LocalRecord<AnimHeader> header;
    ResultCode handle = anim_open(path, header.far());
    if (handle < 0) {
        return m.dos().open_files() == 0 ? "" : "anim_open failed and left the file open";
    }
    // Every successful read moves on by 16 bytes at least, so this ends.
    for (int frame = 0;; ++frame) {
        ResultCode r = anim_read_frame(handle, screen, to_display);
        if (!guarded(image, 64000, image_end)) {
            return "frame " + std::to_string(frame) + " wrote past the image";
        }
        if (palette != nullptr && !guarded(palette, 768, PALETTE_BLOCK)) {
            return "frame " + std::to_string(frame) + " wrote past the palette";
        }
        if (m.dos_memory().blocks_in_use() != blocks) {
            return "frame " + std::to_string(frame) + " left a block allocated";
        }
        if (r != RC_OK) {
            break;
        }
    }
    sys_close(handle);
    return m.dos().open_files() == 0 ? "" : "a file handle stayed open";
}

} // namespace

namespace {

// One machine for every input: building a machine per input would cost more
// than reading most inputs. Inputs leave nothing behind that a later one
// could trip over (blocks and handles are checked), except the colours in
// default_palette, which no check depends on.
struct Bench {
    platform::Machine machine{{}, std::make_unique<platform::VirtualClock>(0, 1000)};
    FarPtr path, image, palette, screen;
    std::string file;
};

Bench& bench_for(const std::string& file)
{
    static std::unique_ptr<Bench> bench;
    if (!bench || bench->file != file) {
        bench = std::make_unique<Bench>();
        platform::Machine::Scope scope(bench->machine);
        bench->file = file;
        bench->path = dos_block(bench->machine, static_cast<std::uint32_t>(file.size() + 1));
        far_put_text(bench->path, file);
        bench->image = dos_block(bench->machine, IMAGE_BLOCK);
        bench->palette = dos_block(bench->machine, PALETTE_BLOCK);
        bench->screen = dos_block(bench->machine, sizeof(Screen));
        *far_record<Screen>(bench->screen) =
            Screen{0, 0, 320, 200, 320, bench->image, bench->palette, 64000, FAR_NULL};
    }
    return *bench;
}

} // namespace

std::string anim_fuzz_one(const std::uint8_t* data, std::size_t size, const std::string& file)
{
    std::string written = put_input(file, data, size);
    if (!written.empty()) {
        return written;
    }

    Bench& b = bench_for(file);
    platform::Machine& m = b.machine;
    platform::Machine::Scope scope(m);

    // A memory screen whose image and Palette are followed by guard bytes.
    std::uint8_t* image_bytes = far_bytes(b.image, IMAGE_BLOCK);
    std::uint8_t* palette_bytes = far_bytes(b.palette, PALETTE_BLOCK);
    std::memset(image_bytes, 0, 64000);
    std::memset(image_bytes + 64000, GUARD, IMAGE_BLOCK - 64000);
    std::memset(palette_bytes, 0, 768);
    std::memset(palette_bytes + 768, GUARD, PALETTE_BLOCK - 768);
    std::string fault = read_all(b.path, b.screen, 0, image_bytes, IMAGE_BLOCK, palette_bytes, m);
    if (!fault.empty()) {
        return "memory screen: " + fault;
    }

    // The display: its segment's bytes past the image are the guard there,
    // and the vga_screen record, among the static data, must stay as it was.
    std::uint8_t* display = far_bytes(ptr_make(0, platform::VGA_SEGMENT), IMAGE_BLOCK);
    std::memset(display + 64000, GUARD, IMAGE_BLOCK - 64000);
    FarPtr vga = vga_screen();
    Screen record = *far_record<Screen>(vga);
    fault = read_all(b.path, vga, 1, display, IMAGE_BLOCK, nullptr, m);
    if (std::memcmp(&record, far_record<Screen>(vga), sizeof record) != 0) {
        fault = "the vga_screen record changed";
    }
    return fault.empty() ? "" : "display: " + fault;
}

} // namespace tandemix::fuzz
