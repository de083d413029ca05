// SPDX-License-Identifier: MIT
// What a name is on the host, in the words that the tool, the API and the
// module give when they refuse it: an input and an output are each a
// regular file (an output may also be a new name). A folder, a device, a
// pipe (FIFO) or a socket is neither, and opening a pipe or a device to
// find out can wait for ever, so these look before they open.
#pragma once

#include <string>
#include <sys/types.h>

namespace tandemix {

// "a folder", "a device", "a pipe" or "a socket"; nullptr for a regular file
// (and a symbolic link, which lstat shows as itself).
const char* irregular_kind(mode_t mode);

// Why the file named `path` cannot be read as an input, in words ("a pipe,
// not a regular file"; a folder in the host's words, "Is a directory", as
// the player and the host's own tools say it), by what it is through its
// links; "" when it is a regular file or cannot be looked at, where the
// opener's own failure (a missing file, no permission) says why.
std::string input_refusal(const std::string& path);

// What the first bytes of the regular file at `path` plainly make it, when
// that is a kind of file other than an animation: "a Creative Voice File",
// "a WAVE file", "a PNG image", "a GIF image", "a JPEG image"; "" for any
// other file (an FLI or FLC animation among them) or one that cannot be read.
std::string media_kind(const std::string& path);

// "a Creative Voice File, not an animation" for a file of media_kind(), the
// words with which a reader of animations refuses it; "" as media_kind.
std::string not_animation_text(const std::string& path);

// After an open of `path` for reading failed: the host's words for why
// ("Permission denied", "Too many open files"), found by opening it again
// without waiting; "" when the file is simply not there (the opener's own
// "Can't find file" says so) or opens now.
std::string open_refusal(const std::string& path);

} // namespace tandemix
