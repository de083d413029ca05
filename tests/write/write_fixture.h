// SPDX-License-Identifier: MIT
// What the writer's tests share: films (sequences of pictures) generated
// from a seed, a rig that writes them through the writer, and a reading back
// through the reader.
#pragma once

#include "anim/fli.h"
#include "sys/far.h"
#include "sys/result.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_machine.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace tandemix::test {

using Bytes = std::vector<std::uint8_t>;

// One frame to write: 64,000 pixels and a 768-byte Palette.
struct Picture {
    Bytes pixels = Bytes(64000, 0);
    Bytes palette = Bytes(768, 0);
};
using Film = std::vector<Picture>;

std::uint32_t u32(const std::string& bytes, std::size_t at);
std::uint16_t u16(const std::string& bytes, std::size_t at);

// A machine, a file to write (out.fli in a fresh directory), the caller's
// header and two Screens used in turn, and a work Screen.
struct Rig {
    explicit Rig(platform::MachineConfig config = {});

    TestMachine machine;
    TempDir dir;
    std::string path;
    FarPtr name;
    FarPtr header;
    FarPtr screens[2];
    FarPtr work;
    std::int16_t handle = 0;
    int written = 0;

    AnimHeader& h();
    std::string file() const { return dir.read("out.fli"); }
    platform::Dos& dos() { return machine.dos(); }

    // Copies a picture into a Screen.
    void show(FarPtr screen, const Picture& p);
    // anim_create; RC_OK or its failure.
    ResultCode create(std::int16_t speed = 3);
    // Writes the next picture from the two Screens in turn, `previous` the
    // other one (none for the first).
    ResultCode frame(const Picture& p);
    // The Screen of the last frame written.
    FarPtr last() const { return screens[(written + 1) % 2]; }
    ResultCode finish();
    void close();
    // create, every frame, finish and close; the first failure or RC_OK.
    ResultCode write(const Film& film);
};

// The file read back through the reader: every frame record in file order,
// as the image and Palette it leaves, until a read fails or `most` are read.
struct ReadBack {
    ResultCode open = RC_OK;
    AnimHeader header{};
    std::vector<Picture> frames;
    ResultCode end = RC_OK; // the result that stopped the reading
};
ReadBack read_back(Rig& rig, int most);

// The chunk kinds of every frame record of a file, in order.
std::vector<std::vector<std::uint16_t>> chunk_kinds(const std::string& file);

// Generated films.
Bytes ramp_palette(int shift = 0);
// A detailed picture `width` wide: waves over a sparse random grain.
Bytes texture(std::size_t width, std::mt19937& random);
Film still(std::mt19937& random);
Film scrolling(std::mt19937& random);
Film palette_cycle(std::mt19937& random);
Film noise(std::mt19937& random);
// A single changed pixel at each corner in turn.
Film corners(std::mt19937& random);
// Every pixel differs from the frame before and from its neighbours, so that
// the LC data pass their limit and COPY takes over.
Film past_lc_limit(std::mt19937& random);
Film every_pixel_changed(std::mt19937& random);
// Rectangles of random size, value or noise, and random Palette entries.
Film patches(std::mt19937& random);

void expect_same(const Picture& got, const Picture& want, const std::string& name);

} // namespace tandemix::test
