// SPDX-License-Identifier: MIT
#include "sys/screen.h"

#include "sys/mem.h"

#include <cstring>

namespace tandemix {

namespace {

// Builds the default palette and the display's static Screen, and allocates, frees, copies and
// clears memory screens. A Screen is a record of far pointers, so a memory screen consists of
// three allocations: the record, a pixel block and a Palette. The display's Screen instead points
// at VGA memory and shares the static default palette, with a null block. Copying and clearing
// work on 16-bit words and take their count from the record's pixel_bytes.
const int palette_key = 0;
const int vga_screen_key = 0;

struct Rgb {
    std::uint8_t r, g, b;
};

// The colour rings: walks the hue circle at brightness hi over floor lo in
// steps of 12, six sides of k = (hi - lo) / 12 entries each, first point of
// each side included, last excluded.
int write_ring(std::uint8_t* palette, int first, int hi, int lo, bool one_step_early)
{
    // The range hi - lo has to be a multiple of 12 and at most 60: 63 over 3 gives k = 5 and 6 * 5
    // = 30 entries, which fills `ring` exactly.
    int k = (hi - lo) / 12;
    Rgb ring[30];
    int n = 0;
    auto level = [](int v) { return static_cast<std::uint8_t>(v); };
    for (int j = 0; j < k; ++j)
        ring[n++] = {level(hi), level(lo + 12 * j), level(lo)};
    for (int j = 0; j < k; ++j)
        ring[n++] = {level(hi - 12 * j), level(hi), level(lo)};
    for (int j = 0; j < k; ++j)
        ring[n++] = {level(lo), level(hi), level(lo + 12 * j)};
    for (int j = 0; j < k; ++j)
        ring[n++] = {level(lo), level(hi - 12 * j), level(hi)};
    for (int j = 0; j < k; ++j)
        ring[n++] = {level(lo + 12 * j), level(lo), level(hi)};
    for (int j = 0; j < k; ++j)
        ring[n++] = {level(hi), level(lo), level(hi - 12 * j)};
    for (int i = 0; i < n; ++i) {
        // Rings stored one step early begin with their last entry.
        const Rgb& c = ring[one_step_early ? (i + n - 1) % n : i];
        std::uint8_t* entry = palette + 3 * (first + i);
        entry[0] = c.r;
        entry[1] = c.g;
        entry[2] = c.b;
    }
    // The caller passes this on as the next ring's first entry.
    return first + n;
}

void build_default_palette(std::uint8_t* palette)
{
    for (int i = 0; i < 32; ++i) {
        // The extra 1 from entry 16 on lets the ramp end at full brightness: entry 15 is 30, entry
        // 16 is 33 and entry 31 is 63.
        auto v = static_cast<std::uint8_t>(i < 16 ? 2 * i : 2 * i + 1);
        std::memset(palette + 3 * i, v, 3);
    }
    struct Ring {
        int hi, lo;
    } const rings[] = {{63, 51}, {63, 39}, {63, 27}, {63, 15}, {63, 3},  {51, 3},  {39, 3}, {27, 3},
                       {15, 3},  {27, 15}, {39, 15}, {51, 15}, {51, 27}, {51, 39}, {39, 27}};
    // The k values of the fifteen rings add up to 35, so they take 35 * 6 = 210 entries, 32 to
    // 241. The greys below rely on this by starting at the fixed entry 242, and the last eight
    // colours at 248 end at 255. Changing a ring's hi or lo moves all that follows it.
    int next = 32;
    for (const Ring& ring : rings) {
        // This picks the rings 63, 51, 39 and 27 over 3; the ring 15 over 3 starts at its first
        // entry.
        bool early = ring.lo == 3 && ring.hi >= 27;
        next = write_ring(palette, next, ring.hi, ring.lo, early);
    }
    const std::uint8_t greys[] = {3, 15, 27, 39, 51, 63};
    for (int i = 0; i < 6; ++i) {
        std::memset(palette + 3 * (242 + i), greys[i], 3);
    }
    const Rgb last[] = {{63, 22, 3},  {39, 7, 5},   {36, 36, 63}, {0, 0, 0},
                        {22, 22, 22}, {38, 38, 38}, {52, 52, 52}, {63, 0, 0}};
    for (int i = 0; i < 8; ++i) {
        std::uint8_t* entry = palette + 3 * (248 + i);
        entry[0] = last[i].r;
        entry[1] = last[i].g;
        entry[2] = last[i].b;
    }
}

} // namespace

FarPtr default_palette()
{
    return far_static(&palette_key, PALETTE_BYTES, build_default_palette);
}

FarPtr vga_screen()
{
    // Fetched before the Screen is built, because the record stores the far pointer itself.
    FarPtr palette = default_palette();
    return far_static(&vga_screen_key, sizeof(Screen), [palette](std::uint8_t* bytes) {
        Screen s{};
        s.width = SCREEN_WIDTH;
        s.height = SCREEN_HEIGHT;
        s.row_bytes = SCREEN_WIDTH;
        s.pixels = ptr_make(0, platform::VGA_SEGMENT);
        s.palette = palette;
        s.pixel_bytes = SCREEN_PIXELS;
        s.block = FAR_NULL;
        std::memcpy(bytes, &s, sizeof s);
    });
}

FarPtr scr_alloc(std::int16_t x, std::int16_t y, std::int16_t w, std::int16_t h)
{
    FarPtr record = mem_alloc(sizeof(Screen));
    if (ptr_is_null(record)) {
        return FAR_NULL;
    }
    Screen* s = far_record<Screen>(record);
    *s = Screen{};
    s->x = x;
    s->y = y;
    s->width = w;
    s->row_bytes = w;
    s->height = h;
    s->pixel_bytes = static_cast<std::int32_t>(w) * static_cast<std::int32_t>(h);
    // A pixel area that, with its 16 bytes of alignment, does not fit one
    // 16-bit block (or a negative size) would get a block of the count's low
    // 16 bits, far smaller than what clearing and copying then write.
    if (s->pixel_bytes < 0 || s->pixel_bytes > 0xFFFF - 16) {
        // From here on each failure frees what was already obtained, so a null result leaves no
        // block behind.
        mem_free(record);
        return FAR_NULL;
    }
    // For 320 x 200 this is 64,000 + 16 = 64,016. The check above keeps the sum within 16 bits.
    auto block_bytes =
        static_cast<std::uint16_t>((static_cast<std::uint32_t>(s->pixel_bytes) & 0xFFFF) + 16u);
    FarPtr block = mem_alloc(block_bytes);
    if (ptr_is_null(block)) {
        mem_free(record);
        return FAR_NULL;
    }
    FarPtr palette = mem_alloc(PALETTE_BYTES);
    if (ptr_is_null(palette)) {
        mem_free(block);
        mem_free(record);
        return FAR_NULL;
    }
    s = far_record<Screen>(record);
    s->block = block;
    s->palette = palette;
    // The first 16-byte boundary after the block's first byte, as offset 0.
    std::uint32_t area = (ptr_linear(block) + 16u) & ~15u;
    // The boundary lies 1 to 16 bytes past the block's start, which the 16 extra bytes cover. A
    // block at linear 0x12344 gives 0x12350, so segment 0x1235. As `pixels` differs from what
    // mem_alloc returned, `block` is kept for scr_free.
    s->pixels = ptr_make(0, static_cast<std::uint16_t>(area >> 4));
    return record;
}

FarPtr scr_alloc_frame()
{
    return scr_alloc(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT);
}

void scr_free(FarPtr screen)
{
    if (ptr_is_null(screen)) {
        return;
    }
    // Both pointers are read out first and the record goes last, since it is the only place that
    // holds them.
    const Screen* s = far_record<Screen>(screen);
    FarPtr palette = s->palette;
    FarPtr block = s->block;
    if (!ptr_is_null(palette)) {
        mem_free(palette);
    }
    if (!ptr_is_null(block)) {
        mem_free(block);
    }
    mem_free(screen);
}

void scr_copy(FarPtr source, FarPtr destination)
{
    const Screen* from = far_record<Screen>(source);
    const Screen* to = far_record<Screen>(destination);
    // The destination's size sets the count, so the source must have at least as many pixel bytes;
    // two full screens copy 32,000 words.
    mem_copy_words(from->pixels, to->pixels, static_cast<std::uint16_t>(to->pixel_bytes / 2));
    mem_copy_words(from->palette, to->palette, PALETTE_BYTES / 2);
}

void scr_clear(FarPtr screen)
{
    const Screen* s = far_record<Screen>(screen);
    mem_zero_words(s->pixels, static_cast<std::uint16_t>(s->pixel_bytes / 2));
}

} // namespace tandemix
