// SPDX-License-Identifier: MIT
#include "tests/anim/anim_fixture.h"

#include "anim/decode.h"

#include <algorithm>
#include <cstring>

namespace tandemix::test {

namespace {
// Sets up a test machine with a memory Screen whose image and Palette sit at the front of larger
// blocks, and decodes single frame records onto it. The constructor fills both blocks with the
// guard value and then clears the visible parts; a test decodes, looks at the pixels and palette,
// and asks whether the guards still stand. Each decoded body gets its own block, followed by
// poison bytes and released afterwards.
constexpr std::uint32_t IMAGE_BLOCK = 0x10000;
constexpr std::uint32_t PALETTE_BLOCK = 1024;
constexpr std::uint32_t POISON_BYTES = 1024;
} // namespace

AnimFixture::AnimFixture(platform::MachineConfig config, std::uint64_t boot_time_of_day_ns)
    : t_(config, boot_time_of_day_ns)
{
    image_block_ = t_.block(IMAGE_BLOCK);
    palette_block_ = t_.block(PALETTE_BLOCK);
    screen_ = t_.block(sizeof(Screen));
    Screen* s = far_record<Screen>(screen_);
    s->width = 320;
    s->height = 200;
    s->row_bytes = 320;
    s->pixels = image_block_;
    s->palette = palette_block_;
    s->pixel_bytes = 64000;
    // Null because the pixels lie in a block of the test machine and not in one from scr_alloc.
    s->block = FAR_NULL;
    std::memset(far_bytes(image_block_, IMAGE_BLOCK), GUARD, IMAGE_BLOCK);
    std::memset(far_bytes(palette_block_, PALETTE_BLOCK), GUARD, PALETTE_BLOCK);
    // Has to follow the two guard fills, which also cover the image and the Palette.
    fill(0, 0);
}

std::uint8_t* AnimFixture::pixels()
{
    return far_bytes(image_block_, 64000);
}
std::uint8_t* AnimFixture::palette()
{
    return far_bytes(palette_block_, 768);
}

void AnimFixture::fill(std::uint8_t pixel, std::uint8_t colour)
{
    std::memset(pixels(), pixel, 64000);
    std::memset(palette(), colour, 768);
}

bool AnimFixture::guards_intact()
{
    // The guards are the last 1,536 bytes of the image block (65,536 - 64,000) and the last 256 of
    // the palette block (1,024 - 768).
    const std::uint8_t* image = far_bytes(image_block_, IMAGE_BLOCK);
    const std::uint8_t* pal = far_bytes(palette_block_, PALETTE_BLOCK);
    for (std::uint32_t i = 64000; i < IMAGE_BLOCK; ++i) {
        if (image[i] != GUARD)
            return false;
    }
    for (std::uint32_t i = 768; i < PALETTE_BLOCK; ++i) {
        if (pal[i] != GUARD)
            return false;
    }
    return true;
}

void AnimFixture::decode(const Bytes& record, std::uint16_t to_display)
{
    decode(record, screen_, to_display);
}

void AnimFixture::decode(const Bytes& record, FarPtr screen, std::uint16_t to_display,
                         const FrameObserver* observer)
{
    LocalRecord<FrameHeader> frame;
    std::memcpy(frame.get(), record.data(), 16);
    // The record must hold at least the 16 header bytes, or this subtraction wraps.
    frame->size = static_cast<std::uint32_t>(record.size() - 16);
    // Bytes of 5 follow the body: read as any chunk's packets they would set
    // pixels or entries to 5, so reading past the body shows.
    auto body_bytes = static_cast<std::uint32_t>(record.size() - 16);
    // Body and poison together stay within 64 KB: a body of 65,000 bytes leaves room for 536
    // poison bytes, one of 65,536 for none.
    std::uint32_t poison = std::min<std::uint32_t>(POISON_BYTES, 0x10000 - body_bytes);
    FarPtr body = t_.block(body_bytes + poison);
    std::uint8_t* bytes = far_bytes(body, body_bytes + poison);
    std::memcpy(bytes, record.data() + 16, body_bytes);
    std::memset(bytes + body_bytes, POISON, poison);
    anim_decode_frame(screen, frame.far(), body, to_display, observer);
    // Chunk data pointers that an observer has kept refer to this block, so they must not be
    // followed after decode returns.
    t_.machine().dos_memory().release(body.segment);
}

FarPtr AnimFixture::file(const std::string& name, const std::string& bytes)
{
    dir_.write(name, bytes);
    return t_.text(dir_.file(name));
}

} // namespace tandemix::test
