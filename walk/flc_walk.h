// SPDX-License-Identifier: MIT
// The walk of `fli info` and `fli check` over an FLC file (magic 0xAF12),
// through anim_flc/'s reader on the host: every record read with flc::read_frame,
// whose FrameReport says what the decoder met, and the problems found in it.
// FLI files keep going through walk.h's walk, which is the player's reader.
#pragma once

#include "anim_flc/flc.h"
#include "walk/fli_walk.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tandemix::fli {

// The header flags of a finished FLC file, as of an FLI file.
inline constexpr std::uint16_t FLC_FINISHED = 3;

// True when the file at `path` is a regular file that holds at least a magic
// word, and it is FLC's.
bool is_flc_file(const std::string& path);
// The same for every magic that anim_flc/ alone reads: FLC's and the deep
// files' (0xAF44). The tools of info, check and frames take such files
// through walk_flc; the player reads none of them.
bool is_flc_variant(const std::string& path);

// "COLOR_256", "DELTA_FLC", ..., "DTA_LC", or "kind N" for one that anim_flc/ passes over.
std::string flc_kind_text(std::uint16_t kind);

// One record as flc::read_frame read it (`read` OK), or the failure that
// ended the walk there (`report` then holds nothing).
struct FlcFrameInfo {
    flc::Result read = flc::Result::OK;
    flc::FrameReport report;
    std::vector<std::string> problems;
};

struct FlcFileInfo {
    flc::Result open = flc::Result::OK; // only OK fills the rest
    int host_error = 0;                 // the host's errno when the open failed
    flc::Header header;
    std::int64_t file_bytes = 0;
    std::vector<FlcFrameInfo> frames;  // every record read, a failure last
    std::vector<std::string> problems; // of the file as a whole
    // How a first pass ends (frames 1 to N and the ring frame when there is
    // one; frame 1 alone for a count of 0): OK, or the failure at record
    // `played_fails_at` (from 1), END when the records stop before frame N.
    // When the first pass ends well on the ring frame and the header's frame 2
    // offset sends the loop elsewhere than the record after frame 1, the next
    // pass is read from there as flc::Order reads it (the pass after it is the
    // same): a failure there is `played`, at frame `played_fails_at` of that
    // pass, with `played_looping` set.
    flc::Result played = flc::Result::OK;
    std::size_t played_fails_at = 0;
    bool played_looping = false;
    // The ring frame (record N + 1 of a count N above 0) was read.
    bool ring = false;
    // What the open found beyond the textbook format (flc::Quirk bits), the
    // records it counted, and the width and height as the header holds them
    // (`header` has the sides taken where one was 0).
    std::uint32_t quirks = 0;
    flc::Survey survey;
    std::uint16_t header_width = 0;
    std::uint16_t header_height = 0;
};

// Reads the FLC file at `path` record by record, as far as `reach` says; the
// picture may take at most `memory_limit` bytes (flc::File::memory_limit), and
// a frame that needs more ends the walk with NO_MEMORY.
FlcFileInfo walk_flc(const std::string& path, Reach reach = Reach::file_end,
                     std::uint64_t memory_limit = UINT64_MAX);

// What a walked file is beyond the textbook format, one line each, as `fli
// info` prints them under "variant:" and the API's and module's info() give
// them: the pixels of a deep file, the guess taken where two readings fit,
// the header's extra bytes, the records past the count, sound, the frames'
// own delays and sizes, the chunk kinds passed over. Empty for a plain file.
std::vector<std::string> variant_lines(const FlcFileInfo& file);

// An amount of memory in words: "100 bytes", "62.5 KiB", "4.0 GiB".
std::string memory_text(std::uint64_t bytes);

// Why a picture of `width` x `height` cannot be had: "the picture needs 4.0
// GiB (65535 x 65535)", then ", more than " `limit_name` " 2.0 GiB" when it
// is over `limit`, else "; the host cannot give that much memory".
// `pixel_bytes` is the bytes of a pixel: 2 or 3 for deep files.
std::string picture_memory_text(std::uint64_t width, std::uint64_t height, std::uint64_t limit,
                                const std::string& limit_name = "the memory limit of",
                                std::uint64_t pixel_bytes = 1);

// Where `played` failed, for the tools' lines: "frame 3", "frame 4 (the ring
// frame)", or in the loop's next pass "frame 2 of the next pass, read from the
// header's frame 2 offset 132".
std::string flc_played_where(const FlcFileInfo& file);

// Why an FLC file that walk_flc could not open is not read, in words.
std::string flc_unread_text(const std::string& path, const FlcFileInfo& file);
// Why a file of FLC's magic that anim_flc/ refuses (BAD_TYPE) is not read,
// from its header: "an FLC file of 640 x 480, depth 4; only depths 0, 8,
// 15, 16 and 24 are read", or that the header is cut short.
std::string flc_unread_reason(const std::string& path);

} // namespace tandemix::fli
