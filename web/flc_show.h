// SPDX-License-Identifier: MIT
// FLC animations in the web page: the player's run shows them through anim_flc/
// in place of the FLI library, on the canvas at the file's own size; the
// voice, the reports and the end of the run are the program's
// (tandemix_main_with).
#pragma once

#include "anim_flc/flc.h"
#include "sys/far.h"
#include "sys/result.h"

#include <cstdint>
#include <string>

namespace tandemix::web {

// The largest picture the page decodes, in pixels (4096 x 4096): a larger
// header size is refused with RC_NO_MEMORY before anything is allocated.
inline constexpr std::uint64_t FLC_MOST_PIXELS = std::uint64_t{1} << 24;

// True when the file at `path` begins as an FLC file: magic AF12h at byte 4.
// False when it cannot be read, so that the player itself reports it.
bool is_flc_file(const char* path);

// Reads the file at `path` whole and its header as flc::open does, through
// the C library's stdio (flc::open's iostreams would double the page's
// program). Results: OK, NOT_FOUND, BAD_TYPE.
flc::Result open_flc(const char* path, flc::File& file);

// The playback of the FLC file named at `name` (NUL-terminated, in the
// machine's memory) while the voice plays: flc_play (render/flc_play.h), each
// frame drawn on the canvas at the start of a retrace, so at most one frame a
// retrace. Results as anim_play's: RC_OK when the voice stopped, RC_NOT_FOUND
// or RC_BAD_TYPE when the file does not open as an FLC, RC_NO_MEMORY for a
// picture above FLC_MOST_PIXELS, RC_SHORT_READ or RC_DAMAGED for the record
// that failed.
ResultCode flc_play_while_voice(FarPtr name);

// The line for standard error that says why the playback of the FLC at
// `path` failed, found by walking it as the playback does ("tandemix: NAME:
// ...").
std::string explain_flc_failure(const std::string& path);

} // namespace tandemix::web
