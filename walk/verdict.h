// SPDX-License-Identifier: MIT
// What `fli check`, the API's check() and the module's check() say of a
// walked file: whether the player plays it, what its pass holds and every
// problem, made once here from the walk's findings so that all three say
// the same.
#pragma once

#include "walk/flc_walk.h"
#include "walk/fli_walk.h"

#include <string>
#include <vector>

namespace tandemix::fli {

enum class Verdict {
    ok,         // played, and no problem found
    plays,      // played, but the file breaks the format somewhere
    unplayable, // the first pass (or the loop's next) fails
};

struct FileVerdict {
    Verdict verdict = Verdict::ok;
    bool flc = false;
    // What the pass holds: "2 frames and the ring frame", "1 frame, no ring
    // frame" (FLC), "0 frames (frame 1 alone is played)".
    std::string played;
    // Every problem, as `fli info` lists them (problem_lines).
    std::vector<std::string> problems;
    // For an unplayable file: where the pass fails ("frame 4 (the ring
    // frame)") and the reader's result there, as the FLI library's code or
    // anim_flc/'s, with its message.
    std::string where;
    ResultCode failure = RC_OK;
    flc::Result flc_failure = flc::Result::OK;
    std::string failure_text;
};

// The verdict of an FLI file that walk_file opened (open RC_OK, refused "");
// needs a current machine (the library's messages).
FileVerdict verdict_of(const FileInfo& file);
// The verdict of an FLC file that walk_flc opened.
FileVerdict verdict_of(const FlcFileInfo& file);

// The verdict in one line, without the file's name: "ok, 2 frames and the
// ring frame", "plays, FLC, 1 frame, no ring frame; 3 problems", "frame 3:
// File too short; 1 problem".
std::string verdict_line(const FileVerdict& verdict);

} // namespace tandemix::fli
