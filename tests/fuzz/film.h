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

struct FilmPicture {
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(FILM_WIDTH * FILM_HEIGHT, 0);
    std::vector<std::uint8_t> palette = std::vector<std::uint8_t>(768, 0); // 6-bit values
};

// The film of `size` bytes from `data`, and the speed they give.
std::vector<FilmPicture> film_of(const std::uint8_t* data, std::size_t size, std::int16_t& speed);

} // namespace tandemix::fuzz
