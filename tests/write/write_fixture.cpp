// SPDX-License-Identifier: MIT
#include "tests/write/write_fixture.h"

#include "anim/reader.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/screen.h"
#include "write/writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace tandemix::test {

// Builds synthetic films, sends them through the animation writer and takes the resulting file
// apart again. The generators return whole pictures drawn from the caller's random engine, Rig
// copies each picture into one of two far Screens and passes the other as the frame before it, and
// the checks then decode the file with the reader or walk its raw bytes. A run must go create,
// frame for each picture, finish, close, because the count of frames written decides which Screen
// finish receives.
std::uint32_t u32(const std::string& b, std::size_t at)
{
    // Each char goes through uint8_t first: where char is signed, a byte such as 0xAF would
    // otherwise widen to 0xFFFFFFAF and swamp the higher bytes.
    auto byte = [&](std::size_t i) {
        return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + i]));
    };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}
std::uint16_t u16(const std::string& b, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                      static_cast<std::uint8_t>(b[at + 1]) << 8);
}

// Members are initialised in the order the class declares them, whatever the order here: machine
// comes before every far pointer, and dir before path before name. Reordering the declarations
// would break that chain.
Rig::Rig(platform::MachineConfig config)
    : machine(config), path(dir.file("out.fli")), name(machine.text(path)),
      header(machine.block(sizeof(AnimHeader))), screens{scr_alloc_frame(), scr_alloc_frame()},
      work(scr_alloc_frame())
{
}

AnimHeader& Rig::h()
{
    return *far_record<AnimHeader>(header);
}

void Rig::show(FarPtr screen, const Picture& p)
{
    const Screen* s = far_record<Screen>(screen);
    std::memcpy(far_bytes(s->pixels, 64000), p.pixels.data(), 64000);
    std::memcpy(far_bytes(s->palette, 768), p.palette.data(), 768);
}

ResultCode Rig::create(std::int16_t speed)
{
    handle = anim_create(name, header, speed);
    // One signed value carries either a handle or a result code, so a positive value is reported
    // as RC_OK and anything else is passed on as it is.
    return handle > 0 ? RC_OK : handle;
}

ResultCode Rig::frame(const Picture& p)
{
    // With written at 0 this picks screens[0] and no previous; at 1, screens[1] with screens[0]
    // before it; at 2, screens[0] again. The older picture is the one overwritten.
    FarPtr screen = screens[written % 2];
    FarPtr previous = written == 0 ? FAR_NULL : screens[(written + 1) % 2];
    show(screen, p);
    // Counted before the write, so last() names the Screen just filled even if the write fails.
    ++written;
    return anim_write_frame(handle, header, screen, previous);
}

ResultCode Rig::finish()
{
    return anim_finish(handle, header, last(), work);
}

void Rig::close()
{
    sys_close(handle);
}

ResultCode Rig::write(const Film& film)
{
    ResultCode r = create();
    if (r != RC_OK)
        return r;
    for (const Picture& p : film) {
        r = frame(p);
        if (r != RC_OK)
            return r;
    }
    // The result is held across close, so the handle is released even when finishing fails.
    r = finish();
    close();
    return r;
}

ReadBack read_back(Rig& rig, int most)
{
    ReadBack r;
    FarPtr header = rig.machine.block(sizeof(AnimHeader));
    FarPtr screen = scr_alloc_frame();
    std::int16_t handle = anim_open(rig.name, header);
    if (handle < 0) {
        r.open = handle;
        return r;
    }
    r.header = *far_record<AnimHeader>(header);
    const Screen* s = far_record<Screen>(screen);
    // Stopping at the limit leaves r.end at RC_OK, which tells a full count from a read that
    // failed or ran out.
    for (int i = 0; i < most; ++i) {
        ResultCode got = anim_read_frame(handle, screen, 0);
        if (got != RC_OK) {
            r.end = got;
            break;
        }
        Picture p;
        // Every read decodes into the same Screen, so the picture is copied out before the next
        // one changes it.
        std::memcpy(p.pixels.data(), far_bytes(s->pixels, 64000), 64000);
        std::memcpy(p.palette.data(), far_bytes(s->palette, 768), 768);
        r.frames.push_back(p);
    }
    sys_close(handle);
    scr_free(screen);
    return r;
}

std::vector<std::vector<std::uint16_t>> chunk_kinds(const std::string& file)
{
    std::vector<std::vector<std::uint16_t>> frames;
    // Frames start after the 128-byte file header. Each has a 16-byte header with its size at 0
    // and its chunk count at 6; a chunk has its size at 0 and its kind at 4. A frame at 128
    // holding one 10-byte chunk has size 26, so the chunk walk ends at 154, as does the frame.
    std::size_t at = 128;
    while (at + 16 <= file.size()) {
        std::uint32_t size = u32(file, at);
        std::vector<std::uint16_t> kinds;
        std::size_t chunk = at + 16;
        for (int c = 0; c < static_cast<std::int16_t>(u16(file, at + 6)); ++c) {
            kinds.push_back(u16(file, chunk + 4));
            chunk += u32(file, chunk);
        }
        EXPECT_EQ(chunk, at + size) << "chunks fill the frame at " << at;
        frames.push_back(kinds);
        at += size;
    }
    EXPECT_EQ(at, file.size()) << "frames fill the file";
    return frames;
}

Bytes ramp_palette(int shift)
{
    Bytes p(768);
    for (int i = 0; i < 256; ++i) {
        // Shift 7 gives entry 0 the value e = 7, stored as 7, 1, 56. Red and green together
        // determine e, so all 256 entries differ.
        int e = (i + shift) % 256;
        p[static_cast<std::size_t>(3 * i)] = static_cast<std::uint8_t>(e % 64);
        p[static_cast<std::size_t>(3 * i + 1)] = static_cast<std::uint8_t>((e / 4) % 64);
        p[static_cast<std::size_t>(3 * i + 2)] = static_cast<std::uint8_t>((255 - e) % 64);
    }
    return p;
}

Bytes texture(std::size_t width, std::mt19937& random)
{
    Bytes img(width * 200);
    for (std::size_t y = 0; y < 200; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            double v = 128 + 50 * std::sin(static_cast<double>(x) / 11.0) +
                       50 * std::sin(static_cast<double>(y) / 7.0);
            int grain = random() % 4 == 0 ? static_cast<int>(random() % 3) : 0;
            // The wave spans 28 to 228 and is cut to a multiple of 4, which makes flat runs. Grain
            // adds at most 2, so it never reaches the next step or overflows a byte.
            img[y * width + x] = static_cast<std::uint8_t>(static_cast<int>(v) / 4 * 4 + grain);
        }
    }
    return img;
}

Film still(std::mt19937& random)
{
    Picture p{texture(320, random), ramp_palette()};
    return Film(4, p);
}

Film scrolling(std::mt19937& random)
{
    // The ten spare columns cover the largest offset, 7, since 7 + 320 is 327.
    Bytes wide = texture(330, random);
    Film film;
    for (std::size_t f = 0; f < 8; ++f) {
        Picture p{Bytes(64000), ramp_palette()};
        for (std::size_t y = 0; y < 200; ++y)
            std::memcpy(&p.pixels[y * 320], &wide[y * 330 + f], 320);
        film.push_back(p);
    }
    return film;
}

Film palette_cycle(std::mt19937& random)
{
    Bytes picture = texture(320, random);
    Film film;
    for (int f = 0; f < 8; ++f)
        film.push_back({picture, ramp_palette(f * 7)});
    return film;
}

Film noise(std::mt19937& random)
{
    Film film;
    for (int f = 0; f < 4; ++f) {
        Picture p{Bytes(64000), ramp_palette()};
        for (auto& v : p.pixels)
            v = static_cast<std::uint8_t>(random());
        for (auto& v : p.palette)
            v = static_cast<std::uint8_t>(random() % 64);
        film.push_back(p);
    }
    return film;
}

Film corners(std::mt19937& random)
{
    Picture p{texture(320, random), ramp_palette()};
    Film film{p};
    for (std::size_t at :
         {std::size_t{0}, std::size_t{319}, std::size_t{199 * 320}, std::size_t{63999}}) {
        // Changes accumulate in p, so each picture differs from the one before in a single pixel;
        // 255 wraps to 0 and still counts as a change.
        p.pixels[at] = static_cast<std::uint8_t>(p.pixels[at] + 1);
        film.push_back(p);
    }
    return film;
}

Film past_lc_limit(std::mt19937& random)
{
    Film film;
    for (int f = 0; f < 4; ++f) {
        Picture p{Bytes(64000), ramp_palette(f)};
        // The base is a multiple of 4, leaving the low two bits free: bit 0 alternates along the
        // row and bit 1 flips with each frame. Neighbouring frames therefore differ everywhere,
        // whatever bases are drawn, and 252 + 3 still fits a byte.
        auto base = static_cast<std::uint8_t>(random() % 64 * 4);
        for (std::size_t i = 0; i < 64000; ++i)
            p.pixels[i] =
                static_cast<std::uint8_t>(base + (i % 2) + 2u * static_cast<unsigned>(f % 2));
        film.push_back(p);
    }
    return film;
}

Film every_pixel_changed(std::mt19937& random)
{
    Picture p{texture(320, random), ramp_palette()};
    Film film{p};
    for (int f = 1; f < 5; ++f) {
        // Adding 1 to all pixels keeps equal neighbours equal, so the runs of the texture survive.
        for (auto& v : p.pixels)
            v = static_cast<std::uint8_t>(v + 1);
        film.push_back(p);
    }
    return film;
}

Film patches(std::mt19937& random)
{
    Picture p{texture(320, random), ramp_palette()};
    Film film{p};
    for (int f = 1; f < 12; ++f) {
        int patches = static_cast<int>(random() % 4);
        for (int k = 0; k < patches; ++k) {
            std::size_t x0 = random() % 320, y0 = random() % 200;
            // Sizes are drawn from what remains beyond the corner: x0 = 319 leaves only w = 1.
            std::size_t w = 1 + random() % (320 - x0), hgt = 1 + random() % (200 - y0);
            bool flat = random() % 2 == 0;
            auto v = static_cast<std::uint8_t>(random());
            for (std::size_t y = y0; y < y0 + hgt; ++y)
                for (std::size_t x = x0; x < x0 + w; ++x)
                    p.pixels[y * 320 + x] = flat ? v : static_cast<std::uint8_t>(random());
        }
        // A zero factor leaves the palette alone; the most is 2 * 39 = 78 single colour
        // components.
        int entries = static_cast<int>(random() % 3) * static_cast<int>(random() % 40);
        for (int k = 0; k < entries; ++k)
            p.palette[random() % 768] = static_cast<std::uint8_t>(random() % 64);
        film.push_back(p);
    }
    return film;
}

void expect_same(const Picture& got, const Picture& want, const std::string& name)
{
    // Comparing inside EXPECT_TRUE makes a failure print the film's name instead of vector
    // contents.
    EXPECT_TRUE(got.pixels == want.pixels) << name << ": pixels";
    EXPECT_TRUE(got.palette == want.palette) << name << ": palette";
}

} // namespace tandemix::test
