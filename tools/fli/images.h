// SPDX-License-Identifier: MIT
// Pictures in for `fli make`: PNG files through libpng (indexed ones keep
// their indices and palette), and everything else that libavformat reads
// (GIF, JPEG, videos) through ffmpeg's libraries, as true colour.
#pragma once

#include "media/media.h"
#include "tools/fli/png.h"
#include "tools/fli/tool_error.h"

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
// `any_size` (up to `max_side` on each side). `marks`, where given, takes
// what `fli frames` recorded in it (nothing for a picture that it did not
// write). No failure, or what is wrong, naming the file.
ToolFailure read_png(const std::string& path, Picture& picture, bool header_only,
                     bool any_size = false, std::uint32_t max_side = 0,
                     FramesMarks* marks = nullptr);

} // namespace tandemix::fli
