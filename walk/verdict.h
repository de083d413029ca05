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
    // Who reads the file: the player (anim/, FLI files alone) and the
    // host-side reader (anim_flc/, every variant), as "yes", "no" or "no
    // (FLC)"; "" where it was not asked. The verdict above is the player's
    // for an FLI file and the reader's for the rest.
    std::string player;
    std::string reader;
};

// The verdict of an FLI file that walk_file opened (open RC_OK, refused "");
// needs a current machine (the library's messages).
FileVerdict verdict_of(const FileInfo& file);
// The verdict of an FLC file that walk_flc opened.
FileVerdict verdict_of(const FlcFileInfo& file);
// Sets `reader` from the reader's walk of the same file: "yes" when its
// first pass reads, "no" when it does not or the file did not open.
void add_reader(FileVerdict& verdict, const FlcFileInfo& reader);

// The verdict in one line, without the file's name: "ok, 2 frames and the
// ring frame; player: yes, reader: yes", "plays, FLC, 1 frame, no ring
// frame; player: no (FLC), reader: yes; 3 problems", "frame 3: File too
// short; player: no, reader: yes; 1 problem" (who reads it where asked).
std::string verdict_line(const FileVerdict& verdict);

} // namespace tandemix::fli
