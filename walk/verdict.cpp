// SPDX-License-Identifier: MIT
#include "walk/verdict.h"

#include "anim/reader.h"

namespace tandemix::fli {

// Condenses a walk's findings into a FileVerdict and then into one line. Both verdict_of overloads
// let `played` decide first: a failed pass is unplayable, and only a good one is split into ok or
// plays by its problems. An FLI verdict leaves `reader` empty, so add_reader has to run before
// verdict_line if the line is to say who reads the file.
FileVerdict verdict_of(const FileInfo& file)
{
    FileVerdict v;
    const std::uint16_t frames = file.header.frames;
    v.played = counted(frames, "frame") +
               (frames == 0 ? " (frame 1 alone is played)" : " and the ring frame");
    v.problems = problem_lines(file);
    v.player = file.played == RC_OK ? "yes" : "no";
    if (file.played != RC_OK) {
        const std::size_t at = file.played_fails_at;
        v.verdict = Verdict::unplayable;
        // With a count of 3, record 4 is the ring frame. A count of 0 is excluded because its
        // record 1 is a plain frame.
        v.where = "frame " + std::to_string(at) +
                  (frames != 0 && at == frames + 1u ? " (the ring frame)" : "");
        v.failure = file.played;
        v.failure_text = far_text(anim_result_text(file.played));
    } else {
        v.verdict = v.problems.empty() ? Verdict::ok : Verdict::plays;
    }
    return v;
}

// Fills both `player` and `reader`, so this verdict needs no add_reader call.
FileVerdict verdict_of(const FlcFileInfo& file)
{
    FileVerdict v;
    v.flc = true;
    const std::uint16_t frames = file.header.frames;
    v.played = frames == 0 ? counted(0, "frame") + " (frame 1 alone is played)"
                           : counted(frames, "frame") +
                                 (file.ring ? " and the ring frame" : ", no ring frame");
    v.problems = problem_lines(file);
    v.player = "no (FLC)";
    v.reader = file.played == flc::Result::OK ? "yes" : "no";
    if (file.played != flc::Result::OK) {
        v.verdict = Verdict::unplayable;
        v.where = flc_played_where(file);
        v.flc_failure = file.played;
        v.failure_text = flc::result_text(file.played);
    } else {
        v.verdict = v.problems.empty() ? Verdict::ok : Verdict::plays;
    }
    return v;
}

void add_reader(FileVerdict& verdict, const FlcFileInfo& reader)
{
    // `played` is OK by default, so a file that did not open has to be caught by `open`.
    verdict.reader =
        reader.open == flc::Result::OK && reader.played == flc::Result::OK ? "yes" : "no";
}

std::string verdict_line(const FileVerdict& v)
{
    std::string listed = v.problems.empty() ? "" : "; " + counted(v.problems.size(), "problem");
    if (!v.player.empty() && !v.reader.empty()) {
        // Goes in front of the problem count already in `listed`.
        listed = "; player: " + v.player + ", reader: " + v.reader + listed;
    }
    if (v.verdict == Verdict::unplayable) {
        return v.where + ": " + v.failure_text + listed;
    }
    return std::string(v.verdict == Verdict::ok ? "ok, " : "plays, ") + (v.flc ? "FLC, " : "") +
           v.played + listed;
}

} // namespace tandemix::fli
