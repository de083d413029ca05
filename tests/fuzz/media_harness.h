// SPDX-License-Identifier: MIT
// One input of the media fuzz target: the bytes as an image file that
// `fli make` reads, through its way in for the kind they hold: libpng for a
// PNG (tools/fli/images.h), else ffmpeg's libraries (media/av_pictures.cpp),
// once stopping at damage and once taking it. Shared by the libFuzzer target
// and by test_media, which replays every stored input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tandemix::fuzz {

// "" when every picture that comes is whole (a size, width x height x 4
// bytes, opaque), every failure and damage report names the file, and a file
// read without damage reads the same, frame for frame, when damage is taken;
// else the first fault.
std::string media_fuzz_one(const std::uint8_t* data, std::size_t size, const std::string& file);

} // namespace tandemix::fuzz
