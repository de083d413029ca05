// SPDX-License-Identifier: MIT
#include "web/first_frame.h"

#include "anim/fli.h"
#include "anim/reader.h"
#include "anim_flc/flc.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "sys/dos.h"
#include "sys/far.h"
#include "sys/mem.h"
#include "sys/screen.h"
#include "web/flc_show.h"

#include <array>
#include <cstring>
#include <memory>
#include <string_view>

namespace tandemix::web {

namespace {

// `pixels` (colour indices) through `colours` (256 x red, green, blue, 0-255).
Picture to_rgba(std::uint16_t width, std::uint16_t height, const std::uint8_t* pixels,
                const std::array<std::uint8_t, 768>& colours)
{
    Picture picture{width, height, {}};
    // The callers bound the size, an FLC by FLC_MOST_PIXELS and an FLI by its fixed screen, so an
    // FLC's count * 4 is at most 64 MiB and fits a 32-bit size_t.
    const std::size_t count = std::size_t{width} * height;
    picture.rgba.resize(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        // An index picks three bytes: pixel 5 copies bytes 15 to 17, and the highest, 255, ends at
        // byte 767, the table's last.
        std::memcpy(&picture.rgba[i * 4], &colours[std::size_t{pixels[i]} * 3], 3);
        picture.rgba[i * 4 + 3] = 0xFF;
    }
    return picture;
}

std::optional<Picture> flc_first_frame(const char* path)
{
    flc::File file;
    // The header is looked at only once the open has succeeded, and the size is checked before a
    // record is decoded.
    if (open_flc(path, file) != flc::Result::OK ||
        std::uint64_t{file.header.width} * file.header.height > FLC_MOST_PIXELS) {
        return std::nullopt;
    }
    flc::Image image;
    flc::Order order(file);
    if (order.next(image) != flc::Result::OK) {
        return std::nullopt;
    }
    const std::size_t count = std::size_t{image.width} * image.height;
    // to_rgba reads count indices without a check of its own, so the buffer must have that length
    // before the call.
    if (image.pixels.size() != count) {
        image.pixels.assign(count, 0); // no pixels read yet: all black
    }
    return to_rgba(image.width, image.height, image.pixels.data(), image.palette);
}

// Runs the FLI reader on a machine that lives only for this call. The result is copied into the
// Picture's own vector, so it stays valid after the screen is freed and the machine is gone.
std::optional<Picture> fli_first_frame(const char* path)
{
    platform::Machine machine({}, std::make_unique<platform::VirtualClock>());
    platform::Machine::Scope scope(machine);
    FarPtr name = mem_alloc_text(std::string_view(path));
    FarPtr screen = scr_alloc_frame();
    std::optional<Picture> picture;
    if (!ptr_is_null(name) && !ptr_is_null(screen)) {
        // Mode 13h's black screen, and colour registers that no COLOR chunk
        // has set yet.
        scr_clear(screen);
        const auto* record = far_record<Screen>(screen);
        // Points into the screen record itself, so the colours that anim_read_frame stores there
        // are what the loop below reads.
        std::uint8_t* palette = far_bytes(record->palette, PALETTE_BYTES);
        std::memset(palette, 0, PALETTE_BYTES);
        LocalRecord<AnimHeader> header;
        ResultCode handle = anim_open(name, header.far());
        if (handle >= 0) {
            if (anim_read_frame(handle, screen, 0) == RC_OK) {
                // 6-bit colour registers to 8 bits, the top bits repeated
                // below (63 is 255), as the canvas widens the VGA's.
                std::array<std::uint8_t, 768> colours{};
                for (std::size_t i = 0; i < colours.size(); ++i) {
                    // Only the low six bits count: 32 becomes 128 | 2 = 130, and 0 stays 0.
                    auto v = static_cast<std::uint8_t>(palette[i] & 0x3Fu);
                    colours[i] = static_cast<std::uint8_t>((v << 2) | (v >> 4));
                }
                picture = to_rgba(FLI_WIDTH, FLI_HEIGHT, far_bytes(record->pixels, SCREEN_PIXELS),
                                  colours);
            }
            // Closed whether or not the frame decoded; a failed read just leaves the picture
            // empty.
            sys_close(handle);
        }
    }
    scr_free(screen);
    mem_free(name);
    return picture;
}

} // namespace

// A file that cannot be read counts as not FLC, so it takes the FLI path and fails there.
std::optional<Picture> first_frame(const char* path)
{
    return is_flc_file(path) ? flc_first_frame(path) : fli_first_frame(path);
}

} // namespace tandemix::web
