// SPDX-License-Identifier: MIT
// The inputs of the API's readers, check() and info(): a file that does not
// open, as FliError in the words that the tool and the player give for it.
#pragma once

#include "tandemix/fli.hpp"

#include <filesystem>
#include <string>

namespace tandemix::api {

// The FliError of the file to read at `path`, which did not open as `code`:
// a folder in the host's words (EISDIR, "Is a directory"); anything else
// that is no regular file by what it is ("a pipe, not a regular file"); for
// bad_type, a file whose first bytes make it a voice or a picture by its
// kind ("a Creative Voice File, not an animation"); else `detail` with the
// host's errno.
FliError input_error(FliCode code, const std::filesystem::path& path,
                     const std::string& detail = "", int host_error = 0);

} // namespace tandemix::api
