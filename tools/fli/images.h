// SPDX-License-Identifier: MIT
// Pictures in for `fli make`: PNG files through libpng (indexed ones keep
// their indices and palette), and everything else that libavformat reads
// (GIF, JPEG, videos) through ffmpeg's libraries, as true colour.
#pragma once

#include "media/media.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tandemix::fli {

// True when the file at `path` starts with the PNG signature.
bool is_png(const std::string& path);

// Reads the PNG at `path` into `picture` (only its kind, size and marks
// when `header_only`); a size other than 320 x 200 is wrong unless
// `any_size` (up to `max_side` on each side). "" on success, else what is
// wrong, naming the file.
std::string read_png(const std::string& path, Picture& picture, bool header_only,
                     bool any_size = false, std::uint32_t max_side = 0);

// What is wrong with a picture of another size than 320 x 200.
std::string size_problem(int width, int height);

} // namespace tandemix::fli
