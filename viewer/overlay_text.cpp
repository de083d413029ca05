// SPDX-License-Identifier: MIT
#include "viewer/overlay_text.h"

#include "walk/flc_walk.h"
#include "walk/fli_walk.h"

#include <cstdio>

namespace tandemix::viewer {

// Builds the overlay's text from the playback's clock and the index's record for the current
// frame: a line for frame and time, one for the clock's state, one for the record, then one for
// each chunk. Nothing is kept between calls, so the caller asks again whenever the position
// changes.
std::string time_text(std::uint64_t ns)
{
    // Cut down to whole milliseconds, not rounded: 62,345,678,901 ns gives 62,345 ms, shown as
    // "1:02.345".
    const std::uint64_t ms = ns / 1'000'000;
    char text[48];
    std::snprintf(text, sizeof text, "%llu:%02llu.%03llu",
                  static_cast<unsigned long long>(ms / 60'000),
                  static_cast<unsigned long long>(ms / 1000 % 60),
                  static_cast<unsigned long long>(ms % 1000));
    return text;
}

std::vector<std::string> overlay_lines(const FrameIndex& index, const Playback& playback)
{
    std::vector<std::string> lines;
    const std::size_t frame = playback.frame();
    lines.push_back("frame " + std::to_string(frame + 1) + " / " + std::to_string(index.frames()) +
                    "   " + time_text(playback.position_ns()) + " / " +
                    time_text(playback.length_ns()));
    // One side of the fraction is always 1: a shift of 3 reads "8x", a shift of -2 reads "1/4x".
    std::string speed = playback.speed_den() == 1
                            ? std::to_string(playback.speed_num()) + "x"
                            : "1/" + std::to_string(playback.speed_den()) + "x";
    lines.push_back(std::string(playback.paused() ? "paused" : "playing") + "   speed " + speed +
                    "   loop " + (playback.looping() ? "on" : "off"));
    const FrameInfo& info = index.info(frame);
    char where[96];
    std::snprintf(where, sizeof where, "record at %u: %u bytes, %zu %s", info.offset, info.size,
                  info.chunks.size(), info.chunks.size() == 1 ? "chunk" : "chunks");
    lines.emplace_back(where);
    // The file's magic picks the table of chunk names, since the two formats name their kinds
    // through different functions.
    const bool fli = index.header().magic == flc::FLI_MAGIC;
    for (const flc::ChunkReport& c : info.chunks) {
        const std::string name =
            fli ? std::string(fli::chunk_name(c.kind)) + " (" + std::to_string(c.kind) + ")"
                : fli::flc_kind_text(c.kind);
        lines.push_back("  " + name + ": " + std::to_string(c.size) + " bytes");
    }
    return lines;
}

} // namespace tandemix::viewer
