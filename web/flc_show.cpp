// SPDX-License-Identifier: MIT
#include "web/flc_show.h"

#include "anim_flc/flc.h"
#include "front/explain.h"
#include "platform/machine/machine.h"
#include "platform/web/web_canvas.h"
#include "render/flc_play.h"
#include "sys/screen.h"

namespace tandemix::web {

namespace {

// Plays an FLC file on the page's canvas while the voice sounds, and words the reason when such a
// playback has failed. flc_play_while_voice opens the file, refuses oversized pictures and leaves
// the frame loop to flc_play, which draws through CanvasScreen. explain_flc_failure takes nothing
// over from that run: it opens the file again, repeats the checks in the same order, then decodes
// records until one fails. Both ask too_large, so the limit that refuses a picture is the one the
// message names.
bool too_large(const flc::Header& header)
{
    return std::uint64_t{header.width} * header.height > FLC_MOST_PIXELS;
}

// The canvas, each frame drawn at the start of a retrace as the VGA shows
// one: at most one frame a retrace. The retrace waits also give the tab back
// to the browser at every frame, whatever the period.
class CanvasScreen final : public FlcScreen {
public:
    explicit CanvasScreen(platform::WebCanvas* canvas) : canvas_(canvas) {}
    void show(const flc::Image& image) override
    {
        // The end is awaited first: a call made during a retrace then waits for the next one,
        // instead of drawing a second frame in the same retrace.
        scr_wait_retrace_end();
        scr_wait_retrace_start();
        // Without a canvas the frame is dropped, but the two waits above still pace the playback.
        if (canvas_ != nullptr) {
            canvas_->show_picture(image.width, image.height, image.pixels.data(),
                                  image.palette.data());
        }
    }

private:
    platform::WebCanvas* canvas_;
};

} // namespace

ResultCode flc_play_while_voice(FarPtr name)
{
    flc::File file;
    // The string is a NUL-terminated copy of the name for c_str(), and lives until open_flc has
    // returned.
    flc::Result opened = open_flc(std::string(far_text(name)).c_str(), file);
    if (opened != flc::Result::OK) {
        return flc_result_code(opened);
    }
    if (too_large(file.header)) {
        return RC_NO_MEMORY;
    }
    // A local that outlives the flc_play call using it; the canvas itself belongs to the machine.
    CanvasScreen screen(platform::machine().find<platform::WebCanvas>());
    return flc_play(file, flc_voice_still_playing, screen);
}

std::string explain_flc_failure(const std::string& path)
{
    std::string named = "tandemix: " + shown_name(path) + ": ";
    flc::File file;
    flc::Result opened = open_flc(path.c_str(), file);
    if (opened == flc::Result::NOT_FOUND) {
        return named + "the file cannot be read";
    }
    const flc::Header& h = file.header;
    if (opened != flc::Result::OK) {
        // The header is read even though the open failed: without the magic in it the message
        // blames the length, otherwise it quotes the size and depth found.
        if (h.magic != flc::FLC_MAGIC) {
            return named + "too short for an FLC header";
        }
        return named + "an FLC animation of " + std::to_string(h.width) + " x " +
               std::to_string(h.height) + " pixels at depth " + std::to_string(h.depth) +
               "; only 8-bit pictures of at least 1 x 1 play";
    }
    if (too_large(h)) {
        return named + "its pictures of " + std::to_string(h.width) + " x " +
               std::to_string(h.height) + " pixels are beyond the page's " +
               std::to_string(FLC_MOST_PIXELS) + "-pixel limit";
    }
    flc::Image image;
    flc::Order order(file);
    // Frame 1 and two passes: every record the playback reads.
    std::uint64_t records = 1 + 2 * std::uint64_t{order.pass_frames()};
    // With 10 frames a pass this walks up to 21 records, so a fault met only when the second pass
    // starts over is found too.
    for (std::uint64_t n = 1; n <= records; ++n) {
        flc::Result r = order.next(image);
        if (r != flc::Result::OK) {
            // After a failed next, frame() is the number of the record that failed: with 10 frames
            // a pass, 11 is the ring frame.
            std::string which = order.frame() > order.pass_frames()
                                    ? "the ring frame"
                                    : "frame " + std::to_string(order.frame());
            std::string line = named;
            switch (r) {
            case flc::Result::DAMAGED:
                line += "the file is damaged at ";
                line += which;
                line += ": its record is neither a frame nor a prefix, or shorter than a "
                        "frame's header";
                break;
            case flc::Result::SHORT_READ:
                line += "the file ends within the header of ";
                line += which;
                break;
            default:
                line += "the file ends before ";
                line += which;
                break;
            }
            return line;
        }
    }
    // Every record decoded this time, so the file gives no more exact reason.
    return named + "the animation cannot be played";
}

} // namespace tandemix::web
