// SPDX-License-Identifier: MIT
// ffmpeg's words for one of its error codes, for the media layer's failures.
// Included only by the files on ffmpeg's libraries.
#pragma once

extern "C" {
#include <libavutil/error.h>
}

#include <string>

namespace tandemix::fli {

inline std::string av_text(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

} // namespace tandemix::fli
