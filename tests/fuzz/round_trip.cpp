// SPDX-License-Identifier: MIT
#include "tests/fuzz/round_trip.h"

#include "anim/decode.h"
#include "anim/fli.h"
#include "anim/reader.h"
#include "platform/dos/dos.h"
#include "platform/dos/dos_memory.h"
#include "platform/machine/clock.h"
#include "platform/machine/machine.h"
#include "sys/dos.h"
#include "sys/mem.h"
#include "sys/screen.h"
#include "write/writer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace tandemix::fuzz {

namespace {

constexpr std::uint32_t WIDTH = 320;
constexpr std::uint32_t HEIGHT = 200;
constexpr std::uint32_t PIXELS = WIDTH * HEIGHT;
constexpr std::uint32_t PALETTE = 768;
constexpr std::size_t MOST_FRAMES = 8;

using Bytes = std::vector<std::uint8_t>;

struct Picture {
    Bytes pixels = Bytes(PIXELS, 0);
    Bytes palette = Bytes(PALETTE, 0);
};

// The input as a program; past its end every byte reads 0.
class Program {
public:
    Program(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    // A number below `limit` (at most 65,536), from one byte or two.
    std::uint32_t below(std::uint32_t limit)
    {
        std::uint32_t value = byte();
        if (limit > 256) {
            value |= static_cast<std::uint32_t>(byte()) << 8;
        }
        return value % limit;
    }
    std::uint32_t word() { return byte() | static_cast<std::uint32_t>(byte()) << 8; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// xorshift32, for the pixels of the noise and run operations.
class Noise {
public:
    explicit Noise(std::uint32_t seed) : state_(seed * 2654435761u | 1u) {}
    std::uint32_t next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    // A colour from `first` on among `colours` (1 to 256).
    std::uint8_t colour(std::uint32_t first, std::uint32_t colours)
    {
        return static_cast<std::uint8_t>(first + next() % colours);
    }

private:
    std::uint32_t state_;
};

struct Rect {
    std::uint32_t x, y, w, h;
};

Rect rect_of(Program& p)
{
    Rect r{};
    r.x = p.below(WIDTH);
    r.y = p.below(HEIGHT);
    r.w = 1 + p.below(WIDTH - r.x);
    r.h = 1 + p.below(HEIGHT - r.y);
    return r;
}

std::uint8_t* row(Picture& picture, std::uint32_t y)
{
    return picture.pixels.data() + y * WIDTH;
}

// One drawing operation from the program onto `now`.
void draw(Program& p, std::uint8_t op, Picture& now)
{
    switch (op) {
    case 1: { // a rectangle of one value
        Rect r = rect_of(p);
        std::uint8_t value = p.byte();
        for (std::uint32_t y = r.y; y < r.y + r.h; ++y) {
            std::memset(row(now, y) + r.x, value, r.w);
        }
        break;
    }
    case 2: { // a rectangle of noise in a few colours
        Rect r = rect_of(p);
        std::uint32_t first = p.byte();
        std::uint32_t colours = 1 + p.byte();
        Noise noise(p.word());
        for (std::uint32_t y = r.y; y < r.y + r.h; ++y) {
            for (std::uint32_t x = r.x; x < r.x + r.w; ++x) {
                row(now, y)[x] = noise.colour(first, colours);
            }
        }
        break;
    }
    case 3: { // a rectangle of runs of random lengths
        Rect r = rect_of(p);
        std::uint32_t first = p.byte();
        std::uint32_t colours = 1 + p.byte();
        std::uint32_t longest = 1 + p.byte();
        Noise noise(p.word());
        for (std::uint32_t y = r.y; y < r.y + r.h; ++y) {
            for (std::uint32_t x = r.x; x < r.x + r.w;) {
                std::uint32_t run = std::min(1 + noise.next() % longest, r.x + r.w - x);
                std::memset(row(now, y) + x, noise.colour(first, colours), run);
                x += run;
            }
        }
        break;
    }
    case 4: { // palette entries: from the input, from noise, or a ramp
        std::uint32_t first = p.byte();
        std::uint32_t count = 1 + p.byte();
        std::uint8_t way = p.byte() % 3;
        Noise noise(p.word());
        std::uint32_t start = p.byte();
        std::uint32_t step = p.byte();
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint8_t* rgb = now.palette.data() + 3 * ((first + i) % 256);
            for (std::uint32_t c = 0; c < 3; ++c) {
                std::uint32_t v = way == 0   ? p.byte()
                                  : way == 1 ? noise.next()
                                             : start + i * step + c;
                rgb[c] = static_cast<std::uint8_t>(v & 63);
            }
        }
        break;
    }
    case 5: { // the whole image turned round by dx and dy
        std::uint32_t dx = p.below(WIDTH);
        std::uint32_t dy = p.below(HEIGHT);
        Bytes before = now.pixels;
        for (std::uint32_t y = 0; y < HEIGHT; ++y) {
            for (std::uint32_t x = 0; x < WIDTH; ++x) {
                row(now, (y + dy) % HEIGHT)[(x + dx) % WIDTH] = before[y * WIDTH + x];
            }
        }
        break;
    }
    case 6: { // scattered single pixels
        std::uint32_t count = 1 + p.byte();
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint32_t at = p.below(PIXELS);
            now.pixels[at] = p.byte();
        }
        break;
    }
    case 7: { // rows copied onto others
        std::uint32_t from = p.below(HEIGHT);
        std::uint32_t to = p.below(HEIGHT);
        std::uint32_t rows = std::min(1u + p.byte() % 16u, HEIGHT - std::max(from, to));
        std::memmove(row(now, to), row(now, from), rows * WIDTH);
        break;
    }
    case 8: { // the whole image as noise
        std::uint32_t first = p.byte();
        std::uint32_t colours = 1 + p.byte();
        Noise noise(p.word());
        for (std::uint8_t& pixel : now.pixels) {
            pixel = noise.colour(first, colours);
        }
        break;
    }
    default: break;
    }
}

std::vector<Picture> film_of(const std::uint8_t* data, std::size_t size, std::int16_t& speed)
{
    Program p(data, size);
    speed = static_cast<std::int16_t>(p.word());
    std::vector<Picture> film;
    Picture now;
    bool drawn = true;
    while (!p.done() && film.size() < MOST_FRAMES) {
        std::uint8_t op = p.byte() % 9;
        if (op == 0) { // the picture as it stands becomes a frame
            film.push_back(now);
            drawn = false;
        } else {
            draw(p, op, now);
            drawn = true;
        }
    }
    if (drawn && film.size() < MOST_FRAMES) {
        film.push_back(now);
    }
    return film;
}

// One machine and its blocks for every input: building them per input would
// cost more than most inputs. Each input is checked to leave nothing behind.
struct Bench {
    platform::Machine machine{{}, std::make_unique<platform::VirtualClock>(0, 1000)};
    FarPtr header{}, screens[2]{}, work{}, back{};

    Bench()
    {
        platform::Machine::Scope scope(machine);
        header = mem_alloc(FLI_HEADER_BYTES);
        for (FarPtr& screen : screens) {
            screen = scr_alloc_frame();
        }
        work = scr_alloc_frame();
        back = scr_alloc_frame();
    }
    bool ready() const
    {
        return !ptr_is_null(header) && !ptr_is_null(screens[0]) && !ptr_is_null(screens[1]) &&
               !ptr_is_null(work) && !ptr_is_null(back);
    }
};

void show(FarPtr screen, const Picture& picture)
{
    const Screen s = *far_record<Screen>(screen);
    std::memcpy(far_bytes(s.pixels, PIXELS), picture.pixels.data(), PIXELS);
    std::memcpy(far_bytes(s.palette, PALETTE), picture.palette.data(), PALETTE);
}

bool shows(FarPtr screen, const Picture& picture)
{
    const Screen s = *far_record<Screen>(screen);
    return std::memcmp(far_bytes(s.pixels, PIXELS), picture.pixels.data(), PIXELS) == 0 &&
           std::memcmp(far_bytes(s.palette, PALETTE), picture.palette.data(), PALETTE) == 0;
}

std::string write_film(Bench& b, FarPtr name, const std::vector<Picture>& film, std::int16_t speed)
{
    ResultCode handle = anim_create(name, b.header, speed);
    if (handle <= 0) {
        return "anim_create gave " + std::to_string(handle);
    }
    for (std::size_t i = 0; i < film.size(); ++i) {
        FarPtr screen = b.screens[i % 2];
        show(screen, film[i]);
        ResultCode r =
            anim_write_frame(handle, b.header, screen, i == 0 ? FAR_NULL : b.screens[(i + 1) % 2]);
        if (r != RC_OK) {
            sys_close(handle);
            return "anim_write_frame of frame " + std::to_string(i + 1) + " gave " +
                   std::to_string(r);
        }
    }
    ResultCode r = anim_finish(handle, b.header, b.screens[(film.size() - 1) % 2], b.work);
    sys_close(handle);
    return r == RC_OK ? "" : "anim_finish gave " + std::to_string(r);
}

// What the reader and decoder show of one frame record the writer made: every
// chunk found whole within the frame and decoded complete, in the order and
// of the kinds that the writer makes (a complete first frame of COLOR and
// BRUN or COPY; later ones of COLOR and LC or COPY, each left out when
// nothing changed), each but BRUN ending at an even offset.
struct Watch {
    bool first = false; // frame 1, which is complete
    FrameHeader header{};
    std::int32_t found = 0;
    bool pixels = false; // a pixel chunk came
    std::string fault;
};

void seen_header(void* context, const FrameHeader& header)
{
    static_cast<Watch*>(context)->header = header;
}

void seen_chunk(void* context, const FrameChunk& chunk, DecodeStop stop)
{
    Watch& w = *static_cast<Watch*>(context);
    if (!w.fault.empty()) {
        return;
    }
    if (chunk.step == CHUNK_END) {
        if (chunk.rest != 0) {
            w.fault = std::to_string(chunk.rest) + " bytes after the last chunk";
        } else if (w.first && !(w.found == 2 && w.pixels)) {
            w.fault = "frame 1 is not a COLOR chunk and a pixel chunk";
        }
        return;
    }
    std::string at = "chunk " + std::to_string(chunk.place.index + 1) + ": ";
    if (chunk.step != CHUNK_FOUND) {
        w.fault = at + "the walk ended with step " + std::to_string(chunk.step);
        return;
    }
    ++w.found;
    std::uint16_t type = chunk.header.type;
    bool colour = type == FLI_COLOR && chunk.place.index == 0;
    bool pixel_kind = type == FLI_COPY || type == (w.first ? FLI_BRUN : FLI_LC);
    if (!colour && !(pixel_kind && !w.pixels)) {
        w.fault = at + "kind " + std::to_string(type) + " out of place";
    } else if (stop != DECODE_COMPLETE) {
        w.fault = at + "decodes with stop " + std::to_string(stop);
    } else if (chunk.header.size != chunk.size || chunk.size > chunk.rest) {
        w.fault = at + "size " + std::to_string(chunk.header.size) + " is not within the frame";
    } else if (type != FLI_BRUN &&
               (FLI_FRAME_HEADER_BYTES + chunk.place.offset + chunk.size) % 2 != 0) {
        w.fault = at + "ends at an odd offset";
    } else if (type == FLI_COPY && chunk.size != FLI_CHUNK_HEADER_BYTES + ANIM_IMAGE_BYTES) {
        w.fault = at + "a COPY chunk of size " + std::to_string(chunk.size);
    } else if (w.first && colour && chunk.size != 778) {
        w.fault = at + "frame 1's COLOR chunk has size " + std::to_string(chunk.size);
    }
    w.pixels = w.pixels || type != FLI_COLOR;
}

std::string read_film(Bench& b, FarPtr name, const std::vector<Picture>& film, std::int16_t speed)
{
    LocalRecord<AnimHeader> header;
    ResultCode handle = anim_open(name, header.far());
    if (handle <= 0) {
        return "anim_open gave " + std::to_string(handle);
    }
    std::int32_t end = sys_seek(handle, 0, 2);
    sys_seek(handle, FLI_HEADER_BYTES, 0);
    const AnimHeader& h = *header;
    bool reserved_zero = std::all_of(std::begin(h.reserved), std::end(h.reserved),
                                     [](std::uint8_t v) { return v == 0; });
    std::string fault;
    if (h.size != static_cast<std::uint32_t>(end) || h.frames != film.size() ||
        h.width != FLI_WIDTH || h.height != FLI_HEIGHT || h.depth != FLI_DEPTH ||
        h.flags != FLI_FINISHED || h.speed != speed || !reserved_zero) {
        fault = "the finished header is wrong";
    }
    // Frames 1 to N, then the ring frame, which must show frame 1 again.
    for (std::size_t i = 0; fault.empty() && i <= film.size(); ++i) {
        std::string which = i == film.size() ? "the ring frame" : "frame " + std::to_string(i + 1);
        Watch watch;
        watch.first = i == 0;
        const FrameObserver observer{&watch, seen_header, seen_chunk};
        ResultCode r = anim_read_frame(handle, b.back, 0, &observer);
        if (r != RC_OK) {
            fault = which + ": read gave " + std::to_string(r);
        } else if (!watch.fault.empty()) {
            fault = which + ": " + watch.fault;
        } else if (watch.found != watch.header.chunks) {
            fault = which + ": " + std::to_string(watch.found) + " chunks of " +
                    std::to_string(watch.header.chunks) + " decoded";
        } else if (!shows(b.back, film[i % film.size()])) {
            fault = which + " does not come back bit for bit";
        }
    }
    if (fault.empty() &&
        (anim_read_frame(handle, b.back, 0) != RC_SHORT_READ || sys_tell(handle) != end)) {
        fault = "something follows the ring frame";
    }
    sys_close(handle);
    return fault;
}

} // namespace

std::string round_trip_one(const std::uint8_t* data, std::size_t size, const std::string& file)
{
    static Bench b;
    platform::Machine& m = b.machine;
    platform::Machine::Scope scope(m);
    if (!b.ready()) {
        return "no memory for the bench";
    }
    std::size_t blocks = m.dos_memory().blocks_in_use();
    FarPtr name = mem_alloc_text(file);
    if (ptr_is_null(name)) {
        return "no memory for the file's name";
    }
    std::int16_t speed = 0;
    std::vector<Picture> film = film_of(data, size, speed);
    std::string fault = write_film(b, name, film, speed);
    if (fault.empty()) {
        fault = read_film(b, name, film, speed);
    }
    mem_free(name);
    if (fault.empty() && m.dos_memory().blocks_in_use() != blocks) {
        fault = "a block stayed allocated";
    }
    if (fault.empty() && m.dos().open_files() != 0) {
        fault = "a file handle stayed open";
    }
    return fault;
}

} // namespace tandemix::fuzz
