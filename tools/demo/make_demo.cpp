// SPDX-License-Identifier: MIT
// make_demo: writes the demo that `make demo` plays, through the library's
// own writer: demo.fli (about ten seconds of moving shapes over a colour-cycled
// background, fading in and out) and demo.voc (a short tune with a silence, a
// marker and a repeat).
//
// usage: make_demo OUT_DIR [--short]
//   --short  a two-second version (12 frames, a tune of about 1.5 s) for tests
#include "anim/fli.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/result.h"
#include "sys/screen.h"
#include "write/writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace tandemix;

// Renders a short animation and synthesises a matching tune, writing each to its own file. The
// frame count set here is shared: main may lower it before any drawing, and both the fades and the
// disc paths are scaled by it. For each frame the picture and palette are drawn straight into one
// of two far Screens and handed to the writer with the Screen before it. The far memory and file
// calls need a machine in scope, whereas the tune is assembled in an ordinary byte vector and
// saved through a host stream.
int frame_count = 180; // at speed 4 (about 55.8 ms a frame): ten seconds
constexpr std::int16_t SPEED = 4;
constexpr int CYCLE_FIRST = 16; // palette entries 16..143 cycle through the hues
constexpr int CYCLE_COUNT = 128;
constexpr double PI = 3.14159265358979323846;

struct Rgb {
    double r, g, b;
};

Rgb hue(double h)
{
    double x = h * 6.0;
    int side = static_cast<int>(x) % 6;
    double f = x - std::floor(x);
    switch (side) {
    case 0: return {1, f, 0};
    case 1: return {1 - f, 1, 0};
    case 2: return {0, 1, f};
    case 3: return {0, 1 - f, 1};
    case 4: return {f, 0, 1};
    default: return {1, 0, 1 - f};
    }
}

// Scales to the 6-bit range of a palette component: 0.5 becomes 31.5 and rounds to 32.
std::uint8_t level(double v)
{
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 63.0));
}

// The smallest of the three terms wins. Over 180 frames the fade is 1/12 at frame 0, full from
// frame 11 to 156, and 1/24 at frame 179. Over 12 frames the two ramps cross early, so it peaks at
// only a third.
void make_palette(std::uint8_t* palette, int frame)
{
    // Fade in over the first 12 frames, out over the last 24.
    double fade = std::min({1.0, (frame + 1) / 12.0, (frame_count - frame) / 24.0});
    // Entries 1 to 4 are the rim and disc colours that make_pixels stores by number. Entries
    // outside these five and the cycling range are not set, and no pixel uses them.
    const Rgb fixed[] = {{0, 0, 0}, {1, 1, 1}, {1, 0.85, 0.2}, {0.2, 0.9, 1}, {1, 0.3, 0.6}};
    for (int i = 0; i < 5; ++i) {
        palette[3 * i] = level(fixed[i].r * fade);
        palette[3 * i + 1] = level(fixed[i].g * fade);
        palette[3 * i + 2] = level(fixed[i].b * fade);
    }
    for (int i = 0; i < CYCLE_COUNT; ++i) {
        // The hues make one full turn in 90 frames; fmod keeps the sum below 1. At frame 45, entry
        // 64 of the cycle gets 0.5 + 0.5, which wraps to 0.
        Rgb c = hue(std::fmod(i / double(CYCLE_COUNT) + frame / 90.0, 1.0));
        // Brightness climbs from 0.35 to 0.65 over every sixteen entries, then drops back, which
        // gives the bands visible edges.
        double shade = 0.35 + 0.3 * (i % 16) / 15.0;
        std::uint8_t* e = palette + 3 * (CYCLE_FIRST + i);
        e[0] = level(c.r * shade * fade);
        e[1] = level(c.g * shade * fade);
        e[2] = level(c.b * shade * fade);
    }
}

void make_pixels(std::uint8_t* pixels, int frame)
{
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            // Nothing here depends on the frame, so the background moves by palette alone. At x =
            // 319, y = 199 the sum is 63 + 49 + 70 = 182, band 54, pixel value 70.
            int band = (x / 5 + y / 4 + (x * y) / 900) % CYCLE_COUNT;
            pixels[y * 320 + x] = static_cast<std::uint8_t>(CYCLE_FIRST + band);
        }
    }
    // Three discs on Lissajous paths, one with a white rim. Mode 13h shows its
    // pixels 1.2 times as tall as wide, so a disc is 1.2 times as wide in pixels.
    double t = frame / double(frame_count) * 2.0 * PI;
    struct Disc {
        double cx, cy, r;
        std::uint8_t colour;
    } discs[] = {
        {160 + 120 * std::sin(t * 2), 100 + 70 * std::sin(t * 3), 26, 2},
        {160 + 110 * std::cos(t * 3), 100 + 60 * std::sin(t * 2 + 1), 20, 3},
        {160 + 90 * std::sin(t * 5 + 2), 100 + 75 * std::cos(t * 4), 16, 4},
    };
    // Later discs paint over earlier ones. The box is wide enough for the rim, 1.2 * 28 = 33.6
    // pixels against a margin of 34.2, and is clipped so that no write leaves the screen.
    for (const Disc& d : discs) {
        for (int y = std::max(0, int(d.cy - d.r - 2)); y < std::min(200, int(d.cy + d.r + 3));
             ++y) {
            for (int x = std::max(0, int(d.cx - 1.2 * d.r - 3));
                 x < std::min(320, int(d.cx + 1.2 * d.r + 4)); ++x) {
                double dist = std::hypot((x - d.cx) / 1.2, y - d.cy);
                if (dist <= d.r) {
                    pixels[y * 320 + x] = d.colour;
                } else if (dist <= d.r + 2 && d.colour == 2) {
                    pixels[y * 320 + x] = 1;
                }
            }
        }
    }
}

bool write_fli(const std::string& path)
{
    FarPtr screens[2] = {scr_alloc_frame(), scr_alloc_frame()};
    FarPtr work = scr_alloc_frame();
    FarPtr header = mem_alloc(sizeof(AnimHeader));
    if (ptr_is_null(screens[0]) || ptr_is_null(screens[1]) || ptr_is_null(work) ||
        ptr_is_null(header)) {
        std::fprintf(stderr, "make_demo: out of memory\n");
        return false;
    }
    std::int16_t handle = anim_create(mem_alloc_text(path), header, SPEED);
    if (handle < 0) {
        std::fprintf(stderr, "make_demo: %s: %s\n", path.c_str(),
                     std::string(far_text(anim_result_text(handle))).c_str());
        return false;
    }
    ResultCode result = RC_OK;
    FarPtr previous = FAR_NULL;
    for (int f = 0; f < frame_count && result == RC_OK; ++f) {
        // Drawing alternates between the Screens so that the frame before stays intact for the
        // writer to compare with; the first frame has none.
        FarPtr screen = screens[f % 2];
        const Screen* s = far_record<Screen>(screen);
        make_pixels(far_bytes(s->pixels, SCREEN_PIXELS), f);
        make_palette(far_bytes(s->palette, PALETTE_BYTES), f);
        result = anim_write_frame(handle, header, screen, previous);
        previous = screen;
    }
    if (result == RC_OK) {
        // After the loop, previous is the last frame written, which is the Screen finishing needs.
        result = anim_finish(handle, header, previous, work);
    }
    sys_close(handle);
    if (result != RC_OK) {
        std::fprintf(stderr, "make_demo: %s: %s\n", path.c_str(),
                     std::string(far_text(anim_result_text(result))).c_str());
        return false;
    }
    return true;
}

// A Creative Voice File, version 1.10, written block by block.
class VocWriter {
public:
    VocWriter()
    {
        const char id[] = "Creative Voice File\x1A";
        // Copies the 19 letters and the 0x1A byte, leaving out the terminating zero.
        bytes_.assign(id, id + 20);
        // The first block's offset: 20 bytes of text and three 16-bit fields make 26.
        put16(0x001A);
        put16(0x010A);
        // The header's check value is derived from the version and comes to 0x1129 for 0x010A, so
        // the two must change together.
        put16(static_cast<std::uint16_t>((~0x010A + 0x1234) & 0xFFFF));
    }
    // 8-bit unsigned samples at 1,000,000 / (256 - tc) Hz.
    void sound(std::uint8_t tc, const std::vector<std::uint8_t>& samples)
    {
        // The length counts the rate and codec bytes as well as the samples.
        block(1, static_cast<std::uint32_t>(samples.size() + 2));
        bytes_.push_back(tc);
        bytes_.push_back(0);
        bytes_.insert(bytes_.end(), samples.begin(), samples.end());
    }
    void silence(std::uint16_t samples, std::uint8_t tc)
    {
        block(3, 3);
        // The format stores the length less one: 2000 is written as 1999. A count of 0 would wrap
        // to 65535, so pass at least 1.
        put16(static_cast<std::uint16_t>(samples - 1));
        bytes_.push_back(tc);
    }
    void marker(std::uint16_t value)
    {
        block(4, 2);
        put16(value);
    }
    void repeat_start(std::uint16_t count)
    {
        block(6, 2);
        put16(count);
    }
    void repeat_end() { block(7, 0); }
    // The terminator is a lone type byte without a length field, so it bypasses block.
    void end() { bytes_.push_back(0); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    void put16(std::uint16_t v)
    {
        bytes_.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void block(std::uint8_t type, std::uint32_t length)
    {
        bytes_.push_back(type);
        // The length takes three bytes, lowest first, so it must stay below 16,777,216. A
        // 4000-sample sound has length 4002, written as A2 0F 00.
        for (int i = 0; i < 3; ++i) {
            bytes_.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
        }
    }
    std::vector<std::uint8_t> bytes_;
};

// 1,000,000 / (256 - 156) is 10,000, so this must change along with RATE or the notes play at the
// wrong pitch.
constexpr std::uint8_t TC_10KHZ = 156;
constexpr double RATE = 10000.0;

// A plucked note: a few harmonics under a decaying envelope.
std::vector<std::uint8_t> note(double frequency, double seconds)
{
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(seconds * RATE));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        double t = static_cast<double>(i) / RATE;
        // The attack rises over the first 5 ms, or 50 samples, which avoids a click; the decay
        // then falls to about 5% by the end, whatever the note's length.
        double envelope = std::exp(-3.0 * t / seconds) * std::min(1.0, t * 200.0);
        double v = std::sin(2 * PI * frequency * t) + 0.4 * std::sin(4 * PI * frequency * t) +
                   0.2 * std::sin(6 * PI * frequency * t);
        // 1.6 is the sum of the three harmonic amplitudes, so the scaled wave stays within 60 of
        // the midpoint, 68 to 188, and cannot overflow.
        samples[i] = static_cast<std::uint8_t>(std::lround(128.0 + 60.0 * envelope * v / 1.6));
    }
    return samples;
}

// Two notes, a silence, a marker and a last note: about 1.5 seconds.
bool write_short_voc(const std::string& path)
{
    VocWriter voc;
    voc.sound(TC_10KHZ, note(392.00, 0.4));
    voc.sound(TC_10KHZ, note(523.25, 0.4));
    voc.silence(2000, TC_10KHZ);
    voc.marker(1);
    voc.sound(TC_10KHZ, note(261.63, 0.5));
    voc.end();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(voc.bytes().data()),
              static_cast<std::streamsize>(voc.bytes().size()));
    // A failed open is caught here too, since the write then leaves the stream failed.
    return static_cast<bool>(out);
}

bool write_voc(const std::string& path)
{
    VocWriter voc;
    // Three passes of 2 s, half a second of silence and a 4 s ending make 10.5 s, slightly longer
    // than the 180 frames.
    const double phrase[] = {261.63, 329.63, 392.00, 523.25};
    voc.repeat_start(2); // played three times
    for (double f : phrase) {
        voc.sound(TC_10KHZ, note(f, 0.5));
    }
    voc.repeat_end();
    voc.silence(5000, TC_10KHZ);
    voc.marker(1);
    const double ending[] = {392.00, 349.23, 329.63, 293.66, 261.63};
    for (double f : ending) {
        // The exact comparison works because both sides are the same literal; it holds the final
        // note for 2 s.
        voc.sound(TC_10KHZ, note(f, f == 261.63 ? 2.0 : 0.5));
    }
    voc.end();
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(voc.bytes().data()),
              static_cast<std::streamsize>(voc.bytes().size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
    bool short_version = argc == 3 && std::strcmp(argv[2], "--short") == 0;
    if (argc != 2 && !short_version) {
        std::fprintf(stderr, "usage: make_demo OUT_DIR [--short]\n");
        return 2;
    }
    std::string dir = argv[1];
    if (short_version) {
        frame_count = 12;
    }
    platform::Machine machine(platform::MachineConfig{},
                              std::make_unique<platform::VirtualClock>());
    // The allocation and file functions take no machine argument, so this scope must be open
    // before write_fli and outlast it.
    platform::Machine::Scope scope(machine);
    if (!write_fli(dir + "/demo.fli")) {
        return 1;
    }
    // write_fli prints its own errors, whereas the tune writers only return false, so the message
    // is printed here.
    if (!(short_version ? write_short_voc(dir + "/demo.voc") : write_voc(dir + "/demo.voc"))) {
        std::fprintf(stderr, "make_demo: cannot write %s/demo.voc\n", dir.c_str());
        return 1;
    }
    return 0;
}
