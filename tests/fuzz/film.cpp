// SPDX-License-Identifier: MIT
#include "tests/fuzz/film.h"

#include <algorithm>
#include <cstring>

namespace tandemix::fuzz {

namespace {

constexpr std::uint32_t WIDTH = FILM_WIDTH;
constexpr std::uint32_t HEIGHT = FILM_HEIGHT;
constexpr std::uint32_t PIXELS = WIDTH * HEIGHT;
constexpr std::size_t MOST_FRAMES = FILM_MOST_FRAMES;

using Bytes = std::vector<std::uint8_t>;
using Picture = FilmPicture;

// x % d for any 32-bit x and a d from 1 on, by multiplication (Lemire's
// method): the pixel loops take one of these per pixel, and a division
// would cost more than the rest of the pixel.
class Modulo {
public:
    explicit Modulo(std::uint32_t d) : d_(d), m_(~std::uint64_t{0} / d + 1) {}
    std::uint32_t of(std::uint32_t x) const
    {
        __extension__ using Wide = unsigned __int128;
        const std::uint64_t low = m_ * x;
        return static_cast<std::uint32_t>((static_cast<Wide>(low) * d_) >> 64);
    }

private:
    std::uint64_t d_;
    std::uint64_t m_;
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
    // A colour from `first` on among `colours` (a Modulo of 1 to 256).
    std::uint8_t colour(std::uint32_t first, const Modulo& colours)
    {
        return static_cast<std::uint8_t>(first + colours.of(next()));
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
void draw(Program& p, std::uint8_t op, Picture& now, Bytes& before)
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
        const Modulo colours(1 + p.byte());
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
        const Modulo colours(1 + p.byte());
        const Modulo longest(1 + p.byte());
        Noise noise(p.word());
        for (std::uint32_t y = r.y; y < r.y + r.h; ++y) {
            for (std::uint32_t x = r.x; x < r.x + r.w;) {
                std::uint32_t run = std::min(1 + longest.of(noise.next()), r.x + r.w - x);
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
        std::memcpy(before.data(), now.pixels.data(), PIXELS);
        for (std::uint32_t y = 0; y < HEIGHT; ++y) {
            // Row y's pixels x go to x + dx, those past the edge round to 0.
            const std::uint8_t* from = before.data() + y * WIDTH;
            std::uint8_t* to = row(now, (y + dy) % HEIGHT);
            std::memcpy(to + dx, from, WIDTH - dx);
            std::memcpy(to, from + WIDTH - dx, dx);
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
        const Modulo colours(1 + p.byte());
        Noise noise(p.word());
        for (std::uint8_t& pixel : now.pixels) {
            pixel = noise.colour(first, colours);
        }
        break;
    }
    default: break;
    }
}

} // namespace

void film_of(const std::uint8_t* data, std::size_t size, Film& film)
{
    Program p(data, size);
    film.speed = static_cast<std::int16_t>(p.word());
    film.frames = 0;
    // The picture being drawn is the one after the film's last frame.
    Picture* now = &film.pictures[0];
    std::memset(now->pixels.data(), 0, PIXELS);
    std::memset(now->palette.data(), 0, now->palette.size());
    bool drawn = true;
    while (!p.done() && film.frames < MOST_FRAMES) {
        std::uint8_t op = p.byte() % 9;
        if (op == 0) { // the picture as it stands becomes a frame
            Picture& next = film.pictures[++film.frames];
            std::memcpy(next.pixels.data(), now->pixels.data(), PIXELS);
            std::memcpy(next.palette.data(), now->palette.data(), now->palette.size());
            now = &next;
            drawn = false;
        } else {
            draw(p, op, *now, film.scratch);
            drawn = true;
        }
    }
    if (drawn && film.frames < MOST_FRAMES) {
        ++film.frames;
    }
}

} // namespace tandemix::fuzz
