// SPDX-License-Identifier: MIT
// The film that a round-trip fuzz input draws: its bytes read as a small
// program (up to 8 pictures: few-colour noise, runs, fills, scrolls,
// scattered pixels and palette changes, so that every encoder path is met).
// The fuzz build compiles this file without coverage: its pixel loops are
// the harness's own, their counts tell the fuzzer nothing about the writer,
// and counting them cost a third of every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tandemix::fuzz {

constexpr std::uint32_t FILM_WIDTH = 320;
constexpr std::uint32_t FILM_HEIGHT = 200;

constexpr std::size_t FILM_MOST_FRAMES = 8;

struct FilmPicture {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(FILM_WIDTH * FILM_HEIGHT, 0);
    std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(768, 0); // 6-bit values
};

// A film: its first `frames` pictures and its speed. The pictures are kept
// from one input to the next, so that no input allocates (and, under ASan,
// poisons and quarantines) blocks of 64,000 bytes of its own.
struct Film {
    std::vector<FilmPicture> pictures = std::vector<FilmPicture>(FILM_MOST_FRAMES + 1);
    std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(FILM_WIDTH * FILM_HEIGHT, 0);
    std::size_t frames = 0;
    std::int16_t speed = 0;
};

// Makes `film` the film of `size` bytes from `data`.
void film_of(const std::uint8_t* data, std::size_t size, Film& film);

} // namespace tandemix::fuzz
