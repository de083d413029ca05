// SPDX-License-Identifier: MIT
// anim_flc/'s results and header in the API's terms, for FlcReader, FlcWriter and
// check() and info() on FLC files.
#pragma once

#include "anim_flc/flc.h"
#include "tandemix/fli.hpp"

#include <filesystem>
#include <string>

namespace tandemix::api {

// NOT_FOUND not_found, BAD_TYPE bad_type, END and SHORT_READ short_read,
// DAMAGED damaged, CANT_CREATE cant_create, SHORT_WRITE and FILE_LIMIT
// short_write, NO_MEMORY no_memory; BAD_SIZE (which the API refuses before
// anim_flc/ sees it) unknown.
FliCode flc_code(flc::Result result);

// The header as the API gives it: `flc` set, the speed in milliseconds up to
// the largest int.
FliHeader flc_header(const flc::Header& header);

// Why the file at `path` is not an FLC file that can be read, from its first
// 128 bytes: "an FLI file: FliReader reads it", "magic 0x1234, not 0xAF12",
// or for FLC's magic the walk's flc_unread_reason ("an FLC file of 16 x 16,
// depth 16; ..."); what it is when it is no regular file ("a pipe, not a
// regular file"); "" when it cannot be read.
std::string flc_refusal(const std::filesystem::path& path);

} // namespace tandemix::api
