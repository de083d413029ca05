// SPDX-License-Identifier: MIT
#include "tests/fuzz/media_harness.h"

#include "media/media.h"
#include "tests/fuzz/inputs.h"
#include "tools/fli/images.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace tandemix::fuzz {

namespace {

using fli::MediaDamage;
using fli::MediaError;
using fli::MediaFailure;
using fli::Picture;
using fli::PictureSource;
using fli::ToolFailure;

// The largest side read: an FLC frame's.
constexpr std::uint32_t MOST_SIDE = 32766;

// What one reading gave: each frame's size and pixels, and how it ended.
struct Reading {
    // Only pictures that passed picture_fault and came with valid times get in here, in reading
    // order, so two readings can be compared index by index.
    std::vector<Picture> frames;
    MediaFailure problem;
    MediaDamage damage;
};

// `index` counts from 0 and the message from 1. A 2 x 2 picture must have 4 indices when indexed,
// else 16 RGBA bytes.
std::string picture_fault(const Picture& p, std::size_t index)
{
    const std::string at = "frame " + std::to_string(index + 1) + ": ";
    if (p.width == 0 || p.height == 0) {
        return at + "no size";
    }
    // One side is widened before the multiplication, so the product is formed in size_t.
    const std::size_t pixels = std::size_t{p.width} * p.height;
    if (p.indexed) {
        return p.indices.size() == pixels ? "" : at + "indices of another size";
    }
    if (p.rgba.size() != pixels * 4) {
        return at + "pixels of another size";
    }
    // Byte 3 of each four is alpha, hence the start at 3 and the step of 4.
    for (std::size_t i = 3; i < p.rgba.size(); i += 4) {
        if (p.rgba[i] != 0xFF) {
            return at + "a pixel not opaque";
        }
    }
    return "";
}

// With position 0, rfind tests only the start of the text, so a file named later in the message
// does not count.
bool names(const std::string& text, const std::string& file)
{
    return text.rfind(file + ":", 0) == 0;
}

// The returned text is for broken rules only. A file that cannot be read is an ordinary outcome
// for a fuzz input and goes into `reading.problem`, which through_av looks at afterwards.
std::string read_av(const std::string& file, bool accept, Reading& reading)
{
    std::unique_ptr<PictureSource> source(fli::make_av_source());
    if (MediaFailure f = source->open(file, accept)) {
        reading.problem = f;
        return f.text().empty() ? "a failure without words" : "";
    }
    Picture p;
    double start = 0, duration = 0;
    while (source->next(p, start, duration)) {
        if (std::string fault = picture_fault(p, reading.frames.size()); !fault.empty()) {
            return fault;
        }
        if (!std::isfinite(start) || !std::isfinite(duration) || duration < 0) {
            return "frame " + std::to_string(reading.frames.size() + 1) + ": a time out of range";
        }
        // The move leaves `p` in an unspecified state, so it is made anew before the source fills
        // it again.
        reading.frames.push_back(std::move(p));
        p = Picture{};
    }
    // Once at the end, it stays there.
    if (source->next(p, start, duration)) {
        return "a frame after the end";
    }
    // next() gives false both at a proper end and at a failure; only problem() tells them apart,
    // so it is asked after the loop.
    reading.problem = source->problem();
    reading.damage = source->damage();
    if (reading.problem && !names(reading.problem.text(), file)) {
        return "a failure that does not name the file: " + reading.problem.text();
    }
    if (reading.damage.damaged < 0 || reading.damage.dropped < 0) {
        return "a negative count of damaged frames";
    }
    if (!accept && reading.damage.first) {
        return "damage counted without being taken";
    }
    if (reading.damage.first && !names(reading.damage.first.text(), file)) {
        return "a damage report that does not name the file: " + reading.damage.first.text();
    }
    // This is a range test over the enumerators from damaged_frame to cut_after_frame: it depends
    // on their order, and one inserted between them falls under the rule as well.
    if (accept && reading.problem && reading.problem.code() >= MediaError::damaged_frame &&
        reading.problem.code() <= MediaError::cut_after_frame) {
        return "damage stopped a reading that takes it: " + reading.problem.text();
    }
    return "";
}

// Each reading makes and opens its own source, so nothing carries over from the strict one to the
// tolerant one. If the strict reading met a problem the two are not compared, since taking damage
// may rightly give more frames.
std::string through_av(const std::string& file)
{
    Reading strict, taken;
    if (std::string fault = read_av(file, false, strict); !fault.empty()) {
        return "stopping at damage: " + fault;
    }
    if (std::string fault = read_av(file, true, taken); !fault.empty()) {
        return "taking damage: " + fault;
    }
    // A file that reads to its end without damage reads the same either way.
    if (!strict.problem && !strict.frames.empty()) {
        if (taken.problem || taken.damage.first) {
            return "a whole file is damaged when damage is taken: " +
                   (taken.problem ? taken.problem : taken.damage.first).text();
        }
        if (taken.frames.size() != strict.frames.size()) {
            return "a whole file gives another number of frames when damage is taken";
        }
        for (std::size_t i = 0; i < strict.frames.size(); ++i) {
            const Picture& a = strict.frames[i];
            const Picture& b = taken.frames[i];
            if (a.width != b.width || a.height != b.height || a.rgba != b.rgba) {
                return "frame " + std::to_string(i + 1) +
                       " of a whole file differs when damage "
                       "is taken";
            }
        }
    }
    return "";
}

std::string through_png(const std::string& file)
{
    // The header is read alone first, then the whole file into a fresh Picture. A failure that
    // names the file ends the test without a fault; only the full reading has its pixels checked.
    for (bool header_only : {true, false}) {
        Picture p;
        ToolFailure f = fli::read_png(file, p, header_only, true, MOST_SIDE);
        if (f) {
            if (!names(f.text(), file)) {
                return "a PNG failure that does not name the file: " + f.text();
            }
            return "";
        }
        if (!header_only) {
            return picture_fault(p, 0);
        }
    }
    return "";
}

} // namespace

std::string media_fuzz_one(const std::uint8_t* data, std::size_t size, const std::string& file)
{
    // The bytes must be on disk before is_png looks at them, as both ways in take a path. A failed
    // write counts as a fault, so that a stale file is never tested instead.
    if (std::string fault = put_input(file, data, size); !fault.empty()) {
        return fault;
    }
    // The survey's choice: the PNG signature goes to libpng, all else to libav.
    return fli::is_png(file) ? through_png(file) : through_av(file);
}

} // namespace tandemix::fuzz
