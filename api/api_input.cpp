// SPDX-License-Identifier: MIT
#include "api/api_input.h"

#include "output/file_kind.h"

#include <cerrno>
#include <sys/stat.h>

namespace tandemix::api {

// Builds the error for an open that has already failed, looking at the path again for a better
// reason than the caller's. The first test that matches decides, so `detail` is used when none
// does.
FliError input_error(FliCode code, const std::filesystem::path& path, const std::string& detail,
                     int host_error)
{
    const std::string name = path.string();
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return FliError(code, name, "", EISDIR);
    }
    if (std::string refusal = input_refusal(name); !refusal.empty()) {
        return FliError(code, name, refusal, host_error);
    }
    // No errno goes in here: the file opened, and its contents are the trouble.
    if (code == FliCode::bad_type) {
        if (std::string kind = not_animation_text(name); !kind.empty()) {
            return FliError(code, name, kind);
        }
    }
    return FliError(code, name, detail, host_error);
}

} // namespace tandemix::api
