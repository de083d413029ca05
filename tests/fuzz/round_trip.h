// SPDX-License-Identifier: MIT
// One input of the round-trip fuzz target: the film that its bytes draw
// (tests/fuzz/film.h), written through the writer (anim_create, anim_write_frame, anim_finish) and
// read back through the reader. Shared by the libFuzzer target and by
// test_write, which replays every stored input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tandemix::fuzz {

// "" when the finished file's header is right, every frame and the ring frame
// come back bit for bit, every chunk the writer made decodes complete within
// its frame, and no block or handle is left behind; else the first fault.
std::string round_trip_one(const std::uint8_t* data, std::size_t size, const std::string& file);

} // namespace tandemix::fuzz
