// SPDX-License-Identifier: MIT
#include "api/flc_codes.h"

#include "output/file_kind.h"
#include "walk/flc_walk.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <fstream>

namespace tandemix::api {

// Turns anim_flc/'s results and header into the API's types and words the reason a file is
// refused. The two conversions are plain mappings with no state, while flc_refusal opens the path
// itself and so depends on no earlier walk. It tests file kind, then length, then magic, and
// returns at the first that explains the refusal.
FliCode flc_code(flc::Result result)
{
    switch (result) {
    case flc::Result::OK: return FliCode::ok;
    case flc::Result::NOT_FOUND: return FliCode::not_found;
    case flc::Result::BAD_TYPE: return FliCode::bad_type;
    // END loses its identity here; flc_failure_detail looks at the flc::Result itself to tell it
    // apart.
    case flc::Result::END:
    case flc::Result::SHORT_READ: return FliCode::short_read;
    case flc::Result::DAMAGED: return FliCode::damaged;
    case flc::Result::CANT_CREATE: return FliCode::cant_create;
    case flc::Result::SHORT_WRITE: return FliCode::short_write;
    case flc::Result::BAD_SIZE: return FliCode::unknown;
    case flc::Result::NO_MEMORY: return FliCode::no_memory;
    case flc::Result::FILE_LIMIT: return FliCode::short_write;
    }
    return FliCode::unknown;
}

FliHeader flc_header(const flc::Header& h)
{
    FliHeader out;
    out.size = h.size;
    out.frames = h.frames;
    out.width = h.width;
    out.height = h.height;
    out.depth = h.depth;
    out.flags = h.flags;
    // Clamped before the cast, which would otherwise turn a large speed negative: 3,000,000,000
    // becomes 2,147,483,647.
    out.speed = static_cast<int>(std::min<std::uint32_t>(h.speed, INT_MAX));
    out.flc = true;
    out.frame1 = h.frame1;
    out.frame2 = h.frame2;
    return out;
}

std::string flc_refusal(const std::filesystem::path& path)
{
    // Never opened when it is no regular file: a pipe would wait for a writer.
    if (std::string refusal = input_refusal(path.string()); !refusal.empty()) {
        return refusal;
    }
    std::ifstream in(path, std::ios::binary);
    std::array<std::uint8_t, flc::HEADER_BYTES> h{};
    in.read(reinterpret_cast<char*>(h.data()), static_cast<std::streamsize>(h.size()));
    const auto held = static_cast<std::size_t>(in.gcount());
    // Low byte first: bytes 12 AF give 0xAF12.
    auto u16 = [&](std::size_t at) { return static_cast<unsigned>(h[at] | h[at + 1] << 8); };
    // The magic ends at byte 5, so fewer than six bytes leave it incomplete.
    if (held < 6) {
        // An empty file sets eof and gets the byte count; a failed open does not, and gives "".
        return held == 0 && !in.eof() ? "" : fli::counted(held, "byte") + ", no header";
    }
    const unsigned magic = u16(4);
    char text[64];
    if (magic == flc::FLI_MAGIC) {
        return "an FLI file: FliReader reads it";
    }
    if (magic != flc::FLC_MAGIC && magic != flc::FLX_MAGIC) {
        std::snprintf(text, sizeof text, "magic 0x%04X, not 0xAF12 or 0xAF44", magic);
        return text;
    }
    // An FLC file's header that anim_flc/ refuses: the tool's words for it.
    return fli::flc_unread_reason(path.string());
}

} // namespace tandemix::api
